/*
 * Runs batch imports through a workbench and checks what they leave behind: data files, backups,
 * task log, caption and the messages posted to other windows. Sources, rules and the source list
 * are written to a temporary fixture before startUp; rows are ticked after it, and then
 * batchImport does the work. The windows are a fake that records events, and prompts go to a
 * scripted prompter, so both can be compared as plain lists. Several tests change files between
 * startUp and the batch to check that the batch looks at the disk again.
 */
#include "Oracles.h"
#include "FakeTdxWindows.h"
#include "Fixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "FileFaults.h"
#include "WorkbenchSupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// Qt Test calls init and cleanup around each test function and each data row, so no test sees
// files, events or prompts of another.
class TestBatch : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_windows.reset(); } // the fake gives the real sleep back when it goes
    void batchImportsTickedSources();
    void noDataNumberWritesNothing();
    void cutCatalogueIsNamed();
    void failedFetchIsOneLine();
    void monthDayTakesTheRunsYear();
    void renumberedCatalogueIsFollowed();
    void failedWriteIsToldOnce();
    void nothingToImport_data();
    void nothingToImport();

private:
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<FakeTdxWindows> m_windows;
    // Handles of the fake windows, kept because the expected "post" events contain them.
    TdxWindows::Handle m_child = 0;
    TdxWindows::Handle m_manager = 0;
    ScriptedPrompter m_prompter;
};

// Sets up two data entries that the tests tell apart by where they end up: number 5 goes into the
// shared extern_user.txt, number 7 into one file per code under signals_user_7.
void TestBatch::init()
{
    m_fixture = std::make_unique<Fixture>();
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    m_windows = std::make_unique<FakeTdxWindows>();
    const auto main = m_windows->addWindow(u"TdxW_MainFrame_Class"_s, u"通达信"_s);
    m_child = m_windows->addWindow(u"#32770"_s, QString(), main);
    m_manager = m_windows->addWindow(u"#32770"_s, u"自定义数据管理器"_s);
    // A new prompter drops earlier messages; several tests require the list to be empty or to hold
    // exactly one.
    m_prompter = ScriptedPrompter();
}

void TestBatch::monthDayTakesTheRunsYear()
{
    const QString source = m_fixture->writeText(u"data/daily.txt"_s, u"600000|01-04|3\r\n600000|2016-12|4\r\n"_s);
    // The last four arguments are column numbers counted from 0: code, date, text and value. A
    // series rule leaves the text column empty, a string rule the date column.
    m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({source});
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    // the first days of a year: the year is the run's, whatever the machine's clock says
    bench.setClock([] { return QDateTime(QDate(2017, 1, 5), QTime(9, 30)); });
    bench.startUp(m_fixture->tdx());
    bench.selectSource(source);
    // "01-04" has no year and takes 2017 from the clock set above; "2016-12" has no day and
    // becomes the first of the month, 20161201.
    QCOMPARE(bench.records(), (QStringList{u"600000|20170104,3|"_s, u"600000|20161201,4|"_s}));
    bench.sources().setTicked(0, true);
    test::batchImport(bench);
    // The file is in date order, so the 2016 record comes first although the source lists it
    // second.
    QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s),
             seriesRecordBytes(20161201, 4.0f) + seriesRecordBytes(20170104, 3.0f));
}

// TongDaXin renumbers its data while the window is open: the batch writes where the data name
// is now, not where it was when the window read the catalogue.
void TestBatch::renumberedCatalogueIsFollowed()
{
    const QString source = m_fixture->writeText(u"data/close.txt"_s, u"600000|20160722|14.5\r\n"_s);
    m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({source});
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    bench.startUp(m_fixture->tdx());
    // Rewritten after startUp: number 7 now belongs to another name, and the rule's name has moved
    // to 3. Going by the remembered number would put the price under the wrong data.
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"成交量"_s}, {3, 1, u"序列七"_s}});
    bench.sources().setTicked(0, true);
    QVERIFY(test::batchImport(bench).ok());
    QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_3/1_600000.dat"_s), seriesRecordBytes(20160722, 14.5f));
    QVERIFY(!QFileInfo::exists(m_fixture->signalsDir() + u"/signals_user_7"_s));
}

