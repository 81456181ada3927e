#include "Oracles.h"
#include "Fixture.h"
#include "FileFaults.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/AppFolder.h"
#include "rules/ImportRule.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"
#include "tdx/ImportRun.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDirIterator>
#include <QTest>
#include <QTime>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

// The whole-file writes of the system, each on its own small fixture, and the batch and the
// restore that use them.
enum class Target { StringFile, Catalogue, Settings, ListFile, SeriesBatch, Batch, Restore };

const QStringList kCodes = {u"600000"_s, u"000001"_s, u"300322"_s};

QString appFolder(const test::Fixture& f)
{
    return makeAppFolder(f.program());
}

bool batchFails(const test::Fixture& f);

// Puts the old content in place, written as another program would, not by our writers; returns
// the files the operation may replace.
QStringList prepare(Target target, const test::Fixture& f)
{
    switch (target) {
    case Target::StringFile:
        test::writeBytes(stringDataPath(f.tdx()), toGbk(u"0|000001|12|旧的文字|1.000\r\n"_s));
        return {stringDataPath(f.tdx()), stringDataBackupPath(appFolder(f))};
    case Target::Catalogue:
        f.writeCatalogue({{5, 1, u"日线收盘"_s}});
        return {catalogueFilePath(f.tdx()), catalogueBackupPath(f.tdx())};
    case Target::Settings:
        test::writeBytes(f.settings(), toGbk(u"[D:\\数据\\旧.txt]\r\n数据号=日线收盘\r\n代码序号=1\r\n"_s));
        return {f.settings()};
    case Target::ListFile:
        test::writeBytes(sourceListPath(appFolder(f)), test::toGbkLines({u"【旧】http://127.0.0.1/a"_s}));
        return {sourceListPath(appFolder(f))};
    case Target::SeriesBatch: {
        QStringList files;
        for (const QString& code : kCodes) {
            const QString path = seriesFilePath(f.tdx(), 5, code);
            test::writeBytes(path, encodeSeries({SeriesRecord::make(20160721, 1.5f)}));
            files << path << backupFolder(appFolder(f), 5) + u'/' + QFileInfo(path).fileName();
        }
        return files;
    }
    case Target::Batch:
    case Target::Restore: {
        // a series source that changes one file and makes another, a string source
        f.writeCatalogue({{5, 1, u"日线收盘"_s}, {12, 0, u"龙虎榜"_s}});
        const QString series = f.writeText(u"data/series.txt"_s, u"600000|20160722|2.5\r\n000001|20160722|3\r\n"_s);
        const QString strings = f.writeText(u"data/strings.txt"_s, u"600000|机构买入|7\r\n"_s);
        f.writeRule(series, u"日线收盘"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        f.writeRule(strings, u"龙虎榜"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        f.writeSourceList({series, strings});
        const QStringList files{seriesFilePath(f.tdx(), 5, u"600000"_s), seriesFilePath(f.tdx(), 5, u"000001"_s),
                                stringDataPath(f.tdx())};
        test::writeBytes(files[0], encodeSeries({SeriesRecord::make(20160721, 1.5f)}));
        test::writeBytes(files[2], toGbk(u"0|000001|12|旧的文字|1.000\r\n"_s));
        // what restore undoes
        if (target == Target::Restore && batchFails(f))
            qWarning("the batch to restore failed");
        return files;
    }
    }
    return {};
}

// The files a batch's lines say it could not back up: it writes them all the same.
QStringList notBackedUp;

// The batch of Target::Batch, every source ticked; whether it reported a failure.
bool batchFails(const test::Fixture& f)
{
    test::ScriptedPrompter prompter;
    Workbench bench(f.program(), prompter);
    bench.startUp(f.tdx());
    for (qsizetype i = 0; i < bench.sources().entries().size(); ++i)
        bench.sources().setTicked(i, true);
    // the window tells a list it cannot read in a message box, and shows it empty
    const bool failed = !test::batchImport(bench).ok() || !prompter.messages.filter(u"读取出错 "_s).isEmpty();
    notBackedUp.clear();
    for (const QString& line : bench.taskLog().filter(u"备份文件出错 "_s))
        notBackedUp.append(QDir::fromNativeSeparators(line.sliced(line.indexOf(u' ') + 1)));
    return failed;
}

// Restore as the window's button runs it, answered yes; whether it did not undo the batch whole.
bool restoreFails(const test::Fixture& f)
{
    test::ScriptedPrompter prompter;
    prompter.defaultAnswer = true;
    Workbench bench(f.program(), prompter);
    bench.startUp(f.tdx());
    return bench.hasRestorePoint() && !bench.restoreLastImport();
}

bool isFailureMessage(const QString& message)
{
    return message.startsWith(u"写入失败 "_s) || message.startsWith(u"读取出错 "_s);
}

// Runs the operation; true when it reported a failure.
bool runReportsFailure(Target target, const test::Fixture& f)
{
    TaskLog lines;
    const TaskSink report = [&lines](TaskBlock&& more) { lines.append(more); };
    const auto anyFailureLine = [&lines] { return lines.count(TaskKind::Failed) > 0; };
    BatchState batch;
    ImportTarget into{f.tdx(), appFolder(f), 12, u"12"_s, u"D:\\数据\\每日.txt"_s};
    switch (target) {
    case Target::StringFile: {
        const bool ok = !!runStringImport(stringRecords({u"1|600000|12|新的文字|2.000"_s}), into, report, &batch);
        return !ok || anyFailureLine();
    }
    case Target::Catalogue: {
        CreateRequest request;
        request.tdxFolder = f.tdx();
        request.appFolder = appFolder(f);
        request.name = u"龙虎榜"_s;
        request.listed = {{5, 1, u"日线收盘"_s}}; // as the window or the command line listed it
        request.now = QTime(9, 30);
        const Result<int, CreateFailure> created = createDataNumber(request);
        return !created && created.errorKind() == CreateFailure::Failed && !created.error().isEmpty();
    }
    case Target::Settings: {
        ImportRule rule = test::makeRule(u"1"_s, u"2"_s, {}, u"3"_s);
        rule.source = u"D:\\数据\\新的来源.txt"_s;
        rule.dataName = u"日线收盘"_s;
        const Status saved = saveRuleToSettings(f.settings(), f.tdx(), rule);
        return !saved && isFailureMessage(saved.error());
    }
    case Target::ListFile: {
        const Result<QStringList> saved = updateSourceList(
            appFolder(f), [](const QStringList& now) { return QStringList{u"【新】http://127.0.0.1/b"_s} + now; });
        return !saved && isFailureMessage(saved.error());
    }
    case Target::SeriesBatch: {
        into.dataNumber = 5;
        into.dataNumberText = u"5"_s;
        QStringList records;
        for (const QString& code : kCodes)
            records << code + u"|20160722,2.5|"_s;
        runSeriesImport(seriesRecords(records), into, batch, report);
        return anyFailureLine();
    }
    case Target::Batch:
        return batchFails(f);
    case Target::Restore:
        return restoreFails(f);
    }
    return false;
}

QString relative(const test::Fixture& f, const QString& path)
{
    return QDir(f.root()).relativeFilePath(path);
}

// The files by their place in the fixture; the fixture's own path, which settings hold, left out.
QHash<QString, QByteArray> contents(const test::Fixture& f, const QStringList& files)
{
    QHash<QString, QByteArray> bytes;
    for (const QString& path : files) {
        QByteArray content = QFileInfo::exists(path) ? test::readBytes(path) : QByteArray();
        if (!content.isNull())
            content.replace(toGbk(f.root()), "ROOT");
        bytes.insert(relative(f, path), content);
    }
    return bytes;
}

// Staging files that a failed write left behind.
QStringList leftovers(const test::Fixture& f)
{
    QStringList found;
    QDirIterator it(f.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(u".kvstage-"_s))
            found << path;
    }
    return found;
}

void addTargetRows()
{
    QTest::addColumn<Target>("target");
    QTest::newRow("string file") << Target::StringFile;
    QTest::newRow("catalogue") << Target::Catalogue;
    QTest::newRow("settings file") << Target::Settings;
    QTest::newRow("list file") << Target::ListFile;
    QTest::newRow("series batch") << Target::SeriesBatch;
}

} // namespace

class TestWriteFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
#ifdef Q_OS_UNIX
        // a write past the size limit must fail with EFBIG, not end the process
        std::signal(SIGXFSZ, SIG_IGN);
#endif
    }

    // The operating system refuses the bytes as a full disk does, while they are being
    // flushed: the old file must stay and the failure be told.
    void refusedWriteKeepsOldFile_data() { addTargetRows(); }
    void refusedWriteKeepsOldFile()
    {
#ifdef Q_OS_UNIX
        QFETCH(Target, target);
        test::Fixture f;
        const QStringList files = prepare(target, f);
        const QHash<QString, QByteArray> before = contents(f, files);
        qsizetype largest = 0;
        for (const QByteArray& bytes : before)
            largest = qMax(largest, bytes.size());

        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit limited = saved;
        // the old files fit, every new content is longer than the longest of them
        limited.rlim_cur = rlim_t(largest);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        const bool reported = runReportsFailure(target, f);
        QVERIFY(setrlimit(RLIMIT_FSIZE, &saved) == 0);

        QVERIFY(reported);
        const QHash<QString, QByteArray> after = contents(f, files);
        for (const QString& path : files) {
            const QString name = relative(f, path);
            // a backup may be written whole; nothing that stood before may change
            if (!before.value(name).isNull())
                QCOMPARE(after.value(name), before.value(name));
        }
        QCOMPARE(leftovers(f), QStringList());
#else
        QSKIP("file size limits are a POSIX feature");
#endif
    }

    // Every read, write, flush and move of each operation fails in turn: each file is then old or
    // new, and the failure is told. A file read in part is never written back with that part.
    void everyFileOldOrNew_data()
    {
        QTest::addColumn<Target>("target");
        QTest::addColumn<test::FileFault>("fault");
        const QList<std::pair<const char*, Target>> targets = {
            {"string file", Target::StringFile}, {"catalogue", Target::Catalogue}, {"settings file", Target::Settings},
            {"list file", Target::ListFile},     {"series batch", Target::SeriesBatch},
            {"batch", Target::Batch},            {"restore", Target::Restore}};
        const QList<std::pair<const char*, test::FileFault>> faults = {
            {"short write", test::FileFault::ShortWrite}, {"full disk", test::FileFault::DiskFull},
            {"failed flush", test::FileFault::FailedFlush}, {"failed rename", test::FileFault::FailedMove},
            {"read error", test::FileFault::FailedRead},    {"file cut short", test::FileFault::ShortRead}};
        for (const auto& [targetName, target] : targets) {
            for (const auto& [faultName, fault] : faults) {
                // the list file is written whole from the entries at hand
                const bool reads = fault == test::FileFault::FailedRead || fault == test::FileFault::ShortRead;
                if (!reads || target != Target::ListFile)
                    QTest::addRow("%s, %s", targetName, faultName) << target << fault;
            }
        }
    }
    void everyFileOldOrNew()
    {
        QFETCH(Target, target);
        QFETCH(test::FileFault, fault);

        test::Fixture clean;
        const QStringList cleanFiles = prepare(target, clean);
        QVERIFY(!runReportsFailure(target, clean));
        const QHash<QString, QByteArray> wanted = contents(clean, cleanFiles);

        int struck = 0;
        for (int nth = 1;; ++nth) {
            test::Fixture f;
            const QStringList files = prepare(target, f);
            const QHash<QString, QByteArray> before = contents(f, files);
            bool reported = false;
            bool didStrike = false;
            {
                const test::InjectedFault injected(fault, nth);
                reported = runReportsFailure(target, f);
                didStrike = injected.struck();
            }
            if (!didStrike) {
                // past the last operation: the run went through untouched
                QVERIFY(!reported);
                QCOMPARE(contents(f, files), wanted);
                break;
            }
            ++struck;
            const QHash<QString, QByteArray> after = contents(f, files);
            // a failure that changed nothing of what is done (a check read back after a write)
            // need not be told
            QVERIFY2(reported || after == wanted, qPrintable(u"operation %1 failed unreported"_s.arg(nth)));
            for (const QString& name : after.keys()) {
                QVERIFY2(after.value(name) == before.value(name) || after.value(name) == wanted.value(name),
                         qPrintable(u"%1 after a fault at operation %2"_s.arg(name).arg(nth)));
            }
            QCOMPARE(leftovers(f), QStringList());
            // whatever a batch changed, restore undoes: no change goes unrecorded
            if (target == Target::Batch || target == Target::Restore) {
                QVERIFY2(!restoreFails(f), qPrintable(u"restore after a fault at operation %1"_s.arg(nth)));
                const QHash<QString, QByteArray> undone = target == Target::Batch ? before : wanted;
                const QHash<QString, QByteArray> restored = contents(f, files);
                for (const QString& path : files) {
                    // a file whose backup failed, which its line says, is written as the batch wrote it
                    const QString name = relative(f, path);
                    const bool toldUnsaved = target == Target::Batch && notBackedUp.contains(path);
                    QVERIFY2(restored.value(name) == undone.value(name) ||
                                 (toldUnsaved && restored.value(name) == wanted.value(name)),
                             qPrintable(u"%1 restored after a fault at operation %2"_s.arg(name).arg(nth)));
                }
            }
        }
        QVERIFY(struck > 0);
    }

    // A run killed while it wrote left its staging file beside the target: the first write of a
    // run into that folder removes it, and nothing that only looks like one.
    void killedRunsStagingFilesAreSwept_data() { addTargetRows(); }
    void killedRunsStagingFilesAreSwept()
    {
        QFETCH(Target, target);
        test::Fixture f;
        const QString written = prepare(target, f).first();
        // the process id of no running process
        const QString leftover = written + u".kvstage-99999999-k1ll3d"_s;
        const QStringList foreign{written + u".kvstage-mine"_s, written + u".bak"_s};
        for (const QString& path : QStringList{leftover} + foreign)
            QVERIFY(test::writeBytes(path, "x"));
        QVERIFY(!runReportsFailure(target, f));
        QVERIFY(!QFile::exists(leftover));
        for (const QString& path : foreign)
            QVERIFY2(QFile::exists(path), qPrintable(path));
    }

    // A file the operation rewrites from what it read cannot be read: nothing is written, and
    // the failure is told. Written from a failed read, it would lose what it held.
    void failedReadWritesNothing_data()
    {
        QTest::addColumn<Target>("target");
        QTest::newRow("catalogue") << Target::Catalogue;
        QTest::newRow("settings file") << Target::Settings;
        QTest::newRow("list file") << Target::ListFile;
    }
    void failedReadWritesNothing()
    {
        QFETCH(Target, target);
        test::Fixture f;
        const QStringList files = prepare(target, f);
        const QHash<QString, QByteArray> before = contents(f, files);
        bool reported = false;
        {
            test::InjectedFault failing(test::FileFault::FailedRead, 1, files.first());
            failing.repeating();
            reported = runReportsFailure(target, f);
        }
        QVERIFY(reported);
        QCOMPARE(contents(f, files), before);
        QCOMPARE(leftovers(f), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWriteFaults)
#include "tst_writefaults.moc"
