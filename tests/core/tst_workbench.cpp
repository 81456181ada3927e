/*
 * Drives Workbench through the commands a window would give it, without a window. A test first
 * writes settings, rules and a source list through Fixture, since startUp and selectSource read
 * them, then runs commands and compares the bench's state, the files on disk and the recorded
 * messages. ScriptedPrompter hands out prepared answers and keeps what was asked and told. Clock
 * and fetcher can be replaced, which fixes the date and the page a test sees. Where something must
 * have reached the disk, either the bytes are read or a second Workbench is started on the same
 * folder.
 */
#include "FakeTdxWindows.h"
#include "Oracles.h"
#include "Fixture.h"
#include "HttpTestServer.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "rules/RuleStore.h"

#include <QDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// Builds a header and count data rows, with CRLF after the last one too. Code and value both
// follow the row number, so a result tells which row it came from: rows(100) ends with 600099 and
// the value 99.
QString rows(int count)
{
    QString text = u"代码|日期|收盘\r\n"_s;
    for (int i = 0; i < count; ++i)
        text += QString::number(600000 + i) + u"|2016-07-22|"_s + QString::number(i) + u"\r\n"_s;
    return text;
}

} // namespace

class TestWorkbench : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test reserves this name: it runs init before each test function and before each row of a
    // table, and does not count it as a test.
    void init();
    void startUpReadsPresetsAndList();
    void selectSourceLoadsRuleAndStopsEarly();
    void webEntryIsFetchedWithTodaysDate();
    void webEntryFromLoopbackServer();
    void stoppedSelectionShowsRuleWithoutText();
    void runawayFilterLeavesTextAndSaysSo();
    void previewAndIndexBoxChecks();
    void addressButtonClearsHiddenFields();
    void markersCutTheText_data();
    void markersCutTheText();
    void saveRuleChecksInOrder_data();
    void saveRuleChecksInOrder();
    void declinedSaveLeavesSettingsUntouched();
    void saveRefusesWhatAnImportCouldNotUse_data();
    void saveRefusesWhatAnImportCouldNotUse();
    void savedRuleLoadsBack();
    void relativePathsLieInTheProgramFolder();
    void deleteAsksForEachTickedEntry();
    void dropMovesListedFileToTop();
    void dropAsksForEveryEqualEntry();
    void listSaveKeepsEntriesNotShown();
    void listSaveFailureIsTold();
    void createDataNumberMessages_data();
    void createDataNumberMessages();
    void addWebSourceDuplicate_data();
    void addWebSourceDuplicate();
    void addWebSourceRefusesBadInput_data();
    void addWebSourceRefusesBadInput();
    void helpTextShowsTodaysValues();
    void exportWritesRuleFile_data();
    void exportWritesRuleFile();
    void copyRuleFillsDialog();
    void secondsText_data();
    void secondsText();

private:
    // Owns the folders the current test works in; replaced by init, so a path taken from it must
    // not be kept across tests.
    std::unique_ptr<Fixture> m_fixture;
    // A member, so it outlives the benches that tests create as locals and can still be read after
    // a command for what was asked and told.
    ScriptedPrompter m_prompter;
};

void TestWorkbench::init()
{
    // The new Fixture is complete before the assignment destroys the previous one, so for a moment
    // both exist.
    m_fixture = std::make_unique<Fixture>();
    // Many tests lean on these two entries: number 5 holds strings (kind 0), number 7 a series
    // (kind 1). The numbers 1 and 12 are free.
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    // Drops messages, questions and unused answers, which would otherwise carry over into the next
    // test or row.
    m_prompter = ScriptedPrompter();
    // Code that pauses through the sleeper returns at once, so waits cost no test time.
    setSleeper([](int) {});
}

void TestWorkbench::startUpReadsPresetsAndList()
{
    const QString kept = m_fixture->writeText(u"data/kept.txt"_s, u"x"_s);
    // Three kinds of entry: a file that exists, one that does not, and a web address. The missing
    // file is expected to be left out of the shown list; the address stays.
    m_fixture->writeSourceList({kept, m_fixture->root() + u"/data/gone.txt"_s, u"【日线】http://127.0.0.1/a"_s});
    // The digits at the start count and the rest is dropped, so 012abc has to show as 12 below.
    QVERIFY(writeIni(m_fixture->settings(), u"设置"_s, u"数据号"_s, u"012abc"_s));
    QVERIFY(writeIni(m_fixture->settings(), u"设置"_s, u"文件名"_s, kept));

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp();
    QVERIFY(bench.caption().startsWith(u"Vantrel自定义数据导入-1.0.0."_s));
    QCOMPARE(bench.sources().entries(), (QStringList{kept, u"【日线】http://127.0.0.1/a"_s}));
    QCOMPARE(bench.rule().source, kept);
    // With no 目录 stored the program folder stands in; the catalogue then is missing.
    QCOMPARE(toQtPath(bench.tdxFolder()), makeAppFolder(m_fixture->program()));
    QCOMPARE(m_prompter.messages, QStringList{u"请设置正确的通达信目录，或预先创建好数据号。"_s});
    QCOMPARE(bench.catalogue().numberText(), u"12"_s);
    // Before a record has been made, the labels show the names of the boxes instead of sample
    // values.
    QCOMPARE(bench.sampleLabels(), (SampleLabels{u"代码序号"_s, u"时间序号"_s, u"字符串序号"_s, u"数值序号"_s}));

    // A prompter of its own, because m_prompter already holds the message about the folder and
    // this start has to stay silent.
    ScriptedPrompter quiet;
    Workbench withFolder(m_fixture->program(), quiet);
    withFolder.startUp(m_fixture->tdx());
    QVERIFY(quiet.messages.isEmpty());
    // The last entry of the file is listed first and selected when no default is stored.
    QCOMPARE(withFolder.catalogue().entries().first().name, u"序列七"_s);
    QCOMPARE(withFolder.catalogue().numberText(), u"7"_s);
    QCOMPARE(withFolder.catalogue().kindText(), u"序列"_s);
}

