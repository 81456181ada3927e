/*
 * Checks which windows get messages, and in what order, when the data manager is closed or the
 * main program is notified. A fake window system records posted messages and delays as text events
 * instead of acting on real windows. Windows are picked by class, title and parent, so the tests
 * add near matches that must get nothing.
 */
#include "FakeTdxWindows.h"

#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

class TestTdxWindows : public QObject
{
    Q_OBJECT
private slots:
    // The first call must ignore both a child with the right title and a top-level dialog with
    // another title.
    void closeDataManager()
    {
        test::FakeTdxWindows windows;
        const auto main = windows.addWindow(u"TdxW_MainFrame_Class"_s, u"通达信"_s);
        windows.addWindow(u"#32770"_s, u"自定义数据管理器"_s, main); // a child is not the manager
        windows.addWindow(u"#32770"_s, u"其他"_s);
        korvesta::closeDataManager(windows);
        QCOMPARE(windows.events, QStringList());

        const auto manager = windows.addWindow(u"#32770"_s, u"自定义数据管理器"_s);
        korvesta::closeDataManager(windows);
        QCOMPARE(windows.events, QStringList{u"post %1 0x0112 61536 0"_s.arg(manager)});
    }

    // The messages go to the dialog inside the first main window; the second main window and its
    // dialog get none. The manager's message must come between the two for the target, with the
    // delays in this order.
    void notify()
    {
        test::FakeTdxWindows windows;
        const auto main = windows.addWindow(u"TdxW_MainFrame_Class"_s, u"通达信金融终端"_s);
        const auto target = windows.addWindow(u"#32770"_s, QString(), main);
        const auto manager = windows.addWindow(u"#32770"_s, u"自定义数据管理器"_s);
        const auto second = windows.addWindow(u"TdxW_MainFrame_Class"_s, u"另一个"_s);
        windows.addWindow(u"#32770"_s, QString(), second);
        notifyTdx(windows);
        QCOMPARE(windows.events, (QStringList{u"post %1 0x0111 33048 0"_s.arg(target), u"delay 1000"_s,
                                              u"post %1 0x0112 61536 0"_s.arg(manager), u"delay 10"_s,
                                              u"post %1 0x0111 7090 0"_s.arg(target)}));
    }

    // Without a dialog inside the main window nothing is posted, not even to the open manager.
    void notifyWithoutTarget()
    {
        test::FakeTdxWindows windows;
        notifyTdx(windows);
        QCOMPARE(windows.events, QStringList());
        windows.addWindow(u"TdxW_MainFrame_Class"_s, QString());
        windows.addWindow(u"#32770"_s, u"自定义数据管理器"_s);
        notifyTdx(windows);
        QCOMPARE(windows.events, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTdxWindows)
#include "tst_tdxwindows.moc"
