/*
 * Works the dialog for adding a web address with mouse clicks and typed text, as a user would.
 * Before each row init builds a new Fixture, Workbench and Form1 and waits for the start-up job;
 * the tests then open the dialog, mostly through openDialog, and look widgets up by object name.
 * Results are read back from the widgets, the Workbench, the recorded message boxes and the list
 * file on disk. The objects refer to one another, so cleanup takes them down in the reverse order
 * of their making.
 */
#include "FakeTdxWindows.h"
#include "Fixture.h"
#include "Form1.h"
#include "Form3.h"
#include "GuiTestSupport.h"
#include "MessageBoxPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace korvesta;
using namespace korvesta::gui;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// Qt Test calls init and cleanup around each data row, so a row never sees text typed or entries
// added by another.
class TestForm3 : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlsInTheirPlaces_data();
    void controlsInTheirPlaces();
    void pickerFilledASecondAfterOpening();
    void reopeningKeepsAddressAndNote();
    void addRefusesIncompleteInput_data();
    void addRefusesIncompleteInput();
    void addPutsEntryOnTopAndCloses();
    void copyRuleOpensWithNoteAndAddress();

private:
    // Searches the whole tree below parent, and the type must match as well as the name. A missing
    // widget aborts the run: QVERIFY contains a bare return and cannot be used in a function that
    // returns a value.
    template <class T> T* find(QWidget* parent, const QString& name) const
    {
        T* widget = parent->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    Form3* openDialog();

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<FakeTdxWindows> m_windows;
    std::unique_ptr<MessageBoxPrompter> m_prompter;
    std::unique_ptr<Workbench> m_bench;
    std::unique_ptr<Form1> m_form;
    Boxes m_boxes;
};

void TestForm3::init()
{
    // cleanup leaves the old fixture alone. It goes here, once the new one has been constructed.
    m_fixture = std::make_unique<Fixture>();
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}});
    // Two rule files, one of them in a subfolder. The picker test expects both, by name without
    // folder or extension.
    m_fixture->writeText(u"program/plug/日线.qel"_s, u"x\r\n"_s);
    m_fixture->writeText(u"program/plug/more/周线.qel"_s, u"x\r\n"_s);
    m_windows = std::make_unique<FakeTdxWindows>();
    // Emptied for each row, because tests compare the whole list of seen messages and not just the
    // last.
    m_boxes = Boxes();
    m_boxes.install();
    m_prompter = std::make_unique<MessageBoxPrompter>();
    m_bench = std::make_unique<Workbench>(m_fixture->program(), *m_prompter);
    m_bench->setTdxWindows(m_windows.get());
    // Answers each fetch with an empty page, so the outcome does not depend on a network.
    m_bench->setFetcher(test::textFetcher([](const QString&, int) { return QString(); }));
    m_form = std::make_unique<Form1>(*m_bench);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QSignalSpy done(m_form.get(), &Form1::jobFinished);
    m_form->startUp(m_fixture->tdx());
    // The delayed first selection is over before the dialog is used.
    QVERIFY(done.wait(5000));
}

// The form holds a reference to the bench, and the bench was given the prompter and the windows,
// so users go before what they use. The hook is static and would otherwise outlive the test.
void TestForm3::cleanup()
{
    m_form.reset();
    m_bench.reset();
    m_prompter.reset();
    m_windows.reset();
    MessageBoxPrompter::setHook({});
}

// Gives nullptr if the dialog is not visible right after the click, so callers verify the pointer
// before using it. It may be called while the dialog is already open.
Form3* TestForm3::openDialog()
{
    QTest::mouseClick(find<QPushButton>(m_form.get(), u"Command7"_s), Qt::LeftButton);
    Form3* dialog = m_form->webDialog();
    return dialog->isVisible() ? dialog : nullptr;
}