void TestWorkbench::selectSourceLoadsRuleAndStopsEarly()
{
    const QString entry = m_fixture->writeText(u"data/quotes.txt"_s, rows(100));
    // The last four texts are the cell numbers of code, time, string and value, counted from 0.
    // String and value both name cell 2, which is why both of their labels end up as 99.
    m_fixture->writeRule(entry, u"字符串五"_s, u"0"_s, u"1"_s, u"2"_s, u"2"_s);
    m_fixture->writeSourceList({entry});

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.clickEntry(0);
    QCOMPARE(bench.rule().source, entry);
    QCOMPARE(bench.rule().listSeparator, u"\r\n"_s);
    QCOMPARE(bench.catalogue().numberText(), u"5"_s);
    QCOMPARE(bench.catalogue().kindText(), u"字符串"_s);
    QCOMPARE(bench.shownText(), bench.sourceText());
    // Loading looks at rows 0 to 5 only; the header row gives no record.
    QCOMPARE(bench.records().size(), 5);
    // The preview numbers the cells of the first data row from 0, the same count the index boxes
    // use.
    QCOMPARE(bench.testResult(), u"[0]600000 [1]2016-07-22 [2]0 "_s);
    QCOMPARE(bench.listSeparatorStatus(), (StatusLine{u"列表分隔符设置成功"_s, true}));

    // The test import goes through the whole text, so the 5 records of the first glance become
    // 100.
    QVERIFY(bench.testImport());
    QCOMPARE(bench.records().size(), 100);
    // For string data the record carries data number 5, and its fourth field is the date followed
    // directly by the string cell: 20160722 and 0 give 201607220.
    QCOMPARE(bench.records().first(), u"1|600000|5|201607220|0.000"_s);
    // The labels follow the last row imported, code 600099 with the value 99, not the first.
    QCOMPARE(bench.sampleLabels(), (SampleLabels{u"600099"_s, u"20160722"_s, u"99"_s, u"99"_s}));

    // The first selection at start-up glances, then imports every row.
    Workbench started(m_fixture->program(), m_prompter);
    started.startUp(m_fixture->tdx());
    started.firstSelection();
    QCOMPARE(started.records().size(), 100);
    QVERIFY(!started.loadingSource());
}

void TestWorkbench::webEntryIsFetchedWithTodaysDate()
{
    const QString entry = u"【日线 【时间5】】http://127.0.0.1:9/q?d=【时间2】&m=【时间6】"_s;
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    // writeRule takes no filter, so the rule is read back, given one and saved again before the
    // bench starts.
    ImportRule rule = loadRuleFromSettings(m_fixture->settings(), entry).value();
    rule.filterPattern = u"<[^>]+>"_s;
    QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));

    QStringList fetched;
    QList<int> limits;
    Workbench bench(m_fixture->program(), m_prompter);
    // One second before midnight, with a month of one digit: mark 2 must give 20170105 and mark 6
    // a plain 1.
    bench.setClock([] { return QDateTime(QDate(2017, 1, 5), QTime(23, 59, 59)); });
    // Stands in for the web and notes each call, so the test can compare the final address and the
    // time limit. The page's first line has no separator and gives no record; the second is usable
    // once the filter has taken out the tags.
    bench.setFetcher(test::textFetcher([&fetched, &limits](const QString& address, int limitMs) {
        fetched << address;
        limits << limitMs;
        return u"x\r\n<b>600000</b>|<i>2017-01-05</i>|3\r\n"_s;
    }));
    bench.startUp(m_fixture->tdx());
    bench.selectSource(entry);
    // Placeholders in the note are filled too, so the address starts after the real bracket.
    QCOMPARE(fetched, QStringList{u"http://127.0.0.1:9/q?d=20170105&m=1"_s});
    QCOMPARE(limits, QList<int>{10000}); // the whole request within ten seconds
    // Series data has a shape of its own: the code, then date and value joined by a comma, closed
    // by a bar.
    QCOMPARE(bench.records(), QStringList{u"600000|20170105,3|"_s});
}

void TestWorkbench::stoppedSelectionShowsRuleWithoutText()
{
    const QString entry = u"【日线】http://127.0.0.1:9/q"_s;
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    Workbench bench(m_fixture->program(), m_prompter);
    // Atomic because the fetcher runs on the worker thread while the test thread waits for the
    // count to rise.
    std::atomic<int> fetches{0};
    std::atomic<bool> sawCancel{false};
    // The page never comes; only the cancel (or, in a failing test, a deadline) ends the wait.
    bench.setFetcher(SourceFetcher([&](const QString&, int, const HttpHeaders&, const CancelFlag* cancel) -> Result<QString> {
        ++fetches;
        // Tells whether the cancel ended the wait. The limit of 5000 ms lies above the 4000 ms
        // allowed below, so a cancel that does not arrive fails the test instead of hanging it.
        sawCancel = waitForCancel(cancel, 5000);
        return u"code|date|close\r\n600000|2016-07-22|1\r\n"_s;
    }));
    bench.startUp(m_fixture->tdx());
    // The job is made here, worked elsewhere and applied here, as the window does it.
    std::unique_ptr<Job> job = bench.selectJob(entry, [&bench] { return bench.testImportJob(); });
    QVERIFY(job);
    // The rule is in place as soon as the job is made, before it has run or been applied.
    QCOMPARE(bench.rule().source, entry);
    QElapsedTimer elapsed;
    elapsed.start();
    std::thread worker([&] { job->run(); });
    QTRY_VERIFY(fetches.load() > 0);
    // Sent after the fetch has begun, so it has to end a wait in progress; an earlier cancel could
    // stop the job before it called the fetcher.
    job->cancel();
    // Joined before apply, so the bench is read and changed here with no worker still running.
    worker.join();
    QVERIFY(sawCancel.load());
    QVERIFY(elapsed.elapsed() < 4000);
    // The rule is the entry's, the text none (what came after the cancel is not taken), and
    // nothing follows: no test import, no message.
    QVERIFY(!job->apply());
    // Separator and indexes come from the stored rule, although no text arrived to go with them.
    QCOMPARE(bench.rule().listSeparator, u"\r\n"_s);
    QCOMPARE(bench.index(Workbench::IndexBox::Value), u"2"_s);
    QCOMPARE(bench.sourceText(), QString());
    QCOMPARE(bench.taskLog(), QStringList{u"读取已取消 "_s + entry});
    QVERIFY(m_prompter.messages.isEmpty());
    QVERIFY(bench.records().isEmpty());
}

