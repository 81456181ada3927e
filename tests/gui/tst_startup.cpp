/*
 * Checks the language of Qt's own texts and the command line options that print and exit.
 * initTestCase loads the translation once for the whole run, and the button tests rely on it.
 * Those tests use a prompter hook to read the buttons of each dialog in place of a user, while the
 * option tests start the real program as a separate process.
 */
#include "MessageBoxPrompter.h"
#include "QtTranslations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace korvesta::gui;
using namespace Qt::StringLiterals;

// The program as a user starts it: Qt's own words in Chinese, and the options that only print.
class TestStartUp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // The hook in standardButtonsAreChinese refers to a local list, so it must not remain set once
    // that test has returned.
    void cleanup() { MessageBoxPrompter::setHook({}); }
    void chineseWhateverTheSystemSays_data();
    void chineseWhateverTheSystemSays();
    void standardButtonsAreChinese_data();
    void standardButtonsAreChinese();
    void textOptionsNeedNoDisplay_data();
    void textOptionsNeedNoDisplay();

private:
    QString m_loaded;
};

// If this fails, Qt Test skips the other tests, which would only repeat the same error.
void TestStartUp::initTestCase()
{
    m_loaded = installQtTranslations(*qApp);
    QVERIFY2(m_loaded.endsWith(u"/qtbase_zh_CN.qm"_s), qPrintable(m_loaded));
}

void TestStartUp::chineseWhateverTheSystemSays_data()
{
    QTest::addColumn<QString>("system");
    // the tests run in the C locale, as a server or a fresh Linux account does
    QTest::newRow("C") << u"C"_s;
    // a language Qt has buttons in, which would be the window's only words of it
    QTest::newRow("German") << u"de_DE"_s;
    QTest::newRow("English") << u"en_US"_s;
}

void TestStartUp::chineseWhateverTheSystemSays()
{
    QFETCH(QString, system);
    // Only the file name is compared, since the folder depends on where Qt is installed.
    QCOMPARE(QFileInfo(installQtTranslations(*qApp, QLocale(system))).fileName(), u"qtbase_zh_CN.qm"_s);
}

void TestStartUp::standardButtonsAreChinese_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("message") << u"inform"_s << QStringList{u"确定"_s};
    QTest::newRow("question") << u"ask"_s << QStringList{u"是"_s, u"否"_s};
    QTest::newRow("number input") << u"input"_s << QStringList{u"确定"_s, u"取消"_s};
    QTest::newRow("folder") << u"folder"_s << QStringList{u"选择"_s, u"取消"_s};
}

void TestStartUp::standardButtonsAreChinese()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, buttons);
    QStringList shown;
    // Runs inside the prompter call below, so shown is filled by the time that call returns.
    // Rejected is the answer given for the user.
    MessageBoxPrompter::setHook([&shown](QDialog& box) {
        box.sizeHint(); // the input box lays itself out, buttons included, only when asked
        // A message box lists its buttons itself; the input and folder dialogs keep theirs in a
        // button box further down the tree.
        const QList<QAbstractButton*> found = qobject_cast<QMessageBox*>(&box)
                                                  ? qobject_cast<QMessageBox*>(&box)->buttons()
                                                  : box.findChild<QDialogButtonBox*>()->buttons();
        for (QAbstractButton* button : found)
            shown << QString(button->text()).remove(QRegularExpression(u"\\(&.\\)|&"_s));
        return int(QDialog::Rejected);
    });
    MessageBoxPrompter prompter;
    if (dialog == u"inform")
        prompter.inform(u"x"_s);
    else if (dialog == u"ask")
        (void)prompter.ask(u"x"_s);
    else if (dialog == u"input")
        (void)prompter.input(u"x"_s, u"x"_s);
    else
        (void)MessageBoxPrompter::chooseFolder(nullptr, u"x"_s, QDir::tempPath());
    // Button order varies with the platform's style, so both lists are sorted and only the words
    // count.
    shown.sort();
    buttons.sort();
    QCOMPARE(shown, buttons);
}

void TestStartUp::textOptionsNeedNoDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("printed");
    QTest::newRow("--help") << u"--help"_s << u"--app-folder <DIR>"_s;
    // Put together from the build's version macros, so a new version needs no change here; 1, 2
    // and 3 would give Korvesta 1.2.3.
    QTest::newRow("--version") << u"--version"_s
                               << u"Korvesta "_s + QString::number(KORVESTA_VERSION_MAJOR) + u'.' +
                                      QString::number(KORVESTA_VERSION_MINOR) + u'.' +
                                      QString::number(KORVESTA_VERSION_PATCH);
}

void TestStartUp::textOptionsNeedNoDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, printed);
    QProcess program;
    // Starts from a full copy, so that library paths and the like still reach the program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A platform that cannot start here: the window would abort the program with it.
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KORVESTA_GUI), {option});
    // Also false if the program could not be started, or is still running after 30 seconds, as it
    // would be with a window open.
    QVERIFY(program.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
    // The exit code means something only after a normal exit, so both are checked. On failure the
    // program's error output becomes the test message.
    QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(program.readAllStandardError())));
    QVERIFY2(out.contains(printed), qPrintable(out));
}

// Creates the QApplication that the dialogs and qApp need before any test runs.
QTEST_MAIN(TestStartUp)
#include "tst_startup.moc"
