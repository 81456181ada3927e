/*
 * Runs the series and string imports on a scratch folder tree and compares three things with what
 * is expected: the lines reported, the bytes left in the data files and what lies in the backup
 * tree. Before each test or data row, init() clears the tree and points m_target at it, and
 * m_report gathers the reported lines in m_lines. Tests pass raw text lines through
 * seriesRecords() or stringRecords() into the run. Expected results are literal bytes or, for long
 * series of records, come from sequential(), a plain one-by-one model of the import. Tests that
 * span several sources share one BatchState, since backup and restore work per batch.
 */
#include "Oracles.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "FileFaults.h"
#include "app/Durability.h"
#include "tdx/ImportRun.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <QtEndian>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

// No test creates this file: the records are handed over as lines, and the name matters only as
// text in the expected reports.
const QString kSource = u"D:\\数据\\每日.txt"_s;

// One stored record of eight bytes. The date is its decimal digits read as a number, so 22 July
// 2016 is 20160722, and file contents are built by joining such records with +.
QByteArray raw(quint32 date, float value)
{
    return SeriesRecord::make(date, value).bytes();
}

// The lines that end a run without success. Tests add its size() to their own count of error
// lines, so a run with two errors must report 2 + 4 = 6 lines.
QStringList failureBlock()
{
    return {u"导入失败 "_s + kSource,
            u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s,
            u"如存有数据，请点击保存规则"_s, u"如存无数据，请重新设置分割符"_s};
}

// The count is of the lines handed in, not of the records stored: badAmongGood() passes three
// lines, has two refused and still expects 3. The 5 is the data number that init() sets.
QString seriesSuccess(qsizetype lines)
{
    return u"导入成功 序  列 数据号 5\t"_s + QString::number(lines) + u" \t"_s + kSource;
}

// What writing the records one after another into the file would report and leave.
QStringList sequential(QByteArray& content, const QString& code, const QStringList& texts)
{
    // The content is both input and output: it enters as the stored file, empty for no file, and
    // leaves as the bytes after the last record.
    QStringList statuses;
    for (const QString& text : texts) {
        QList<SeriesRecord> records;
        // Steps over whole records, so the content must be a multiple of 8 bytes long. The value
        // stays a bit pattern and never passes through a float, which keeps the later comparison
        // exact.
        for (qsizetype at = 0; at < content.size(); at += 8)
            records.append(
                SeriesRecord{qFromLittleEndian<quint32>(content.constData() + at), qFromLittleEndian<quint32>(content.constData() + at + 4)});
        // The result is dereferenced unchecked, so the texts given to this function must be valid
        // records.
        const MergeStatus status = mergeRecord(records, *parseRecordText(text));
        const QByteArray encoded = encodeSeries(records);
        // The comparison is of whole files, not of the one record. If the stored dates are out of
        // order, a record equal to the stored one still changes the bytes by sorting them, and
        // counts as unchanged only when it comes a second time.
        statuses.append((encoded == content ? u"原数据存在"_s : mergeStatusText(status)) + u":\t"_s + code +
                        u" \t"_s + text + u' ');
        // The next text is merged into this result, so a repeated record meets its own first copy.
        content = encoded;
    }
    return statuses;
}

} // namespace