// Whichever write of a batch fails, its line names the file and the reason once: the record of
// created files, the backups and the data files alike.
void TestBatch::failedWriteIsToldOnce()
{
    QStringList failed;
    // Each round moves the injected fault on by one and starts from a new fixture, so that
    // different writes of the batch are hit.
    for (int nth = 1; nth <= 8; ++nth) {
        cleanup(); // the old fake goes first, or it would give the real sleep back
        init();
        const QString source = m_fixture->writeText(u"data/a.txt"_s, u"600000|20160722|1\r\n000001|20160722|2\r\n"_s);
        m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({source});
        // A data file that exists before the batch gives it something to back up, so backup writes
        // are among those that can fail.
        QVERIFY(writeBytes(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s, seriesRecordBytes(20160721, 1.0f)));
        // The bench is given a raw pointer to the fake windows. Being local to the round, it is
        // gone before the next cleanup destroys them.
        Workbench bench(m_fixture->program(), m_prompter);
        bench.setTdxWindows(m_windows.get());
        bench.startUp(m_fixture->tdx());
        bench.sources().setTicked(0, true);
        {
            // The inner scope ends the fault with the batch, so that the next round's setup is not
            // hit by it.
            const test::InjectedFault injected(test::FileFault::FailedMove, nth);
            test::batchImport(bench);
        }
        for (const QString& line : bench.taskLog()) {
            if (!line.contains(u"写入失败"_s))
                continue;
            QVERIFY2(line.startsWith(u"写入失败 "_s) && line.count(u"写入失败"_s) == 1, qPrintable(line));
            // The second word of the line is the path, so a line about /p/created.lst adds
            // "created.lst".
            failed << QFileInfo(line.section(u' ', 1, 1)).fileName();
        }
    }
    // Proves that the fault was reported at least once; without this the loop would also pass if
    // no failure line were ever logged.
    QVERIFY2(failed.contains(u"created.lst"_s), qPrintable(failed.join(u' ')));
}