void TestWorkbench::webEntryFromLoopbackServer()
{
    HttpTestServer server;
    // GBK page whose tags the rule's filter removes.
    server.addPage(u"/q?d=20160705"_s, toGbk(u"<p>名称|日期|值</p>\r\n<p>600000|2016年7月5日|1.5</p>\r\n"_s));
    const QString entry = u"【日线】"_s + server.url(u"/q?d=【时间2】"_s);
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    ImportRule rule = loadRuleFromSettings(m_fixture->settings(), entry).value();
    // The pattern has a capital P and the page small ones, so the record below appears only if the
    // filter ignores case.
    rule.filterPattern = u"</?P>"_s;
    QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));

    Workbench bench(m_fixture->program(), m_prompter);
    bench.setClock([] { return QDateTime(QDate(2016, 7, 5), QTime(10, 0)); });
    bench.startUp();
    bench.selectSource(entry);
    // One request in total, with the mark already replaced by the bench's day.
    QCOMPARE(server.targets(), QStringList{u"/q?d=20160705"_s});
    QCOMPARE(bench.records(), QStringList{u"600000|20160705,1.5|"_s});
}

void TestWorkbench::runawayFilterLeavesTextAndSaysSo()
{
    const QString entry = u"【日线】http://127.0.0.1:9/q"_s;
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    ImportRule rule = loadRuleFromSettings(m_fixture->settings(), entry).value();
    // A group that repeats inside a repeat can split a run of letters in a huge number of ways.
    // The 5000 letters below end in an exclamation mark, so the end anchor fails for every split
    // and the matcher runs into its limit.
    rule.filterPattern = u"(\\w+\\s?)+$"_s;
    QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));

    Workbench bench(m_fixture->program(), m_prompter);
    bench.setFetcher(test::textFetcher([](const QString&, int) { return u"600000|20170105|3\r\n"_s + QString(5000, u'a') + u'!'; }));
    bench.startUp(m_fixture->tdx());
    bench.selectSource(entry);
    // The text is used as it came: its first line still gives a record, the long one none.
    QCOMPARE(bench.records(), QStringList{u"600000|20170105,3|"_s});
    QVERIFY2(bench.taskLines().contains(u"过滤字符 (\\w+\\s?)+$ 匹配过于复杂，超出上限，文本未过滤 "_s + entry),
             qPrintable(bench.taskLines().join(u'\n')));
}

void TestWorkbench::previewAndIndexBoxChecks()
{
    const QString entry = m_fixture->writeText(u"data/p.txt"_s, u"a|b\r\n600000|2016-07-22|14534|x\r\n"_s);
    // All four indexes are empty, so nothing is imported yet and the preview works from the
    // separators alone.
    m_fixture->writeRule(entry, u"序列七"_s, QString(), QString(), QString(), QString());
    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.selectSource(entry);
    QCOMPARE(bench.testResult(), u"[0]600000 [1]2016-07-22 [2]14534 [3]x "_s);

    // A letter is refused with a message of its own; 7 is a number but lies past cell 3, the last
    // of the sample row. A valid index hides the panel again.
    bench.setIndex(Workbench::IndexBox::Time, u"a"_s);
    QVERIFY(bench.panelVisible());
    QCOMPARE(bench.panelMessage(), u"时间序号只能使用数字"_s);
    bench.setIndex(Workbench::IndexBox::Time, u"7"_s);
    QCOMPARE(bench.panelMessage(), u"时间序号当前最多设置3"_s);
    bench.setIndex(Workbench::IndexBox::Time, u"1"_s);
    QVERIFY(!bench.panelVisible());
    QCOMPARE(bench.sampleLabels().time, u"20160722"_s);

    // Leaving the box empty and releasing a key brings back the default bar. A separator is judged
    // by the text loaded: a semicolon does not occur in it, so the status turns to an error.
    bench.setDataSeparator(QString());
    bench.dataSeparatorKeyReleased();
    QCOMPARE(bench.rule().dataSeparator, u"|"_s);
    QCOMPARE(bench.dataSeparatorStatus(), (StatusLine{u"数据分隔符设置成功"_s, true}));
    bench.setDataSeparator(u";"_s);
    QCOMPARE(bench.dataSeparatorStatus(), (StatusLine{u"数据分隔符设置错误"_s, false}));
    // The same for the list separator, whose default is CRLF.
    bench.setListSeparator(QString());
    bench.listSeparatorKeyReleased();
    QCOMPARE(bench.rule().listSeparator, u"\r\n"_s);
    bench.setListSeparator(u"#"_s);
    QCOMPARE(bench.listSeparatorStatus(), (StatusLine{u"列表分隔符设置错误"_s, false}));
}