// Fixture for all import tests. The temporary folder lives as long as the object, while the tree
// below it, the target and the gathered lines are renewed before each test, so a test may change
// them freely.
class TestImportRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The app folder ends in a slash and the TongDaXin folder does not; the path helpers below
    // rely on that when they join names to them.
    ImportTarget m_target;
    // Grows over all imports of one test, so a test that checks two runs apart has to clear it in
    // between.
    QStringList m_lines;
    TaskSink m_report = [this](TaskBlock&& lines) { m_lines += lines.lines(); };

    // Path of a series file of data number 5, the number init() sets. The name carries the market
    // digit, as in 1_600000.dat.
    QString series(const QString& fileName) const
    {
        return m_target.tdxFolder + u"/T0002/signals/signals_user_5/"_s + fileName;
    }
    // Where the old state of the same file is expected after a batch has replaced it.
    QString backup(const QString& fileName) const
    {
        return m_target.appFolder + u"bak/signals/signals_user_5/"_s + fileName;
    }
    // Each call is a batch of its own, since the state ends with the call. Tests on what several
    // sources of one batch do together call runSeriesImport() directly with a shared state.
    bool runSeries(const QStringList& lines)
    {
        BatchState batch;
        return bool(runSeriesImport(seriesRecords(lines), m_target, batch, m_report));
    }

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the files of the one before.
    void init()
    {
        const QString root = m_dir.path() + u"/case"_s;
        QVERIFY(QDir(root).removeRecursively());
        // Assigning the whole target also resets what a test changed in it, such as dryRun or a
        // data number text of 12.
        m_target = {root + u"/tdx"_s, root + u"/app/"_s, 5, u"5"_s, kSource};
        // Stops one level above signals_user_5 on purpose: the import has to make that folder
        // itself, and badRecords() checks that it stays absent when nothing is stored.
        QVERIFY(QDir().mkpath(root + u"/tdx/T0002/signals"_s));
        QVERIFY(QDir().mkpath(m_target.appFolder));
        m_lines.clear();
    }

    void backupFolder()
    {
        // The qualified name is needed because this slot hides the function of the same name.
        // Backslashes become slashes, and the result has no slash at its end.
        QCOMPARE(korvesta::backupFolder(u"C:\\Korvesta\\"_s, 5), u"C:/Korvesta/bak/signals/signals_user_5"_s);
    }

    // The digit before the underscore follows from the code: 600000 gives 1, 000001 gives 0 and
    // 920001 gives 2. The rows also vary the end of the line, with a closing separator, with a
    // line end after it and with neither.
    void seriesFiles_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("recordText");
        QTest::newRow("shanghai") << u"600000|20160722,14534.5|"_s << u"1_600000.dat"_s
                                  << u"20160722,14534.500"_s;
        QTest::newRow("shenzhen") << u"000001|20160722,14534.5|\r\n"_s << u"0_000001.dat"_s
                                  << u"20160722,14534.500"_s;
        QTest::newRow("decimals rounded")
            << u"920001|20160722,2.0005"_s << u"2_920001.dat"_s << u"20160722,2.001"_s;
    }
    void seriesFiles()
    {
        QFETCH(QString, line);
        QFETCH(QString, fileName);
        QFETCH(QString, recordText);
        QVERIFY(runSeries({line}));
        // Skips the market digit and the underscore: 1_600000.dat gives 600000.
        const QString code = fileName.mid(2, 6);
        QCOMPARE(test::readBytes(series(fileName)), parseRecordText(recordText)->bytes());
        QCOMPARE(m_lines,
                 (QStringList{u"新增新数据:\t"_s + code + u" \t"_s + recordText + u' ', seriesSuccess(1)}));
        // a file that did not exist has nothing to back up
        QVERIFY(!QFile::exists(backup(fileName)));
    }

    // TongDaXin shows the newest 30,000 records of a file: a file left with more is named, with
    // the first date it still shows.
    void longFilesAreNamed_data()
    {
        QTest::addColumn<int>("stored"); // daily records from 1970-01-01 on
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("warning"); // %1: the file; empty: none
        // Date of the record at an index of the stored file: 0 is 19700101 and 30000 is 20520220.
        // A record of 20600101 therefore follows all stored ones, and one of 19650101 precedes
        // them.
        const auto day = [](int index) { return QDate(1970, 1, 1).addDays(index).toString(u"yyyyMMdd"_s); };
        QTest::newRow("30,000 after the import") << 29999 << u"600000|20600101,1|"_s << false << QString();
        // The 30000 stored records and the new one make 30001, so the oldest, day 0, drops out of
        // view and the display starts at day 1.
        QTest::newRow("30,001 after the import")
            << 30000 << u"600000|20600101,1|"_s << false
            << u"%1 holds 30001 records; TongDaXin shows only the newest 30000, from "_s + day(1) + u" on"_s;
        // Here the new record is itself the oldest and the one not shown, so the display starts at
        // day 0.
        QTest::newRow("an older record first") << 30000 << u"600000|19650101,1|"_s << false
                                               << u"%1 holds 30001 records; TongDaXin shows only the newest 30000, from "_s +
                                                      day(0) + u" on"_s;
        // Day 30000 is the last of the 30001 stored records, so its value goes from 0 to 7 and the
        // count stays. A changed file is named even if the import did not make it longer.
        QTest::newRow("a long file changed in place")
            << 30001 << u"600000|"_s + day(30000) + u",7|"_s << false
            << u"%1 holds 30001 records; TongDaXin shows only the newest 30000, from "_s + day(1) + u" on"_s;
        // The stored value is 0 already, so nothing is written and the length is not reported.
        QTest::newRow("a long file left as it was") << 30001 << u"600000|"_s + day(30000) + u",0|"_s << false << QString();
        QTest::newRow("dry run")
            << 30000 << u"600000|20600101,1|"_s << true
            << u"%1 would hold 30001 records; TongDaXin shows only the newest 30000, from "_s + day(1) + u" on"_s;
    }
    void longFilesAreNamed()
    {
        QFETCH(int, stored);
        QFETCH(QString, line);
        QFETCH(bool, dryRun);
        QFETCH(QString, warning);
        QByteArray bytes;
        for (int i = 0; i < stored; ++i)
            bytes += raw(QDate(1970, 1, 1).addDays(i).toString(u"yyyyMMdd"_s).toUInt(), 0);
        // All values are 0, which lets a row choose between a changed and an unchanged record by
        // its value alone.
        QVERIFY(test::writeBytes(series(u"1_600000.dat"_s), bytes));
        m_target.dryRun = dryRun;
        BatchState batch;
        const ImportSummary summary = runSeriesImport(seriesRecords({line}), m_target, batch, m_report);
        // The run must count as a success in all rows, the dry run included: the warning does not
        // turn it into a failure.
        QVERIFY(summary);
        const QStringList expected =
            warning.isEmpty() ? QStringList() : QStringList{warning.arg(QDir::toNativeSeparators(series(u"1_600000.dat"_s)))};
        QCOMPARE(summary.warnings, expected);
    }

    // Each line is refused for one reason, and the report quotes date and value but not the code.
    // The year 1960 is too early here, while longFilesAreNamed() gets a record of 1965 stored.
    void badRecords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("early date") << u"600000|19600101,5|"_s << u"19600101,5"_s;
        QTest::newRow("time after the date") << u"600000|20160722 5,5|"_s << u"20160722 5,5"_s;
        QTest::newRow("time in date") << u"600000|201607221530,7|"_s << u"201607221530,7"_s;
        // quoted as its record line shows it
        QTest::newRow("value beyond float") << u"600000|20160722,1e39|"_s << u"20160722,1E+39"_s;
        QTest::newRow("letter in the date") << u"600000|2016072a,5|"_s << u"2016072a,5"_s;
        QTest::newRow("short code") << u"60000|20160722,5|"_s << u"20160722,5"_s;
        // The code becomes part of a file name, so one with path parts must be refused before any
        // path is built from it.
        QTest::newRow("code as path") << u"../../x|20160722,5|"_s << u"20160722,5"_s;
    }
    void badRecords()
    {
        QFETCH(QString, line);
        QFETCH(QString, text);
        // The second line has no separator and yields no error line of its own: the expected
        // report holds just the one for the bad record, then the failure lines.
        QVERIFY(!runSeries({line, u"no separator here"_s}));
        QCOMPARE(m_lines, QStringList{u"数据错误 "_s + text + u' ' + kSource} + failureBlock());
        QVERIFY(!QFile::exists(m_target.tdxFolder + u"/T0002/signals/signals_user_5"_s));
    }

    // One good record is enough for a success. The refused ones are reported first, in their
    // order, and do not keep the good one from being stored.
    void badAmongGood()
    {
        QVERIFY(runSeries({u"600000|19000101,5|"_s, u"600000|7月,5|"_s, u"600000|20160722,5|"_s}));
        QCOMPARE(m_lines, (QStringList{u"数据错误 19000101,5 "_s + kSource, u"数据错误 7月,5 "_s + kSource,
                                       u"新增新数据:\t600000 \t20160722,5.000 "_s, seriesSuccess(3)}));
        QCOMPARE(test::readBytes(series(u"1_600000.dat"_s)), raw(20160722, 5));
    }

    // An empty input is a failure for both kinds of import, and the string import must not leave
    // an empty file behind.
    void nothingToImport()
    {
        QVERIFY(!runSeries({}));
        QCOMPARE(m_lines, failureBlock());
        m_lines.clear();
        QVERIFY(!runStringImport(stringRecords({}), m_target, m_report));
        QCOMPARE(m_lines, failureBlock());
        QVERIFY(!QFile::exists(stringDataPath(m_target.tdxFolder)));
    }

    // The expected results are not listed but computed by sequential(), so a row needs only the
    // stored bytes and the texts. The texts must have three decimals, as they are compared with
    // the report unchanged.
    void recordsOfOneStock_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("texts");
        const QByteArray sorted = raw(20160720, 1) + raw(20160725, 2);
        QTest::newRow("no file") << QByteArray() << QStringList{u"20160722,3.000"_s, u"20160722,3.000"_s};
        // In order: a date added, its value replaced, the same again unchanged, a stored record
        // unchanged, a date added before the first and the last date replaced.
        QTest::newRow("add replace keep")
            << sorted << QStringList{u"20160722,3.000"_s, u"20160722,4.000"_s, u"20160722,4.000"_s,
                                     u"20160720,1.000"_s, u"20160718,0.000"_s, u"20160725,9.000"_s};
        QTest::newRow("all unchanged") << sorted << QStringList{u"20160725,2.000"_s, u"20160720,1.000"_s};
        // sorting an unsorted file changes it even when the record equals the stored one
        QTest::newRow("unsorted file")
            << raw(20160725, 2) + raw(20160720, 1) << QStringList{u"20160720,1.000"_s, u"20160720,1.000"_s};
        // The date 20160722 is stored twice and then imported twice, with another date in between,
        // so merging has to settle the double before the later records meet it.
        QTest::newRow("doubled dates")
            << raw(20160722, 1) + raw(20160720, 5) + raw(20160722, 2)
            << QStringList{u"20160722,7.000"_s, u"20160721,1.000"_s, u"20160722,2.000"_s};
        // Each record belongs before the ones already taken, the opposite of the simple case of
        // adding at the end.
        QTest::newRow("reverse history")
            << QByteArray() << QStringList{u"20160725,1.000"_s, u"20160724,2.000"_s, u"20160723,3.000"_s};
    }
    void recordsOfOneStock()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, texts);
        const QString path = series(u"1_600000.dat"_s);
        if (!stored.isEmpty())
            QVERIFY(test::writeBytes(path, stored));
        QStringList lines;
        for (const QString& text : texts)
            lines.append(u"600000|"_s + text + u'|');

        // Starts as the stored bytes and is moved on by sequential() in the next line, so it holds
        // the final content from there on.
        QByteArray expected = stored;
        const QStringList statuses = sequential(expected, u"600000"_s, texts);
        QVERIFY(runSeries(lines));
        QCOMPARE(m_lines, statuses + QStringList{seriesSuccess(texts.size())});
        QCOMPARE(test::readBytes(path), expected);
        // A backup is due only if there was a file and it changed. This holds for these rows
        // because none with stored records merely adds after the last one; such a change is made
        // in place and leaves no backup.
        QCOMPARE(QFile::exists(backup(u"1_600000.dat"_s)), !stored.isEmpty() && expected != stored);
        if (expected != stored && !stored.isEmpty())
            QCOMPARE(test::readBytes(backup(u"1_600000.dat"_s)), stored);
    }

    // The restore point gives back each file as it was before the batch first changed it, whether
    // that change added records in place or replaced the file, and whatever later sources did.
    void restorePointHoldsStateBeforeBatch_data()
    {
        // The first change decides how the file is written: 20160721 follows the stored 20160720
        // and is added in place, while a new value for 20160720 itself replaces the file.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QByteArray>("afterFirst");
        QTest::newRow("added to") << u"600000|20160721,2|"_s << raw(20160720, 1) + raw(20160721, 2);
        QTest::newRow("replaced") << u"600000|20160720,2|"_s << raw(20160720, 2);
    }
    void restorePointHoldsStateBeforeBatch()
    {
        QFETCH(QString, first);
        QFETCH(QByteArray, afterFirst);
        const QString path = series(u"1_600000.dat"_s);
        const QByteArray before = raw(20160720, 1);
        QVERIFY(test::writeBytes(path, before));
        // Works from what the batch left on disk in the app folder and not from the BatchState, as
        // a restore in a later session would.
        const auto restore = [this] {
            const RestorePlan plan = readRestorePlan(m_target.appFolder, m_target.tdxFolder);
            QVERIFY(applyRestorePlan(plan, m_target.appFolder).ok);
        };
        {
            BatchState batch;
            QVERIFY(runSeriesImport(seriesRecords({first, u"000001|20160721,2|"_s}), m_target, batch, m_report));
            QCOMPARE(test::readBytes(path), afterFirst);
            // A second source in the same batch changes both files again. It must not move the
            // restore point to the state between the two sources.
            QVERIFY(runSeriesImport(seriesRecords({u"600000|20160722,3|"_s, u"000001|20160722,3|"_s}), m_target,
                                    batch, m_report));
            QCOMPARE(test::readBytes(path), afterFirst + raw(20160722, 3));
        }
        restore();
        QCOMPARE(test::readBytes(path), before);
        // the file the batch created had no state before it
        QVERIFY(!QFile::exists(series(u"0_000001.dat"_s)));

        // A second batch starts from the state after the first source. Restoring must now give
        // that state and not the older one, so the new batch has to replace the restore point of
        // the one before.
        QVERIFY(test::writeBytes(path, afterFirst));
        {
            BatchState next;
            QVERIFY(runSeriesImport(seriesRecords({u"600000|20160723,4|"_s}), m_target, next, m_report));
        }
        restore();
        QCOMPARE(test::readBytes(path), afterFirst);
    }

    // Records that only follow a file's last are added to the same file in place, with no backup
    // and no staging file; any other change replaces the file whole. The bytes are the same.
    void addedInPlaceOnlyAfterTheLast_data()
    {
        // The last column tells whether the file must keep its identity; the bytes expected in the
        // third are the same whichever way they were written.
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<bool>("inPlace");
        const QByteArray two = raw(20160720, 1) + raw(20160721, 2);
        QTest::newRow("a day after") << two << QStringList{u"600000|20160722,3|"_s} << two + raw(20160722, 3) << true;
        // The later of two records for a date wins, so 20160722 ends as 5 and not 3. The additions
        // are sorted before they are written, with 20160723 after it.
        QTest::newRow("two days after, the first twice")
            << two << QStringList{u"600000|20160722,3|"_s, u"600000|20160723,4|"_s, u"600000|20160722,5|"_s}
            << two + raw(20160722, 5) + raw(20160723, 4) << true;
        QTest::newRow("an empty file") << QByteArray() << QStringList{u"600000|20160722,3|"_s} << raw(20160722, 3)
                                       << true;
        QTest::newRow("a value replaced") << two << QStringList{u"600000|20160721,3|"_s}
                                          << raw(20160720, 1) + raw(20160721, 3) << false;
        // One record before the first stored date is enough to have the whole file replaced,
        // though the other record alone could have been added at the end.
        QTest::newRow("a day between") << two << QStringList{u"600000|20160719,3|"_s, u"600000|20160722,3|"_s}
                                       << raw(20160719, 3) + two + raw(20160722, 3) << false;
        // The new date follows both stored ones, but the file has to be sorted first, which an
        // addition at the end cannot do.
        QTest::newRow("a file out of order") << raw(20160721, 2) + raw(20160720, 1)
                                             << QStringList{u"600000|20160722,3|"_s} << two + raw(20160722, 3) << false;
    }
    void addedInPlaceOnlyAfterTheLast()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, written);
        QFETCH(bool, inPlace);
        const QString path = series(u"1_600000.dat"_s);
        QVERIFY(test::writeBytes(path, stored));
        // Without room for a whole addition the import has to replace the file, so the rows that
        // expect the same file cannot hold there.
        if (inPlace && wholeAppendRoom(QFileInfo(path).path(), stored.size()) == 0)
            QSKIP("this file system gets whole files only");
        // Taken before the run. An addition in place keeps this id, while a replaced file is
        // another file under the same name and has a new one.
        const quint64 id = fileStamp(path)->id;
        QVERIFY(runSeries(lines));
        QCOMPARE(test::readBytes(path), written);
        QCOMPARE(fileStamp(path)->id == id, inPlace);
        QCOMPARE(QFile::exists(backup(u"1_600000.dat"_s)), !inPlace);
        // Looks at the folder and not just the file, so a staging file left behind would fail the
        // test as well.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files), QStringList{u"1_600000.dat"_s});
    }

    // An addition in place that did not happen, since another program changed the file after it
    // was read, leaves the file off the restore point: restore must not cut what that program wrote.
    void fileChangedBeforeItsAdditionIsLeftToIt()
    {
        const QString path = series(u"1_600000.dat"_s);
        const QByteArray two = raw(20160720, 1) + raw(20160721, 2);
        QVERIFY(test::writeBytes(path, two));
        if (wholeAppendRoom(QFileInfo(path).path(), two.size()) == 0)
            QSKIP("this file system gets whole files only");
        // the other program writes while the restore point's record goes to the disk, between
        // the read and the commit; as long as the batch would have left it
        const QByteArray theirs = raw(20160720, 7) + raw(20160721, 8) + raw(20160722, 9);
        // Stands in for another program by hooking the file operations of the import. It is
        // registered for as long as it lives, and what it does not override stays as in the base
        // class.
        class OtherWriter final : public FileOperations
        {
        public:
            OtherWriter(QString path, QByteArray bytes) : m_path(std::move(path)), m_bytes(std::move(bytes))
            {
                setFileOperations(this);
            }
            // Withdraws the hook, so that no later file operation reaches a destroyed object.
            ~OtherWriter() override { setFileOperations(nullptr); }
            Status flush(const QStringList& paths) override
            {
                // Waits for the flush of created.lst alone, the moment when the restore point is
                // recorded but the addition has not been made. Other flushes pass through
                // untouched.
                if (!m_bytes.isEmpty() && paths.size() == 1 && paths.first().endsWith(u"/created.lst"_s)) {
                    // Opening for writing cuts the file to nothing first, so its content is
                    // replaced whole. The file is closed at the end of this block, before the real
                    // flush runs.
                    QFile file(m_path);
                    if (!file.open(QIODevice::WriteOnly) || file.write(m_bytes) != m_bytes.size())
                        return fail(u"other writer"_s);
                    // Empty bytes mark the write as done, so a later flush of the same list does
                    // not repeat it.
                    m_bytes.clear();
                }
                return FileOperations::flush(paths);
            }

        private:
            QString m_path;
            QByteArray m_bytes;
        };
        {
            // The writer lives in a scope of its own, so the restore below runs with the hook
            // gone.
            OtherWriter other(path, theirs);
            // a file the batch makes keeps its restore point
            runSeries({u"600000|20160722,3|"_s, u"000001|20160722,3|"_s});
        }
        QCOMPARE(test::readBytes(path), theirs);
        // The restore must tell the two files apart: it leaves the one written by the other
        // program and removes 0_000001.dat, which the batch made.
        const RestorePlan plan = readRestorePlan(m_target.appFolder, m_target.tdxFolder);
        QVERIFY(applyRestorePlan(plan, m_target.appFolder).ok);
        QCOMPARE(test::readBytes(path), theirs);
        QVERIFY(!QFile::exists(series(u"0_000001.dat"_s)));
    }

    void doubledDatesKeepOne()
    {
        // the imported record where the import has the date, else the first of the stored two
        const QString path = series(u"1_600000.dat"_s);
        // Both dates are stored twice, but the import names only 20160722. That date ends as the
        // imported 7, and 20160720 keeps 5, its first value, not 6.
        QVERIFY(test::writeBytes(path, raw(20160722, 1) + raw(20160720, 5) + raw(20160720, 6) + raw(20160722, 2)));
        QVERIFY(runSeries({u"600000|20160722,7|"_s}));
        // One line for the one imported record: dropping the second 20160720 is not reported.
        QCOMPARE(m_lines, (QStringList{u"替换原数据:\t600000 \t20160722,7.000 "_s, seriesSuccess(1)}));
        QCOMPARE(test::readBytes(path), raw(20160720, 5) + raw(20160722, 7));
    }

    void replacedFileKeepsItsMode()
    {
#ifdef Q_OS_WIN
        QSKIP("a read-only file cannot be replaced by a rename on Windows");
#endif
        const QString path = series(u"1_600000.dat"_s);
        QVERIFY(test::writeBytes(path, raw(20160720, 1)));
        const QFile::Permissions mode = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        QVERIFY(QFile::setPermissions(path, mode));
        // Read back and not taken from the mode set above, because the system may report further
        // flags for the current user.
        const QFile::Permissions stored = QFile::permissions(path);
        QVERIFY(runSeries({u"600000|20160722,5|"_s}));
        QCOMPARE(test::readBytes(path), raw(20160720, 1) + raw(20160722, 5));
        QCOMPARE(QFile::permissions(path), stored);
    }

    void backupIsTheOldFileAndRestoreUndoesBatch()
    {
        const QString path = series(u"1_600000.dat"_s);
        const QByteArray before = raw(20160720, 1) + raw(20160721, 2);
        QVERIFY(test::writeBytes(path, before));
        const QString witness = m_dir.path() + u"/case/witness.dat"_s;
        // A second name for the old file, which keeps it reachable wherever the import moves it.
        // The paths go over as UTF-16, so that letters outside ASCII survive.
        std::filesystem::create_hard_link(std::filesystem::path(path.toStdU16String()),
                                          std::filesystem::path(witness.toStdU16String()));

        BatchState batch;
        // The first record gives 20160721 a new value, which forces a replacement and so a backup;
        // 000001 has no file yet and gets none.
        QVERIFY(runSeriesImport(seriesRecords({u"600000|20160721,9|"_s, u"000001|20160721,2|"_s}), m_target, batch, m_report));
        QVERIFY(runSeriesImport(seriesRecords({u"600000|20160722,3|"_s}), m_target, batch, m_report));
        const QString saved = backup(u"1_600000.dat"_s);
        // the backup is the old file itself, not a copy, and the new content went elsewhere
        QVERIFY(std::filesystem::equivalent(std::filesystem::path(saved.toStdU16String()),
                                            std::filesystem::path(witness.toStdU16String())));
        // The old bytes under the second name show that neither source wrote into the old file.
        QCOMPARE(test::readBytes(witness), before);
        QCOMPARE(test::readBytes(path), raw(20160720, 1) + raw(20160721, 9) + raw(20160722, 3));

        // putting the backup tree back gives every file the batch changed its state before it
        const QDir tree(m_target.appFolder + u"bak/signals/signals_user_5"_s);
        for (const QString& name : tree.entryList(QDir::Files)) {
            // QFile::copy() does not overwrite, so the current file has to go first.
            QVERIFY(QFile::remove(series(name)));
            QVERIFY(QFile::copy(tree.filePath(name), series(name)));
        }
        QCOMPARE(test::readBytes(path), before);
        QCOMPARE(tree.entryList(QDir::Files), QStringList{u"1_600000.dat"_s});
    }

    void leftoversOfKilledRunsGo()
    {
        const QString folder = m_target.tdxFolder + u"/T0002/signals/signals_user_5/"_s;
        const QString backups = m_target.appFolder + u"bak/signals/signals_user_5/"_s;
        QVERIFY(test::writeBytes(series(u"1_600000.dat"_s), raw(20160720, 1)));
        QVERIFY(QDir().mkpath(backups));
        // what a killed run leaves (a process id no system hands out), beside files it did not name
        // (the restore point of a killed run, set aside, too; the last restore point goes whole)
        const QString app = m_target.appFolder;
        const QStringList leftovers{folder + u"1_600000.dat.kvstage-4294967295-3k2j1"_s,
                                    folder + u"0_000002.dat.kvstage-4294967295-zz"_s,
                                    backups + u"1_600000.dat.kvstage-4294967295-a0"_s,
                                    app + u"bak/signals.kvstage-4294967295-b1/signals_user_5/0_000001.dat"_s};
        // Names that come close to a staging name but miss a part: no process id, no text after
        // it, a letter as the id, or a capital in the last part. Cleaning up must match the full
        // pattern and spare these.
        const QStringList others{folder + u"1_600000.dat.kvstage-"_s, folder + u"1_600000.dat.kvstage-12-"_s,
                                 folder + u"1_600000.dat.kvstage-x-a0"_s, folder + u"notes.kvstage-1-A0"_s,
                                 folder + u"readme.txt"_s, app + u"bak/readme.txt"_s};
        for (const QString& file : leftovers + others)
            QVERIFY(test::writeBytes(file, "x"));

        QVERIFY(runSeries({u"600000|20160722,5|"_s}));
        for (const QString& file : leftovers)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        // The set-aside folder itself must be gone too, not just the file inside it.
        QVERIFY(!QFileInfo::exists(app + u"bak/signals.kvstage-4294967295-b1"_s));
        for (const QString& file : others)
            QVERIFY2(QFile::exists(file), qPrintable(file));
    }

    void manyFilesKeepTheOrderOfTheLines()
    {
        // More files than threads, records of each spread over the run, some files stored before.
        QStringList lines;
        QStringList expected;
        QHash<QString, QByteArray> contents;
        for (int i = 0; i < 150; ++i) {
            const QString code = QString::number(600000 + i);
            // Every third code has a file beforehand, 50 of the 150; the others start from empty
            // content.
            if (i % 3 == 0) {
                contents[code] = raw(20160720, float(i)) + raw(20160725, 1);
                QVERIFY(test::writeBytes(series(u"1_"_s + code + u".dat"_s), contents[code]));
            }
        }
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 150; ++i) {
                // 7 and 150 share no factor, so each round meets every code once but not in the
                // order of the codes: 600000, 600007, 600014 and so on, with 600004 after 600147.
                // The round shifts the start by one.
                const QString code = QString::number(600000 + (i * 7 + round) % 150);
                // The rounds give 20160719, 20160722 and 20160725. In a stored file these fall
                // before the first date, between the two and on the last, where the value 1 is
                // unchanged and 0, 2 or 3 replace it.
                const QString text = QString::number(20160719 + round * 3) + u',' + QString::number(i % 4) + u".000"_s;
                lines.append(code + u'|' + text + u'|');
                // The model moves on in the same order as the lines, so the expected reports
                // follow the input and not the order in which files are finished.
                expected += sequential(contents[code], code, {text});
            }
        }
        QVERIFY(runSeries(lines));
        QCOMPARE(m_lines, expected + QStringList{seriesSuccess(lines.size())});
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            QCOMPARE(test::readBytes(series(u"1_"_s + it.key() + u".dat"_s)), it.value());
    }

    void unchangedFileIsNotBackedUp()
    {
        const QString path = series(u"1_600000.dat"_s);
        // 14534.5 is exact in a float, so the imported text gives the very bytes stored here.
        QVERIFY(test::writeBytes(path, raw(20160722, 14534.5f)));
        QVERIFY(runSeries({u"600000|20160722,14534.5|"_s}));
        QCOMPARE(m_lines, (QStringList{u"原数据存在:\t600000 \t20160722,14534.500 "_s, seriesSuccess(1)}));
        QVERIFY(!QFile::exists(backup(u"1_600000.dat"_s)));
    }

    void badLengthLeftAlone()
    {
        const QString path = series(u"1_600000.dat"_s);
        // 8 + 3 = 11 bytes, not a whole number of records. The import refuses the file for each
        // record meant for it and does not cut or complete it.
        const QByteArray broken = raw(20160720, 1) + "abc";
        QVERIFY(test::writeBytes(path, broken));
        QVERIFY(!runSeries({u"600000|20160722,5|"_s, u"600000|20160723,5|"_s}));
        QCOMPARE(m_lines.size(), 2 + failureBlock().size());
        for (int i = 0; i < 2; ++i)
            QVERIFY2(m_lines[i].startsWith(u"错误行:\t0 错误号:\t0 详细:\t"_s) && m_lines[i].size() > 20,
                     qPrintable(m_lines[i]));
        QCOMPARE(m_lines.mid(2), failureBlock());
        QCOMPARE(test::readBytes(path), broken);
        QVERIFY(!QFile::exists(backup(u"1_600000.dat"_s)));
    }

    void writeFailureIsReported()
    {
        // a folder where the file should be cannot be replaced by it
        QVERIFY(QDir().mkpath(series(u"1_600000.dat"_s) + u"/inside"_s));
        // A file that cannot be written costs only its own records: the other stock is stored and
        // the run is a success, whose count of 2 includes the failed line.
        QVERIFY(runSeries({u"600000|20160722,5|"_s, u"000001|20160722,5|"_s}));
        QCOMPARE(m_lines.size(), 3);
        QVERIFY2(m_lines[0].startsWith(u"错误行:\t14 错误号:\t"_s), qPrintable(m_lines[0]));
        QCOMPARE(m_lines.mid(1), (QStringList{u"新增新数据:\t000001 \t20160722,5.000 "_s, seriesSuccess(2)}));
        QCOMPARE(test::readBytes(series(u"0_000001.dat"_s)), raw(20160722, 5));
    }

    void repeatAfterFailedWriteIsNoSuccess()
    {
        // Written one by one, the repeat would have failed too: nothing was found unchanged.
        QVERIFY(QDir().mkpath(series(u"1_600001.dat"_s) + u"/inside"_s));
        // The second record equals the first, but that one never reached the disk, so both lines
        // must carry the error and the run has nothing to count as success.
        QVERIFY(!runSeries({u"600001|20160722,5|"_s, u"600001|20160722,5|"_s}));
        QCOMPARE(m_lines.size(), 2 + failureBlock().size());
        QVERIFY2(m_lines[0].startsWith(u"错误行:\t14 错误号:\t"_s), qPrintable(m_lines[0]));
        QVERIFY2(m_lines[1].startsWith(u"错误行:\t14 错误号:\t"_s), qPrintable(m_lines[1]));
        QCOMPARE(m_lines.mid(2), failureBlock());
    }

    void unmakeableFolderIsReported()
    {
        // A plain file takes the name of the folder, so the folder cannot be made. That is
        // reported once, and the record then gets its own error line as well.
        QVERIFY(test::writeBytes(m_target.tdxFolder + u"/T0002/signals/signals_user_5"_s, "a file"));
        QVERIFY(!runSeries({u"600000|20160722,5|"_s}));
        QCOMPARE(m_lines.size(), 2 + failureBlock().size());
        QVERIFY2(m_lines[0].startsWith(u"创建目录出错 "_s), qPrintable(m_lines[0]));
        // the new content could not even be written beside the file
        QVERIFY2(m_lines[1].startsWith(u"错误行:\t13 错误号:\t"_s), qPrintable(m_lines[1]));
        QCOMPARE(m_lines.mid(2), failureBlock());
    }

    void progress()
    {
        QList<QPair<qsizetype, qsizetype>> seen;
        BatchState batch;
        // The second record is bad and still counts as a step, so the count stays at 4 and the
        // steps have no gap.
        runSeriesImport(seriesRecords({u"600000|20160722,1|"_s, u"600000|x,1|"_s, u"600000|20160723,1|"_s,
                                       u"600000|20160724,1|"_s}),
                        m_target, batch, m_report, [&](qsizetype done, qsizetype count) {
                            seen.append({done, count});
                        });
        // the last step is the whole run: 100 %
        QCOMPARE(seen, (QList<QPair<qsizetype, qsizetype>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    }

    // New lines go to the top and push out an old line with the same first three fields. The other
    // lines keep their order and text, spaces included, and all lines end in CR LF afterwards.
    void stringLines_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("written");
        const QString line = u"1|600000|12|20160722涨停|3.000"_s;
        QTest::newRow("no file") << QByteArray() << QStringList{line} << toGbk(line + u"\r\n"_s);
        QTest::newRow("replaced and first")
            << toGbk(u"0|000001|12|a  b |2.000\r\n1|600000|12|旧|1.000\r\n"_s) << QStringList{line}
            << toGbk(line + u"\r\n0|000001|12|a  b |2.000\r\n"_s);
        QTest::newRow("last line of the key without line end")
            << toGbk(u"0|000001|12|a|2.000\r\n1|600000|12|旧|1.000"_s) << QStringList{line}
            << toGbk(line + u"\r\n0|000001|12|a|2.000\r\n"_s);
        // an editor on another system leaves LF alone; every other line must survive
        QTest::newRow("LF-only file")
            << toGbk(u"1|600000|12|旧|1.000\n0|000001|12|a|2.000\n1|600000|5|其他数据号|1.000\n"_s)
            << QStringList{line} << toGbk(line + u"\r\n0|000001|12|a|2.000\r\n1|600000|5|其他数据号|1.000\r\n"_s);
        QTest::newRow("mixed line ends, last unended")
            << toGbk(u"0|000001|12|a|2.000\r\n1|600000|12|旧|1.000\n0|000002|12|b|2.000"_s) << QStringList{line}
            << toGbk(line + u"\r\n0|000001|12|a|2.000\r\n0|000002|12|b|2.000\r\n"_s);
        // Each line is put at the top in turn, so the last one imported comes first in the file.
        QTest::newRow("run in reverse order")
            << toGbk(u"0|000002|12|x|0.000\r\n"_s) << QStringList{line, u"0|000001|12|b|1.000"_s}
            << toGbk(u"0|000001|12|b|1.000\r\n"_s + line + u"\r\n0|000002|12|x|0.000\r\n"_s);
    }
    void stringLines()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, written);
        // The rows use data number 12 in their lines, so the target has to name the same number in
        // place of the 5 from init().
        m_target.dataNumberText = u"12"_s;
        const QString path = stringDataPath(m_target.tdxFolder);
        if (!stored.isEmpty())
            QVERIFY(test::writeBytes(path, stored));
        QVERIFY(runStringImport(stringRecords(lines), m_target, m_report));
        QCOMPARE(test::readBytes(path), written);
        QCOMPARE(m_lines, QStringList{u"导入成功 字符串 数据号 12\t\t"_s + kSource});
    }

    void stringFileBackedUpOncePerBatch()
    {
        m_target.dataNumberText = u"12"_s;
        const QString path = stringDataPath(m_target.tdxFolder);
        const QByteArray stored = "0|000001|12|a|2.000\n";
        QVERIFY(test::writeBytes(path, stored));
        BatchState batch;
        // The shared batch state is what lets the second import know that the file is already
        // saved.
        QVERIFY(runStringImport(stringRecords({u"1|600000|12|b|1.000"_s}), m_target, m_report, &batch));
        QVERIFY(runStringImport(stringRecords({u"1|600001|12|c|1.000"_s}), m_target, m_report, &batch));
        // the state before the batch, not the one between its sources
        QCOMPARE(test::readBytes(stringDataBackupPath(m_target.appFolder)), stored);
        QCOMPARE(test::readBytes(path), QByteArray("1|600001|12|c|1.000\r\n1|600000|12|b|1.000\r\n0|000001|12|a|2.000\r\n"));
    }

    void stringLineGbkCannotHold()
    {
        m_target.dataNumberText = u"12"_s;
        // GBK has the two Chinese characters but neither of the last two. The report must name
        // both of those, the first as one character although it takes two UTF-16 units.
        const QString bad = u"1|600000|12|涨停\U0001F600\u20A9|1.000"_s;
        QVERIFY(runStringImport(stringRecords({bad, u"0|000001|12|a|2.000"_s}), m_target, m_report));
        // named, not stored as "?"
        QCOMPARE(m_lines.first(), u"数据错误 "_s + bad + u" GBK 不能表示的字符 \U0001F600\u20A9"_s);
        QCOMPARE(test::readBytes(stringDataPath(m_target.tdxFolder)), QByteArray("0|000001|12|a|2.000\r\n"));
    }

    void stringLinesTooShort()
    {
        // The line stops after the data number and holds no text. It is passed over without an
        // error line, which leaves nothing to import.
        QVERIFY(!runStringImport(stringRecords({u"1|600000|5|"_s}), m_target, m_report));
        QCOMPARE(m_lines, failureBlock());
        QVERIFY(!QFile::exists(stringDataPath(m_target.tdxFolder)));
    }

    void stringWriteFailure()
    {
        // With the folder gone there is no place for the file. The write error stands alone here,
        // without the failure lines that follow when there is nothing to import.
        QVERIFY(QDir(m_target.tdxFolder).removeRecursively());
        QVERIFY(!runStringImport(stringRecords({u"1|600000|5|a|1.000"_s}), m_target, m_report));
        QCOMPARE(m_lines.size(), 1);
        QVERIFY2(m_lines[0].startsWith(u"写入失败 "_s +
                                       QDir::toNativeSeparators(stringDataPath(m_target.tdxFolder)) + u' '),
                 qPrintable(m_lines[0]));
    }

    // As for a series file that could not be written: a line the file already held is unchanged.
    void stringWriteFailureCountsWhatWasThere()
    {
        const QString path = stringDataPath(m_target.tdxFolder);
        QVERIFY(test::writeBytes(path, "1|600000|5|a|1.000\r\n"));
        // Makes the move of the new file into place fail for as long as this object lives, so the
        // content is prepared but never arrives.
        const test::InjectedFault injected(test::FileFault::FailedMove);
        const ImportSummary summary =
            runStringImport(stringRecords({u"1|600000|5|a|1.000"_s, u"0|000001|5|b|2.000"_s}), m_target, m_report);
        QVERIFY(!summary);
        // The second line was new but did not reach the disk, so it must not be listed as added;
        // the first was there before and is counted all the same.
        QVERIFY(summary.linesAdded.isEmpty());
        QCOMPARE(summary.linesUnchanged, 1);
        QCOMPARE(test::readBytes(path), QByteArray("1|600000|5|a|1.000\r\n"));
    }

    void stringFileNotGbk()
    {
        const QString path = stringDataPath(m_target.tdxFolder);
        const QByteArray stored = "0|000001|5|\x81 |1.000\r\n"; // a lead byte without its trail byte
        QVERIFY(test::writeBytes(path, stored));
        // The new line is fine in itself; it is the stored content that stops the run, and the
        // file must keep its bytes exactly.
        QVERIFY(!runStringImport(stringRecords({u"1|600000|5|a|1.000"_s}), m_target, m_report));
        QCOMPARE(m_lines.size(), 1);
        QVERIFY(m_lines[0].startsWith(u"写入失败 "_s));
        QCOMPARE(test::readBytes(path), stored);
    }
};

// Runs without a display, since nothing here needs a window. The generated file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestImportRun)
#include "tst_importrun.moc"