// Covers a whole batch with one source of each kind: a series, a file that disappears, a string
// source and one left unticked. The disk is prepared with older records and an older backup to
// show what is merged, replaced and cleared.
void TestBatch::batchImportsTickedSources()
{
    // The rows hold a heading to be skipped, a code "1" to be filled up to 000001, an exact
    // duplicate, and a date older than the record already on disk.
    const QString series = m_fixture->writeText(u"data/series.txt"_s,
                                                u"代码|日期|收盘\r\n600000|2016-07-22|14534.5\r\n1|2016-07-22|8.5\r\n"
                                                u"600000|2016-07-22|14534.5\r\n600000|2016-07-20|3\r\n"_s);
    const QString strings = m_fixture->writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n000001|卖出|1.5\r\n"_s);
    const QString vanished = m_fixture->writeText(u"data/vanished.txt"_s, u"x"_s);
    const QString unticked = m_fixture->writeText(u"data/unticked.txt"_s, u"x"_s);
    m_fixture->writeRule(series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
    m_fixture->writeSourceList({series, vanished, strings, unticked});
    const QString seriesFile = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
    // This record's date, 20160721, lies between the two dates imported for 600000, so the result
    // shows whether new records are merged in order around it.
    QVERIFY(writeBytes(seriesFile, seriesRecordBytes(20160721, 1.0f)));
    QVERIFY(writeBytes(m_fixture->signalsDir() + u"/extern_user.txt"_s, toGbk(u"1|600000|5|旧|1.000\r\n"_s)));
    // A backup under a number this batch does not touch, so it can only go if the backup tree is
    // cleared.
    const QString oldBackup = m_fixture->program() + u"/bak/signals/signals_user_9/0_000009.dat"_s;
    QVERIFY(writeBytes(oldBackup, "old"));

    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    bench.startUp(m_fixture->tdx());
    // Removed after startUp, so the source is still listed and can be ticked, but is missing when
    // the batch reaches it.
    QFile::remove(vanished);
    for (int i = 0; i < 3; ++i)
        bench.sources().setTicked(i, true);
    // The spy is created after startUp and ticking, so that it holds only the captions of the
    // batch.
    QSignalSpy captions(&bench, &Workbench::captionChanged);
    test::batchImport(bench);
    QStringList shown;
    for (const QList<QVariant>& caption : captions)
        shown << caption.first().toString().remove(u"Vantrel自定义数据导入-"_s);
    // The series has four data rows, so each one adds 25%. The two-row string source shows no
    // percentages, and the vanished file shows up only in the closing count.
    QCOMPARE(shown, (QStringList{u"正在写入通达信"_s, u"完成 25%"_s, u"完成 50%"_s, u"完成 75%"_s, u"完成 100%"_s,
                                 u"写入完成"_s, u"正在写入通达信"_s, u"写入完成"_s,
                                 u"写入完成（1 个失败）"_s})); // the vanished file

    QStringList lines = bench.taskLog();
    QVERIFY(!lines.isEmpty());
    // The summary ends with the time taken, which differs from run to run, so only its beginning
    // is compared. Its 3 counts the ticked sources, the failed one included.
    QVERIFY2(lines.takeLast().startsWith(u"所有文件导入完成（1 个失败），共计对 3 个文件执行导入,共计耗时 "_s),
             qPrintable(bench.taskLog().join(u'\n')));
    // The series logs a line for each row, and its total of 4 includes the duplicate. The string
    // source logs one line without a count.
    const QStringList expected = {
        u"新增新数据:\t600000 \t20160722,14534.500 "_s,
        u"新增新数据:\t000001 \t20160722,8.500 "_s,
        u"原数据存在:\t600000 \t20160722,14534.500 "_s,
        u"新增新数据:\t600000 \t20160720,3.000 "_s,
        u"导入成功 序  列 数据号 7\t4 \t"_s + series,
        u"文件不存在 "_s + vanished,
        u"导入成功 字符串 数据号 5\t\t"_s + strings,
    };
    QCOMPARE(lines, expected);
    // taskLines starts with the newest line, while taskLog ends with it.
    QCOMPARE(bench.taskLines().first(), bench.taskLog().last());
    QVERIFY(m_prompter.messages.isEmpty());

    // The duplicate row added no second record for 20160722, and the old 20160721 record is kept
    // between the new ones.
    QCOMPARE(readBytes(seriesFile), seriesRecordBytes(20160720, 3.0f) + seriesRecordBytes(20160721, 1.0f) + seriesRecordBytes(20160722, 14534.5f));
    // The file name starts with 0 for 000001 and with 1 for 600000; the lines of extern_user.txt
    // below start the same way.
    QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s), seriesRecordBytes(20160722, 8.5f));
    // The old text for 600000 is replaced, not kept beside the new one. The lines are ordered by
    // code, the reverse of the source, and values have three decimals.
    QCOMPARE(fromGbk(readBytes(m_fixture->signalsDir() + u"/extern_user.txt"_s)),
             u"0|000001|5|卖出|1.500\r\n1|600000|5|机构买入|7.000\r\n"_s);
    // The backup tree holds this batch only: the state before the batch, once.
    QVERIFY(!QFile::exists(oldBackup));
    QCOMPARE(readBytes(m_fixture->program() + u"/bak/signals/signals_user_7/1_600000.dat"_s), seriesRecordBytes(20160721, 1.0f));
    // This file did not exist before the batch, so there was nothing to back up.
    QVERIFY(!QFile::exists(m_fixture->program() + u"/bak/signals/signals_user_7/0_000001.dat"_s));
    QCOMPARE(bench.caption(), u"Vantrel自定义数据导入-写入完成（1 个失败）"_s);

    // The order is checked here: close the manager, post to the child, wait, close the manager
    // again, then post the second command to the child. Other events are left out of the
    // comparison.
    const QString close = u"post %1 0x0112 61536 0"_s.arg(m_manager);
    QStringList posts;
    for (const QString& event : m_windows->events) {
        if (event.startsWith(u"post"_s) || event == u"delay 1000"_s)
            posts << event;
    }
    QCOMPARE(posts, (QStringList{close, u"post %1 0x0111 33048 0"_s.arg(m_child), u"delay 1000"_s, close,
                                 u"post %1 0x0111 7090 0"_s.arg(m_child)}));
    // The last event but one is a short delay, which the filter above does not collect.
    QCOMPARE(m_windows->events.last(2).first(), u"delay 10"_s);
}