void TestWorkbench::addressButtonClearsHiddenFields()
{
    Workbench bench(m_fixture->program(), m_prompter);
    // Fills the rule's fields one after another, mostly with different values, so that one left
    // behind by the dialog shows up in the comparison.
    bench.setListSeparator(u"\r\n"_s);
    bench.setContentStart(u"a"_s);
    bench.setContentEnd(u"b"_s);
    bench.setTimeStart(u"c"_s);
    bench.setTimeEnd(u"d"_s);
    bench.setFixedTime(u"e"_s);
    bench.setFilterPattern(u"f"_s);
    // another source's, which made a new HTML source fail with JSON无法解析
    bench.setJsonPath(u"."_s);
    bench.setRequestHeaders(u"Cookie: sid=42"_s);
    bench.setFileEncoding(u"UTF-8"_s);
    bench.setWebNote(u"n"_s);
    bench.openWebDialog();
    // A default rule with nothing but the list separator: of the fields set above, that is the one
    // to survive.
    ImportRule expected;
    expected.listSeparator = u"\r\n"_s;
    QCOMPARE(bench.rule(), expected);
    QCOMPARE(bench.webAddress(), u"http://"_s);
    QVERIFY(bench.webNote().isEmpty());
    QCOMPARE(bench.rulePicker(), QStringList{u"添加已有采集规则"_s});
}

void TestWorkbench::markersCutTheText_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("expected");
    // The text also has an end marker before the start marker. The end is looked for after the
    // start, so the result is mid.
    QTest::newRow("both") << u"<b>"_s << u"</b>"_s << u"mid"_s;
    QTest::newRow("end only") << QString() << u"</b>"_s << u"a"_s;
    QTest::newRow("start only") << u"<b>"_s << QString() << u"mid</b>z\r\n"_s;
    // The end marker x stands in the text, but before the start marker; it does not count, and the
    // cut runs to the end.
    QTest::newRow("end before start") << u"<b>mid"_s << u"x"_s << u"</b>z\r\n"_s;
    QTest::newRow("missing markers keep the text") << u"<q>"_s << u"</q>"_s << u"a</b>x<b>mid</b>z\r\n"_s;
}

void TestWorkbench::markersCutTheText()
{
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, expected);
    // Written without a line end, while the expected texts that reach the end have CRLF: loading
    // adds it.
    const QString path = m_fixture->writeText(u"data/m.txt"_s, u"a</b>x<b>mid</b>z"_s);
    Workbench bench(m_fixture->program(), m_prompter);
    ImportRule rule;
    rule.source = path;
    rule.filterPattern = u"a"_s; // a filter never touches a local file
    rule.contentStart = start;
    rule.contentEnd = end;
    QCOMPARE(bench.loadSourceText(rule), expected);
}

void TestWorkbench::saveRuleChecksInOrder_data()
{
    QTest::addColumn<QString>("listSep");
    QTest::addColumn<QString>("dataSep");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("folderSet");
    QTest::addColumn<bool>("catalogue");
    QTest::addColumn<bool>("source");
    QTest::addColumn<QString>("message");
    // Each row meets one more condition than the one before, so the messages together fix the
    // order of the checks: list separator, data separator, code index, folder, catalogue, source.
    QTest::newRow("list separator") << QString() << QString() << QString() << false << false << false
                                    << u"请设置列表分隔符"_s;
    QTest::newRow("data separator") << u"\r\n"_s << QString() << QString() << false << false << false
                                    << u"请设置数据分隔符"_s;
    QTest::newRow("code index") << u"\r\n"_s << u"|"_s << QString() << false << false << false
                                << u"请设置代码序号"_s;
    QTest::newRow("folder") << u"\r\n"_s << u"|"_s << u"3abc"_s << false << false << false << u"请设置通达信目录"_s;
    QTest::newRow("catalogue") << u"\r\n"_s << u"|"_s << u"abc"_s << true << false << false
                               << u"请设置正确的通达信目录"_s;
    QTest::newRow("source") << u"\r\n"_s << u"|"_s << u"0"_s << true << true << false << u"请设置数据源文件名"_s;
}

void TestWorkbench::saveRuleChecksInOrder()
{
    QFETCH(QString, listSep);
    QFETCH(QString, dataSep);
    QFETCH(QString, code);
    QFETCH(bool, folderSet);
    QFETCH(bool, catalogue);
    QFETCH(bool, source);
    QFETCH(QString, message);

    Workbench bench(m_fixture->program(), m_prompter);
    bench.setSource(source ? u"x.txt"_s : QString());
    bench.setListSeparator(listSep);
    bench.setDataSeparator(dataSep);
    bench.setIndex(Workbench::IndexBox::Code, code);
    // Three cases: no folder, a folder without a catalogue (the fixture's root), and the right
    // one.
    bench.setTdxFolder(folderSet ? (catalogue ? m_fixture->tdx() : m_fixture->root()) : QString());
    QVERIFY(!bench.saveRule());
    QCOMPARE(m_prompter.messages, QStringList{message});
    QVERIFY(m_prompter.questions.isEmpty());
    // A refused save must not even create the settings file.
    QVERIFY(!QFile::exists(m_fixture->settings()));
    // Holds for the rows that get past the folder check: abc has become 0 by then, and 0 stays as
    // it is. The 3abc row has no folder and is not looked at.
    if (!code.isEmpty() && folderSet)
        QCOMPARE(bench.index(Workbench::IndexBox::Code), u"0"_s);
}

void TestWorkbench::declinedSaveLeavesSettingsUntouched()
{
    const QString entry = m_fixture->writeText(u"data/a.txt"_s, rows(3));
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    const QByteArray before = readBytes(m_fixture->settings());

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.selectSource(entry);
    // Changes an index and the spelling of the folder, so there is something new to store if the
    // refusal were ignored.
    bench.setIndex(Workbench::IndexBox::Value, u"1"_s);
    bench.setTdxFolder(m_fixture->tdx() + u"/"_s);
    m_prompter.answers = {false};
    QVERIFY(!bench.saveRule());
    QCOMPARE(m_prompter.questions.size(), 1);
    // The question names all that would be affected, the file and the data name, number and kind,
    // as lines joined by CRLF.
    QCOMPARE(m_prompter.questions.first(),
             QStringList({u"是否将下列文件导入通达信自定义数据"_s, QString(), entry, QString(), u"数据名：“序列七”"_s,
                          u"数据号：“7” "_s, u"类  型：“序列” "_s, QString(), u"规则保存"_s})
                 .join(u"\r\n"_s));
    QCOMPARE(readBytes(m_fixture->settings()), before);
}