void TestForm3::controlsInTheirPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // null: not checked here
    QTest::addColumn<QRect>("twips");  // a label's width and height follow its text
    // The name serves twice, as the row's tag in the test output and as the object name looked up.
    // Fifteen twips make a pixel here (12720 / 848), so x = 960 means pixel 64.
    const auto row = [](const QString& name, const QString& text, QRect twips) {
        QTest::newRow(qPrintable(name)) << name << text << twips;
    };
    row(u"Label1_1"_s, u"网页地址"_s, {120, 120, 0, 0});
    row(u"网址"_s, u"http://"_s, {960, 120, 8655, 270});
    row(u"Combo1"_s, u"添加已有采集规则"_s, {9720, 120, 2895, 300});
    row(u"Label2"_s, u"网页地址必须http://开头"_s, {960, 480, 0, 0});
    row(u"Label1_0"_s, u"名称备注"_s, {120, 720, 0, 0});
    row(u"备注"_s, u""_s, {960, 720, 3375, 270});
    row(u"Label3"_s, u"请填写备注，以便管理"_s, {4560, 720, 0, 0});
    // The beginning of this long text is compared in pickerFilledASecondAfterOpening.
    row(u"Label4"_s, QString(), {120, 1200, 0, 0});
    row(u"Command2"_s, u"取消"_s, {8760, 1440, 1575, 615});
    row(u"Command1"_s, u"添加"_s, {10680, 1440, 1575, 615});
}

void TestForm3::controlsInTheirPlaces()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    Form3* dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->width(), 848); // 12720 twips; the height grows with the help text
    QVERIFY(isPlaced(find<QWidget>(dialog, name), twips, text));
}

void TestForm3::pickerFilledASecondAfterOpening()
{
    Form3* dialog = openDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"添加网址采集导入"_s);
    QVERIFY(!dialog->isModal());
    auto* picker = find<QComboBox>(dialog, u"Combo1"_s);
    // Must be read before the event loop runs again, while the prompt is still the only item.
    QCOMPARE(picker->count(), 1);
    QCOMPARE(picker->currentText(), u"添加已有采集规则"_s);
    QCOMPARE(find<QLineEdit>(dialog, u"网址"_s)->text(), u"http://"_s);
    QVERIFY(find<QLabel>(dialog, u"Label4"_s)->text().startsWith(u"网址中如果需要其中时间跟随当日时间变化\n格式 【时间1】 代替 "_s));
    // Keeps processing events until the count is right or 3000 ms are over: the prompt plus the
    // two rules from init make 3.
    QTRY_COMPARE_WITH_TIMEOUT(picker->count(), 3, 3000);
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    // Sorting makes the test independent of the order in which the files are found. The expected
    // list is in code point order: 周, 日, 添.
    items.sort();
    QCOMPARE(items, (QStringList{u"周线"_s, u"日线"_s, u"添加已有采集规则"_s}));
    QCOMPARE(picker->currentIndex(), 0);
}

void TestForm3::reopeningKeepsAddressAndNote()
{
    Form3* dialog = openDialog();
    QVERIFY(dialog);
    auto* address = find<QLineEdit>(dialog, u"网址"_s);
    auto* note = find<QLineEdit>(dialog, u"备注"_s);
    typeText(address, u"127.0.0.1/day"_s);
    typeText(note, u"日线"_s);
    m_bench->setContentStart(u"<b>"_s);

    QVERIFY(openDialog());
    QCOMPARE(address->text(), u"http://127.0.0.1/day"_s);
    QCOMPARE(note->text(), u"日线"_s);
    // 添加网址 still empties the hidden rule fields.
    QCOMPARE(m_bench->rule().contentStart, QString());

    // Cancelling is what discards the input. The address and note pointers are used again
    // afterwards, so the dialog object has to survive being closed.
    QTest::mouseClick(find<QPushButton>(dialog, u"Command2"_s), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(openDialog());
    QCOMPARE(address->text(), u"http://"_s);
    QCOMPARE(note->text(), QString());
}

void TestForm3::addRefusesIncompleteInput_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("message");
    QTest::newRow("prefix only") << u"http://"_s << u"日线"_s << u"Korvesta: 请输入一个完整网页地址"_s;
    // These 11 characters are refused like the bare prefix, while the 18 of the next row pass the
    // address check and only the note is missed.
    QTest::newRow("short") << u"http://a.cn"_s << u"日线"_s << u"Korvesta: 请输入一个完整网页地址"_s;
    QTest::newRow("no note") << u"http://127.0.0.1/a"_s << QString() << u"Korvesta: 请输入一个备注,以便管理"_s;
}

