/*
 * Checks that a dry run reports what the real run then does, and that it touches neither files nor
 * windows. One table test covers how string lines are sorted into added, replaced and unchanged;
 * the main test runs the same four sources twice over one folder, dry first. That order is needed,
 * because the real run changes the files both runs start from. Two pairs of sources write to the
 * same files, so the dry run has to carry forward what earlier sources would have put.
 */
#include "FakeTdxWindows.h"
#include "Fixture.h"
#include "ImportJob.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "app/Gbk.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// The numbers of one source in a form that compares and prints as a whole. The expected values
// below are written by position, so the order of the fields must not change.
struct Counts
{
    qsizetype added, replaced, unchanged, rejected, unknownCodes;
    bool operator==(const Counts&) const = default;
};

Counts countsOf(const SourceResult& source)
{
    return {source.added(), source.replaced(), source.unchanged(), source.rejected(), source.unknownCodes};
}

} // namespace

namespace QTest {
// Lets a failed QCOMPARE print the counts. Qt Test frees the returned text with delete[], which is
// why it is made with qstrdup.
template<>
char* toString(const Counts& c)
{
    return qstrdup(qPrintable(u"added %1 replaced %2 unchanged %3 rejected %4 unknown %5"_s.arg(c.added)
                                  .arg(c.replaced)
                                  .arg(c.unchanged)
                                  .arg(c.rejected)
                                  .arg(c.unknownCodes)));
}
} // namespace QTest

using LinePairs = QList<std::pair<QString, QString>>;
// The alias is needed because the comma in the pair type would split the macro's argument in two.
Q_DECLARE_METATYPE(LinePairs)

// A dry run goes up to the commit: the counts and lines of the real run, nothing written.
class TestDryRun : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    // Shared by both runs, and its events are not cleared between them. The check that nothing was
    // posted therefore has to come before the real run.
    FakeTdxWindows m_windows;
    ScriptedPrompter m_prompter;

    // Runs a batch over every listed source. Each call starts a new workbench from the files on
    // disk, so nothing is carried over in memory from the dry run to the real one; apart from the
    // flag, the parameters are made the same way.
    ImportJobResult runBatch(bool dryRun)
    {
        Workbench bench(m_fixture->program(), m_prompter);
        bench.setTdxWindows(&m_windows);
        bench.startUp(m_fixture->tdx());
        for (int i = 0; i < bench.sources().entries().size(); ++i)
            bench.sources().setTicked(i, true);
        ImportJobParams params = bench.batchParams();
        params.dryRun = dryRun;
        ImportJob job(params);
        return job.run();
    }