void TestWorkbench::saveRefusesWhatAnImportCouldNotUse_data()
{
    // A word for the step to take and, after a blank, the text to type in; the test splits it at
    // that blank.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    // Cells counted from 1: every value would be 0.
    QTest::newRow("value past the sample row") << u"value 3"_s << u"数值序号当前最多设置2"_s;
    QTest::newRow("text on series data") << u"string 1"_s << u"数据名 序列七 是序列数据，不取字符串序号"_s;
    QTest::newRow("time not a number") << u"time x"_s << u"时间序号只能使用数字: x"_s;
    QTest::newRow("file gone") << u"remove"_s << u"文件不存在 %1"_s;
    // The indexes are checked against the text of the source saved, not the one shown before.
    QTest::newRow("another source typed in") << u"other"_s << u"数值序号当前最多设置1"_s;
}

void TestWorkbench::saveRefusesWhatAnImportCouldNotUse()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    const QString entry = m_fixture->writeText(u"data/a.txt"_s, rows(3));
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    // Bytes rather than parsed values, so a rewrite with the same content but another layout would
    // fail as well.
    const QByteArray before = readBytes(m_fixture->settings());

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.selectSource(entry);
    // Start-up and selection may have spoken already; what counts is the answer to saveRule.
    m_prompter.messages.clear();
    // Everything after the first blank: value 3 gives 3, and remove gives empty text that is not
    // used.
    const QString value = change.section(u' ', 1);
    if (change.startsWith(u"value"_s))
        bench.setIndex(Workbench::IndexBox::Value, value);
    else if (change.startsWith(u"string"_s))
        bench.setIndex(Workbench::IndexBox::String, value);
    else if (change.startsWith(u"time"_s))
        bench.setIndex(Workbench::IndexBox::Time, value);
    else if (change == u"remove")
        QVERIFY(QFile::remove(entry));
    else
        bench.setSource(m_fixture->writeText(u"data/b.txt"_s, u"代码|日期\r\n600000|2016-07-22\r\n"_s));
    // A yes is ready although no question may come. If one did, the save could go on and would
    // show in the file.
    m_prompter.answers = {true};
    QVERIFY(!bench.saveRule());
    // The row about the missing file has a place marker for the path. For the others arg returns
    // the text unchanged and merely logs a warning.
    QCOMPARE(m_prompter.messages, QStringList{message.arg(entry)});
    QVERIFY(m_prompter.questions.isEmpty());
    QCOMPARE(readBytes(m_fixture->settings()), before);
}

void TestWorkbench::savedRuleLoadsBack()
{
    // Blanks, parentheses and brackets in the file name have to survive as part of the entry's key
    // in the settings.
    const QString entry = m_fixture->writeText(u"data/a(1) [x].txt"_s, u"h\tq\r\n600000\t2016-07-22\t7\r\n"_s);
    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.setSource(entry);
    bench.setListSeparator(u"\r\n"_s);
    bench.setDataSeparator(u"\t"_s);
    bench.setIndex(Workbench::IndexBox::Code, u"02"_s);
    bench.setIndex(Workbench::IndexBox::Time, u"1"_s);
    bench.setIndex(Workbench::IndexBox::Value, u"2"_s);
    // Blanks and quotes at the ends of a value are easily trimmed by an INI reader; this marker
    // has both and must come back whole. It does not occur in the text, so nothing is cut.
    bench.setContentStart(u" \"['x']\" "_s);
    // The two time markers enclose 2016-07-22. They contain a tab and a line end, which the
    // settings file has to keep too.
    bench.setTimeStart(u"600000\t"_s);
    bench.setTimeEnd(u"\t7\r\n"_s);
    bench.setIndex(Workbench::IndexBox::Code, u"0"_s);
    m_prompter.answers = {true};
    QVERIFY(bench.saveRule());
    // A successful save goes on to import, so the record is there without a further command.
    QCOMPARE(bench.records(), QStringList{u"600000|20160722,7|"_s});

    ScriptedPrompter other;
    Workbench reloaded(m_fixture->program(), other);
    // Started without a folder, so the one compared below can only come from the settings.
    reloaded.startUp();
    reloaded.selectSource(entry);
    ImportRule expected = bench.rule();
    QCOMPARE(reloaded.rule(), expected);
    QCOMPARE(reloaded.tdxFolder(), m_fixture->tdx());
    QCOMPARE(reloaded.catalogue().numberText(), u"7"_s);
}

void TestWorkbench::relativePathsLieInTheProgramFolder()
{
    // A portable program folder names its files relative to itself, the Windows way; the run
    // starts elsewhere, where files of the same relative names must not be taken.
    m_fixture->writeText(u"program/data/a.txt"_s, u"600000|2016-07-22|1.5\r\n"_s);
    // Two decoys under the root with another code and the value 9. Reading them would mean that a
    // name was resolved against the working folder.
    m_fixture->writeText(u"data/a.txt"_s, u"000001|2016-07-22|9\r\n"_s);
    m_fixture->writeText(u"data/gone.txt"_s, u"000001|2016-07-22|9\r\n"_s);
    const QString entry = u"data\\a.txt"_s;
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    // Resolved against the program folder, this leads to the fixture's tdx folder beside it.
    QVERIFY(writeIni(m_fixture->settings(), u"通达信目录"_s, u"目录"_s, u"..\\tdx"_s));
    m_fixture->writeSourceList({entry, u"data\\gone.txt"_s});
    const WorkingFolder elsewhere(m_fixture->root());

    Workbench bench(m_fixture->program(), m_prompter);
    FakeTdxWindows windows;
    bench.setTdxWindows(&windows);
    bench.startUp();
    QCOMPARE(m_prompter.messages, QStringList()); // the catalogue was found
    QCOMPARE(bench.tdxFolder(), u"..\\tdx"_s);     // shown as stored
    // gone.txt exists under the root but not in the program folder, so it counts as missing and is
    // not shown.
    QCOMPARE(bench.sources().entries(), QStringList{entry});
    bench.clickEntry(0);
    QCOMPARE(bench.records(), QStringList{u"600000|20160722,1.5|"_s});
    // A batch import works on ticked entries, so the one shown has to be ticked first.
    bench.sources().setTicked(0, true);
    QVERIFY(test::batchImport(bench).ok());
    // The file name starts with 1 for code 600000; the decoy's code 000001 would start with 0,
    // which is the name looked for next.
    QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s), seriesRecordBytes(20160722, 1.5f));
    QVERIFY(!QFileInfo::exists(m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s));

    // A save keeps the folder as stored, so the program folder can still move.
    m_prompter.answers = {true};
    QVERIFY(bench.saveRule());
    QCOMPARE(readIni(m_fixture->settings(), u"通达信目录"_s, u"目录"_s), u"..\\tdx"_s);
}