void TestForm3::addRefusesIncompleteInput()
{
    QFETCH(QString, address);
    QFETCH(QString, note);
    QFETCH(QString, message);
    Form3* dialog = openDialog();
    QVERIFY(dialog);
    find<QLineEdit>(dialog, u"网址"_s)->clear();
    typeText(find<QLineEdit>(dialog, u"网址"_s), address);
    typeText(find<QLineEdit>(dialog, u"备注"_s), note);
    QTest::mouseClick(find<QPushButton>(dialog, u"Command1"_s), Qt::LeftButton);
    QVERIFY(waitForJob(m_form.get()));
    QCOMPARE(m_boxes.seen, QStringList{message});
    QVERIFY(dialog->isVisible());
    QVERIFY(m_bench->sources().entries().isEmpty());
}

void TestForm3::addPutsEntryOnTopAndCloses()
{
    Form3* dialog = openDialog();
    QVERIFY(dialog);
    typeText(find<QLineEdit>(dialog, u"网址"_s), u"127.0.0.1/day"_s);
    typeText(find<QLineEdit>(dialog, u"备注"_s), u"日线"_s);
    // The rule's checks come first: without separators nothing is stored, the dialog closes all the same.
    QTest::mouseClick(find<QPushButton>(dialog, u"Command1"_s), Qt::LeftButton);
    // Adding goes on as a job after the click, so list, messages and file are read only once it
    // has ended.
    QVERIFY(waitForJob(m_form.get()));
    QVERIFY(!dialog->isVisible());
    const QString entry = u"【日线】http://127.0.0.1/day"_s;
    QCOMPARE(rowsOf(find<QListView>(m_form.get(), u"文件列表"_s)->model()), QStringList{entry});
    QCOMPARE(find<QLineEdit>(m_form.get(), u"Text3"_s)->text(), entry);
    QCOMPARE(m_boxes.seen, QStringList{u"Korvesta: 请设置列表分隔符"_s});
    // Compared as bytes, so the encoding and line ends count too. The entry is on disk even though
    // the separators were complained about.
    QCOMPARE(readBytes(m_fixture->program() + u"/文件列表.txt"_s), toGbkLines({entry}));
}

void TestForm3::copyRuleOpensWithNoteAndAddress()
{
    const QString entry = u"【日线】http://127.0.0.1/【时间1】.txt"_s;
    m_fixture->writeSourceList({entry});
    // The first form started before the list was written, so a second one is started on the same
    // bench to read it. Resetting first keeps two forms from being alive together.
    m_form.reset();
    m_form = std::make_unique<Form1>(*m_bench);
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_form->startUp(m_fixture->tdx());
    QSignalSpy done(m_form.get(), &Form1::jobFinished);
    // The entry must be selected before its rule can be copied, hence the wait for the delayed
    // first selection.
    QVERIFY(done.wait(5000));

    QAction* copy = nullptr;
    for (QAction* action : find<QMenu>(m_form.get(), u"菜单"_s)->actions()) {
        if (action->objectName() == u"复制规则")
            copy = action;
    }
    QVERIFY(copy);
    copy->trigger();
    Form3* dialog = m_form->webDialog();
    QVERIFY(dialog->isVisible());
    // The entry is split at its first pair of brackets: 日线 becomes the note, and the rest is the
    // address, with 【时间1】 left as written.
    QCOMPARE(find<QLineEdit>(dialog, u"备注"_s)->text(), u"日线"_s);
    QCOMPARE(find<QLineEdit>(dialog, u"网址"_s)->text(), u"http://127.0.0.1/【时间1】.txt"_s);
}

QTEST_MAIN(TestForm3)
#include "tst_form3.moc"