private slots:
    void stringLineChanges_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<LinePairs>("replaced");
        QTest::addColumn<qsizetype>("unchanged");
        QTest::newRow("empty file") << QString() << QStringList{u"1|600000|5|a|1.000"_s} << QStringList{u"1|600000|5|a|1.000"_s}
                                    << LinePairs() << qsizetype(0);
        // A line's key is market, code and data number. The line for number 7 has another key and
        // counts nowhere; 600000 is the same, 000001 is reported as a pair of old and new line,
        // and 000002 is new.
        QTest::newRow("same, other, new")
            << u"1|600000|5|a|1.000\r\n0|000001|5|b|2.000\r\n1|600000|7|other number|1.000\r\n"_s
            << QStringList{u"1|600000|5|a|1.000"_s, u"0|000001|5|c|3.000"_s, u"0|000002|5|d|4.000"_s}
            << QStringList{u"0|000002|5|d|4.000"_s} << LinePairs{{u"0|000001|5|b|2.000"_s, u"0|000001|5|c|3.000"_s}}
            << qsizetype(1);
        // the last line of a key is the one put; the first older line of it is the one named
        QTest::newRow("keys twice") << u"0|000001|5|old|1.000\n0|000001|5|older|1.000"_s
                                    << QStringList{u"0|000001|5|x|1.000"_s, u"0|000001|5|y|1.000"_s}
                                    << QStringList() << LinePairs{{u"0|000001|5|old|1.000"_s, u"0|000001|5|y|1.000"_s}}
                                    << qsizetype(0);
    }
    void stringLineChanges()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, added);
        QFETCH(LinePairs, replaced);
        QFETCH(qsizetype, unchanged);
        const StringLineChanges changes = korvesta::putStringLines(content, lines, 11).changes;
        QCOMPARE(changes.added, added);
        QCOMPARE(changes.replaced, replaced);
        QCOMPARE(changes.unchanged, unchanged);
    }

    void dryRunCountsWhatTheRunDoes()
    {
        m_fixture = std::make_unique<Fixture>();
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        // A main window with an open dialog inside it, and the manager dialog, give the real run
        // something to post to. Without any window, the absence of messages in the dry run would
        // prove nothing.
        const auto main = m_windows.addWindow(u"TdxW_MainFrame_Class"_s, u"通达信"_s);
        m_windows.addWindow(u"#32770"_s, QString(), main);
        m_windows.addWindow(u"#32770"_s, u"自定义数据管理器"_s);

        // The heading is the one unknown code. The row for 2016-07-21 equals the record written
        // below and counts as unchanged; the other two are added, the second into a file that does
        // not exist yet.
        const QString series = m_fixture->writeText(
            u"data/series.txt"_s, u"代码|日期|收盘\r\n600000|2016-07-22|14.5\r\n1|2016-07-22|8.5\r\n600000|2016-07-21|1\r\n"_s);
        // two string sources into one file: the second sees what the first would have put
        const QString first = m_fixture->writeText(u"data/first.txt"_s, u"600000|机构买入|7\r\n000001|卖出|1.5\r\n"_s);
        const QString second = m_fixture->writeText(u"data/second.txt"_s, u"600000|机构买入|7\r\n000001|买入|2\r\n"_s);
        // a second series source into the same files: one record as the first puts it, one changed
        // and one new, into a file the first creates
        const QString again = m_fixture->writeText(
            u"data/again.txt"_s, u"600000|2016-07-22|14.5\r\n1|2016-07-22|9\r\n1|2016-07-25|9.5\r\n"_s);
        m_fixture->writeRule(series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeRule(first, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        m_fixture->writeRule(second, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        m_fixture->writeRule(again, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({series, first, second, again});
        const QString seriesFile = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
        // Stored before the snapshot: the series file for 600000 exists with one record, so it is
        // written to but not created.
        QVERIFY(writeBytes(seriesFile, SeriesRecord::make(20160721, 1.0f).bytes()));
        // Taken after all set-up and before the first workbench starts, so the comparison covers
        // start-up as well as the import.
        const QMap<QString, QByteArray> before = filesBelow(m_fixture->root());

        const ImportJobResult dry = runBatch(true);
        QCOMPARE(filesBelow(m_fixture->root()), before);
        // TongDaXin's windows are left alone: no message is posted
        QVERIFY2(m_windows.events.filter(u"post "_s).isEmpty(), qPrintable(m_windows.events.join(u"\n"_s)));
        QCOMPARE(dry.sources.size(), 4);
        QVERIFY(dry.ok());
        QCOMPARE(dry.sources[0].import.filesWritten,
                 (QStringList{seriesFile, m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s}));
        // Both files are listed as written, but only the one missing on disk as created. In a dry
        // run the two lists say what would happen.
        QCOMPARE(dry.sources[0].import.filesCreated, QStringList{m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s});
        // The old line of this pair is on no disk yet: it is what the source before it would have
        // put.
        QCOMPARE(dry.sources[2].import.linesReplaced,
                 (LinePairs{{u"0|000001|5|卖出|1.500"_s, u"0|000001|5|买入|2.000"_s}}));

        // The folder is still as it was before the dry run, as checked above, so both runs start
        // alike and their counts can be compared.
        const ImportJobResult real = runBatch(false);
        QVERIFY(!m_windows.events.filter(u"post "_s).isEmpty());
        QCOMPARE(real.sources.size(), 4);
        for (qsizetype i = 0; i < 4; ++i) {
            QCOMPARE(countsOf(dry.sources[i]), countsOf(real.sources[i]));
            QCOMPARE(dry.sources[i].import.filesWritten, real.sources[i].import.filesWritten);
            QCOMPARE(dry.sources[i].import.filesCreated, real.sources[i].import.filesCreated);
        }
        QCOMPARE(countsOf(real.sources[0]), (Counts{2, 0, 1, 0, 1}));
        QCOMPARE(countsOf(real.sources[2]), (Counts{0, 1, 1, 0, 0}));
        // The record for 600000 equals the one from the first source, 8.5 becomes 9 for 000001 on
        // the same day, and 2016-07-25 is new: one unchanged, one replaced, one added.
        QCOMPARE(countsOf(real.sources[3]), (Counts{1, 1, 1, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestDryRun)
#include "tst_dryrun.moc"