void TestWorkbench::deleteAsksForEachTickedEntry()
{
    QStringList entries;
    for (int i = 0; i < 4; ++i)
        entries << m_fixture->writeText(u"data/%1.txt"_s.arg(i), u"x"_s);
    m_fixture->writeSourceList(entries);
    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.sources().setTicked(0, true);
    bench.sources().setTicked(1, true);
    bench.sources().setTicked(3, true);
    // With entries 3, 1 and 0 ticked, the answers mean: delete 3, keep 1, delete 0.
    m_prompter.answers = {true, false, true}; // asked from the last entry up
    bench.sources().apply(ListCommand::DeleteTicked);
    QCOMPARE(m_prompter.questions.first(),
             u"是否从列表中删除选中的源（文件和已保存的规则不会被删除）\r\n\r\n"_s + entries[3]);
    QCOMPARE(bench.sources().entries(), (QStringList{entries[1], entries[2]}));
    // The tick moves with its entry: entry 1 was kept and is now row 0, while row 1 is entry 2,
    // which was not ticked.
    QVERIFY(bench.sources().isTicked(0));
    QVERIFY(!bench.sources().isTicked(1));
    QCOMPARE(readBytes(m_fixture->program() + u"/文件列表.txt"_s),
             toGbkLines({entries[1], entries[2]}));

    // Inverting swaps the two rows' ticks, so the state before SelectAll is mixed and the command
    // has something to change.
    bench.sources().apply(ListCommand::Invert);
    QVERIFY(!bench.sources().isTicked(0));
    QVERIFY(bench.sources().isTicked(1));
    bench.sources().apply(ListCommand::SelectAll);
    QVERIFY(bench.sources().isTicked(0) && bench.sources().isTicked(1));
}

void TestWorkbench::dropMovesListedFileToTop()
{
    const QString a = m_fixture->writeText(u"data/a.txt"_s, u"x"_s);
    const QString b = m_fixture->writeText(u"data/b.txt"_s, u"x"_s);
    const QString c = m_fixture->writeText(u"data/c.txt"_s, u"x"_s);
    m_fixture->writeSourceList({a, b});
    const QString listFile = m_fixture->program() + u"/文件列表.txt"_s;
    const QByteArray before = readBytes(listFile);

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    // The one question concerns a, which is listed already; c is new and goes in without asking.
    m_prompter.answers = {false};
    QVERIFY(bench.dropFiles({c, a}));
    // Declined: what was added stays shown, nothing is written, Text3 keeps its text.
    QCOMPARE(bench.sources().entries(), (QStringList{c, a, b}));
    QCOMPARE(readBytes(listFile), before);
    QVERIFY(bench.rule().source.isEmpty());

    // On a yes the old entry for b is taken out and b put on top. The list is now written, and
    // with it c, which the declined drop had left on screen only.
    m_prompter.answers = {true};
    QVERIFY(bench.dropFiles({b}));
    QCOMPARE(bench.sources().entries(), (QStringList{b, c, a}));
    QCOMPARE(readBytes(listFile), toGbkLines({b, c, a}));
    QCOMPARE(bench.rule().source, b);
}

void TestWorkbench::listSaveKeepsEntriesNotShown()
{
    const QString a = m_fixture->writeText(u"data/a.txt"_s, u"x"_s);
    const QString b = m_fixture->writeText(u"data/b.txt"_s, u"x"_s);
    const QString gone = m_fixture->root() + u"/data/gone.txt"_s;
    const QString listFile = m_fixture->program() + u"/文件列表.txt"_s;
    // written by an editor that ends lines in LF alone
    QVERIFY(writeBytes(listFile, toGbk(gone + u"\n"_s + a + u"\n"_s)));

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    QCOMPARE(bench.sources().entries(), QStringList{a});
    QVERIFY(bench.dropFiles({b}));
    // The new entry is on top as usual; the missing file, first in the list before, comes after
    // the shown ones when the list is written.
    QCOMPARE(bench.sources().entries(), (QStringList{b, a}));
    // a file missing today is not shown, but stays in the list for the day it is back
    QCOMPARE(readBytes(listFile), toGbkLines({b, a, gone}));
}

void TestWorkbench::listSaveFailureIsTold()
{
    const QString a = m_fixture->writeText(u"data/a.txt"_s, u"x"_s);
    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    const QString listFile = m_fixture->program() + u"/文件列表.txt"_s;
    QVERIFY(QDir().mkpath(listFile)); // nothing can replace a folder
    // The drop itself reports the failure, and the list still counts as unsaved afterwards.
    QVERIFY(!bench.dropFiles({a}));
    QVERIFY(!bench.sources().saved());
    QCOMPARE(m_prompter.messages.size(), 1);
    // Compares just the beginning, the path with native separators; what follows the blank is left
    // open.
    QVERIFY2(m_prompter.messages[0].startsWith(u"写入失败 "_s + QDir::toNativeSeparators(listFile) + u' '),
             qPrintable(m_prompter.messages[0]));
}