void TestBatch::noDataNumberWritesNothing()
{
    const QString source = m_fixture->writeText(u"data/a.txt"_s, u"600000|20160722|1\r\n"_s);
    m_fixture->writeRule(source, u"不存在"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({source});
    // A preset number no entry has leaves the data names without a selection.
    QVERIFY(writeIni(m_fixture->settings(), u"Korvesta"_s, u"自定义数据"_s, u"99"_s));
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    bench.startUp(m_fixture->tdx());
    // Makes sure of the starting point: the rule's name is not in the catalogue, and the preset 99
    // selects nothing either.
    QCOMPARE(bench.catalogue().selected(), -1);
    bench.sources().setTicked(0, true);
    test::batchImport(bench);
    // A source that fails this way logs a block of four lines; cutCatalogueIsNamed counts on that
    // length.
    QCOMPARE(bench.taskLog().first(4), (QStringList{u"导入失败 "_s + source,
                                                    u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s,
                                                    u"如存有数据，请点击保存规则"_s, u"如存无数据，请重新设置分割符"_s}));
    // Not even an empty folder may be left behind for a source without a data number.
    QVERIFY(QDir(m_fixture->signalsDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/extern_user.txt"_s));
}

void TestBatch::cutCatalogueIsNamed()
{
    const QString source = m_fixture->writeText(u"data/a.txt"_s, u"600000|20160722|1\r\n"_s);
    m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({source});
    const QString catalogue = m_fixture->signalsDir() + u"/datacfg.dat"_s;
    // The last 10 bytes are cut off, so the catalogue exists and can be read but ends too early.
    const QByteArray cut = readBytes(catalogue).chopped(10);
    QVERIFY(writeBytes(catalogue, cut));
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    bench.startUp(m_fixture->tdx());
    bench.sources().setTicked(0, true);
    const ImportJobResult result = test::batchImport(bench);
    // the failure block, then what is wrong with the catalogue
    const QString named = partialCatalogueMessage(catalogue, cut.size());
    // Index 4 is the line right after the four-line failure block. The message is built from the
    // path and the shortened size.
    QCOMPARE(bench.taskLog().at(4), named);
    QVERIFY(result.sources.first().failures().contains(named));
    QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/signals_user_7"_s));
    // The batch must leave the damaged catalogue byte for byte as it found it.
    QCOMPARE(readBytes(catalogue), cut);
}

void TestBatch::failedFetchIsOneLine()
{
    const QString web = u"【日线】http://127.0.0.1:9/gone"_s;
    const QString local = m_fixture->writeText(u"data/a.txt"_s, u"600000|20160722|1\r\n"_s);
    m_fixture->writeRule(web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeRule(local, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    m_fixture->writeSourceList({web, local});
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    // Replaces the network with a fixed failure that repeats the address it was given. The
    // expected log line has no bracketed label, so the label must be removed before the fetcher is
    // called.
    bench.setFetcher(SourceFetcher([](const QString& address, int, const HttpHeaders&, const CancelFlag*) {
        return Result<QString>(fail(u"网页读取失败 "_s + address + u" 服务器没有给出数据 HTTP 404"_s));
    }));
    bench.startUp(m_fixture->tdx());
    bench.sources().setTicked(0, true);
    bench.sources().setTicked(1, true);
    const ImportJobResult result = test::batchImport(bench);

    // The page's address and why, and nothing about separators the page never reached.
    QStringList lines = bench.taskLog();
    QVERIFY2(lines.takeLast().startsWith(u"所有文件导入完成（1 个失败），共计对 2 个文件执行导入,共计耗时 "_s),
             qPrintable(bench.taskLog().join(u'\n')));
    // The failed page takes one line, and the local source after it is still imported.
    QCOMPARE(lines, (QStringList{u"网页读取失败 http://127.0.0.1:9/gone 服务器没有给出数据 HTTP 404"_s,
                                 u"新增新数据:\t600000 \t20160722,1.000 "_s,
                                 u"导入成功 序  列 数据号 7\t1 \t"_s + local}));
    QVERIFY(m_prompter.messages.isEmpty());
    QCOMPARE(result.failedSources(), 1);
    // The result object carries the same single line as the log, so a caller need not read the log
    // to learn the reason.
    QCOMPARE(result.sources.first().failures(), QStringList{lines.first()});
    QCOMPARE(bench.tasks().kind(0), TaskKind::Failed);
    QCOMPARE(bench.caption(), u"Vantrel自定义数据导入-写入完成（1 个失败）"_s);
}

// Two ways to have nothing to do: a listed source that is not ticked, and no source list written
// at all. Both must behave the same.
void TestBatch::nothingToImport_data()
{
    QTest::addColumn<bool>("listed");
    QTest::newRow("nothing ticked") << true;
    QTest::newRow("empty list") << false;
}

void TestBatch::nothingToImport()
{
    QFETCH(bool, listed);
    if (listed)
        m_fixture->writeSourceList({m_fixture->writeText(u"data/a.txt"_s, u"x"_s)});
    Workbench bench(m_fixture->program(), m_prompter);
    bench.setTdxWindows(m_windows.get());
    bench.startUp(m_fixture->tdx());
    test::batchImport(bench);
    QCOMPARE(m_prompter.messages, QStringList{u"请至少选中一个文件的导入"_s});
    // The summary is still written, with 0 files and no failure count, and it is the only line in
    // the log.
    QCOMPARE(bench.taskLog().size(), 1);
    QVERIFY(bench.taskLog().first().startsWith(u"所有文件导入完成，共计对 0 个文件执行导入"_s));
    // TongDaXin is told all the same.
    QVERIFY(m_windows->events.contains(u"post %1 0x0111 7090 0"_s.arg(m_child)));
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