void TestWorkbench::dropAsksForEveryEqualEntry()
{
    const QString a = m_fixture->writeText(u"data/a.txt"_s, u"x"_s);
    // The same entry twice: there must be a question for both, and one entry is left, the dropped
    // one.
    m_fixture->writeSourceList({a, a});
    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    m_prompter.defaultAnswer = true;
    QVERIFY(bench.dropFiles({a}));
    QCOMPARE(m_prompter.questions.size(), 2);
    QCOMPARE(bench.sources().entries(), QStringList{a});
}

void TestWorkbench::createDataNumberMessages_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    // Size of the catalogue afterwards. It starts with two entries, so 3 means created and 2
    // refused.
    QTest::addColumn<int>("count");
    // With 5 and 7 taken, the number chosen without asking is 1.
    QTest::newRow("automatic") << u"【日线】http://x"_s << false << QString() << 1
                               << u"创建数据名：日线\r\n数据号：1\r\n类型：序列\r\n请重新登录通达信。"_s << 3;
    // 12.5 lies midway and goes to the even neighbour, 12, where ordinary rounding would give 13.
    QTest::newRow("manual, half to even") << u"【龙虎】http://x"_s << true << u"12.5"_s << 0
                                          << u"创建数据名：龙虎\r\n数据号：12\r\n类型：字符串\r\n请重新登录通达信。"_s << 3;
    QTest::newRow("name in use") << u"【序列七】http://x"_s << false << QString() << 1
                                 << u"创建失败 序列七 数据名存在"_s << 2;
    QTest::newRow("number in use") << u"【新】http://x"_s << true << u"7"_s << 1 << u"创建失败 新 数据号 7 已被使用"_s
                                   << 2;
    QTest::newRow("not a number") << u"【新】http://x"_s << true << u"abc"_s << 1 << u"请输入一个有效的数字"_s << 2;
    QTest::newRow("cancelled") << u"【新】http://x"_s << true << QString() << 1 << u"请输入一个有效的数字"_s << 2;
    // One above 65535, the largest number that fits in 16 bits.
    QTest::newRow("above 16 bits") << u"【新】http://x"_s << true << u"65536"_s << 1 << u"请输入一个有效的数字"_s << 2;
    // refused before the question: no number would help
    const QString long_(24, u'浦');
    // The character takes two bytes in GBK, so 24 of them make 48, one more than allowed.
    QTest::newRow("name too long") << u"【"_s + long_ + u"】http://x"_s << false << QString() << 1
                                   << u"创建失败 "_s + long_ + u" 数据名有 48 字节（GBK），最多 47 字节"_s << 2;
}

void TestWorkbench::createDataNumberMessages()
{
    QFETCH(QString, entry);
    QFETCH(bool, manual);
    QFETCH(QString, input);
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(int, count);

    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    m_prompter.answers = {manual};
    // A null input marks rows with nothing to type, so no input is queued; in the manual row named
    // cancelled this plays the abandoned dialog.
    if (!input.isNull())
        m_prompter.inputs = {input};
    bench.createDataNumber(entry, DataKind(type));
    // Just the message about the long name speaks of bytes, so that word picks out the row in
    // which the question must not be asked.
    QCOMPARE(m_prompter.questions, message.contains(u"字节"_s) ? QStringList() : QStringList{u"是否手动输入一个数据号"_s});
    QCOMPARE(m_prompter.messages, QStringList{message});
    QCOMPARE(bench.catalogue().entries().size(), count);
    // the catalogue's backup is gone once the command is over, refused or not
    QVERIFY(!QFile::exists(catalogueBackupPath(m_fixture->tdx())));
}

void TestWorkbench::addWebSourceDuplicate_data()
{
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestWorkbench::addWebSourceDuplicate()
{
    QFETCH(bool, replace);
    const QString local = m_fixture->writeText(u"data/a.txt"_s, u"x"_s);
    const QString web = u"【日线】http://127.0.0.1/q"_s;
    m_fixture->writeSourceList({local, web});
    const QString listFile = m_fixture->program() + u"/文件列表.txt"_s;
    const QByteArray before = readBytes(listFile);

    Workbench bench(m_fixture->program(), m_prompter);
    // Gives empty text without touching the network, as selecting the web entry may fetch it.
    bench.setFetcher(test::textFetcher([](const QString&, int) { return QString(); }));
    bench.startUp(m_fixture->tdx());
    // Must come before note and address are set, because opening the dialog resets both.
    bench.openWebDialog();
    bench.setWebNote(u"日线"_s);
    bench.setWebAddress(u"http://127.0.0.1/q"_s);
    // The second answer is a spare for a question that should not come; the count at the end makes
    // sure it was not used.
    m_prompter.answers = {replace, false};
    QCOMPARE(bench.addWebSource(), replace);
    QCOMPARE(m_prompter.questions.first(), u"该规则已存在是否需要替换\r\n\r\nhttp://127.0.0.1/q \r\n\r\n导入规则"_s);
    if (replace) {
        QCOMPARE(bench.sources().entries(), (QStringList{web, local}));
        QCOMPARE(readBytes(listFile), toGbkLines({web, local}));
        QCOMPARE(bench.rule().source, web);
        // The save that follows refuses the empty rule; the entry stays listed without one.
        QCOMPARE(m_prompter.messages, QStringList{u"请设置列表分隔符"_s});
    } else {
        QCOMPARE(bench.sources().entries(), (QStringList{local, web}));
        QCOMPARE(readBytes(listFile), before);
    }
    QCOMPARE(m_prompter.questions.size(), 1);
}

void TestWorkbench::addWebSourceRefusesBadInput_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("message");
    QTest::newRow("prefix only") << u"http://"_s << u"n"_s << u"请输入一个完整网页地址"_s;
    // Eleven characters with a host but no path are refused as incomplete; the rows below add /x
    // and get as far as the check of the note.
    QTest::newRow("short") << u"http://a.cn"_s << u"n"_s << u"请输入一个完整网页地址"_s;
    QTest::newRow("no note") << u"http://a.cn/x"_s << QString() << u"请输入一个备注,以便管理"_s;
    // The note is stored between these brackets in front of the address, so one inside it would
    // end the note too early.
    QTest::newRow("bracket in note") << u"http://a.cn/x"_s << u"a】b"_s << u"请输入一个备注,以便管理"_s;
}

void TestWorkbench::addWebSourceRefusesBadInput()
{
    QFETCH(QString, address);
    QFETCH(QString, note);
    QFETCH(QString, message);
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setWebAddress(address);
    bench.setWebNote(note);
    QVERIFY(!bench.addWebSource());
    QCOMPARE(m_prompter.messages, QStringList{message});
    QVERIFY(bench.sources().entries().isEmpty());
}

void TestWorkbench::helpTextShowsTodaysValues()
{
    Workbench bench(m_fixture->program(), m_prompter);
    // Month and day of one digit, so that the padded and unpadded marks show different values in
    // the help.
    bench.setClock([] { return QDateTime(QDate(2016, 7, 5), QTime(9, 30)); });
    const QStringList lines = bench.webHelpText().split(u"\r\n"_s);
    // Six lines: the first is not compared, the next four explain two marks apiece, and the last
    // one explains mark 9.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[1], u"格式 【时间1】 代替 2016-07-05\t       格式 【时间2】 代替 20160705"_s);
    QCOMPARE(lines[2], u"格式 【时间3】 代替 201675\t       格式 【时间4】 代替 2016-7-5"_s);
    QCOMPARE(lines[3], u"格式 【时间5】 代替年 2016\t      格式 【时间6】 代替月 7"_s);
    QCOMPARE(lines[4], u"格式 【时间7】 代替月 07\t      格式 【时间8】 代替日 5"_s);
    QCOMPARE(lines[5], u"格式 【时间9】 代替日 05"_s);
}

void TestWorkbench::exportWritesRuleFile_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("file"); // relative to the program folder, empty: none written
    QTest::newRow("plain") << u"日线"_s << u"plug/日线.qel"_s;
    // The name starts with a dot, which makes the file hidden on Unix; the listing below therefore
    // asks for hidden files too.
    QTest::newRow("empty note") << QString() << u"plug/.qel"_s;
    QTest::newRow("parent folder") << u".."_s << QString();
    // From the plug folder this path climbs to the fixture's root, where the test looks for
    // evil.qel by name.
    QTest::newRow("path") << u"../../evil"_s << QString();
    QTest::newRow("Windows-invalid") << u"a:b"_s << QString();
}

void TestWorkbench::exportWritesRuleFile()
{
    QFETCH(QString, note);
    QFETCH(QString, file);
    const QString entry = u"【"_s + note + u"】http://127.0.0.1:9/q?d=【时间1】"_s;
    m_fixture->writeSourceList({entry});
    Workbench bench(m_fixture->program(), m_prompter);
    bench.startUp(m_fixture->tdx());
    bench.setSource(entry);
    bench.setListSeparator(u"\r\n"_s);
    bench.setDataSeparator(u"[|]"_s);
    bench.setIndex(Workbench::IndexBox::Code, u"0"_s);
    bench.setFixedTime(u"2016-07-05"_s);
    bench.setFilterPattern(u"<[^>]+>"_s);
    (void)bench.exportRule(entry); // its messages are what the rows compare
    // The message is the same whether or not a file was written, so the folder has to be looked at
    // as well.
    QCOMPARE(m_prompter.messages, QStringList{u"导出配置 "_s + note});
    const QStringList written = QDir(m_fixture->program() + u"/plug"_s).entryList(QDir::Files | QDir::Hidden);
    QVERIFY(!QFile::exists(m_fixture->root() + u"/evil.qel"_s));
    if (file.isEmpty()) {
        QVERIFY2(written.isEmpty(), qPrintable(written.join(u' ')));
        return;
    }
    QCOMPARE(written.size(), 1);
    // Fifteen lines, empty ones included, joined without a final line end. The list separator is
    // written as {n} and the brackets of the data separator become {ぁ} and {ぃ}, while those in the
    // filter stay as typed.
    const QString expected = QStringList{entry, u"{n}"_s, u"{ぁ}|{ぃ}"_s, u"0"_s, QString(), QString(), QString(),
                                         QString(), QString(), QString(), QString(), u"2016-07-05"_s,
                                         u"<[^>]+>"_s, QString(), QString()}
                                 .join(u"\r\n"_s);
    QCOMPARE(fromGbk(readBytes(m_fixture->program() + u'/' + file)), expected);
}

void TestWorkbench::copyRuleFillsDialog()
{
    Workbench bench(m_fixture->program(), m_prompter);
    bench.copyRule(u"【日线】http://a.cn/q?d=【时间2】"_s);
    QCOMPARE(bench.webNote(), u"日线"_s);
    QCOMPARE(bench.webAddress(), u"http://a.cn/q?d=【时间2】"_s);
    // A local path has no note in brackets, so the dialog keeps the one from the entry before.
    bench.copyRule(u"C:/data/a.txt"_s);
    QCOMPARE(bench.webNote(), u"日线"_s);
}

void TestWorkbench::secondsText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Milliseconds become seconds without trailing zeros: 12340 gives 12.34, and 12000 loses its
    // decimal point as well.
    QTest::newRow("1500") << qint64(1500) << u"1.5"_s;
    QTest::newRow("12345") << qint64(12345) << u"12.345"_s;
    QTest::newRow("12340") << qint64(12340) << u"12.34"_s;
    QTest::newRow("12000") << qint64(12000) << u"12"_s;
    QTest::newRow("0") << qint64(0) << u"0"_s;
}

void TestWorkbench::secondsText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    // Qualified, since the slot of the same name hides the function inside the class.
    QCOMPARE(korvesta::secondsText(ms), text);
}

QTEST_GUILESS_MAIN(TestWorkbench)
#include "tst_workbench.moc"
