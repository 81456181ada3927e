#include "FakeTdxWindows.h"
#include "FileFaults.h"
#include "Fixture.h"
#include "HttpTestServer.h"
#include "ImportJob.h"
#include "TestSupport.h"
#include "app/Durability.h"
#include "app/Gbk.h"
#include "net/Http.h"
#include "tdx/DataCatalogue.h"
#include "tdx/FolderLock.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// The process id of a process that has ended, so that no process holds it now.
qint64 goneProcessId()
{
    // this test program itself, which only lists its test functions: there on every system
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), {u"-functions"_s});
    if (!process.waitForStarted())
        return 0;
    const qint64 pid = process.processId();
    process.waitForFinished();
    return pid;
}

// The host name as a lock file names it: Qt takes it from COMPUTERNAME on Windows, in capitals.
QString lockHostName()
{
    QTemporaryDir folder;
    QLockFile probe(folder.filePath(u"probe.lock"_s));
    if (!probe.tryLock(0))
        return {};
    qint64 pid = 0;
    QString host;
    QString program;
    probe.getLockInfo(&pid, &host, &program);
    return host;
}

// Every file below a folder, by its path there, with the fixture's root in its bytes named alike.
QMap<QString, QByteArray> filesBelow(const QString& folder, const QString& root)
{
    QMap<QString, QByteArray> files = korvesta::test::filesBelow(folder);
    for (QByteArray& bytes : files)
        bytes.replace(root.toUtf8(), "<root>");
    return files;
}

// What a batch told and left, with the fixture's root named alike and the elapsed time left out.
struct BatchOutcome
{
    QStringList lines;
    QStringList results;
    QMap<QString, QByteArray> tdxFiles;
    QMap<QString, QByteArray> backupFiles;
    QList<qint64> done; // the first source's progress, and the total it gave
    qint64 total = 0;
};

// Changes a file while it is read, once its first 200 bytes are in (past what a look at its
// first rows reads): rewritten in place, or another file moved into its place.
class ChangedWhileRead final : public FileOperations
{
public:
    ChangedWhileRead(QString path, bool inPlace) : m_path(std::move(path)), m_inPlace(inPlace)
    {
        setFileOperations(this);
    }
    ~ChangedWhileRead() override { setFileOperations(nullptr); }
    bool changed() const { return m_changed && (m_inPlace || m_replaced); }

    Result<qint64> read(QFileDevice& file, const QString& path, char* data, qint64 maxSize) override
    {
        const Result<qint64> got = FileOperations::read(file, path, data, std::min<qint64>(maxSize, 16));
        if (path == m_path && file.pos() >= 200 && !std::exchange(m_changed, true)) {
            QByteArray bytes = korvesta::test::readBytes(path);
            bytes.replace("|1\r\n", "|9\r\n");
            if (m_inPlace) {
                QFile same(path);
                if (same.open(QIODevice::ReadWrite))
                    same.write(bytes);
            } else {
                // as an editor saves: a new file moved over the old, which stays open here
                const QString other = path + u".new"_s;
                korvesta::test::writeBytes(other, bytes);
                m_replaced = !!moveFileOver(other, path);
            }
        }
        return got;
    }

private:
    QString m_path;
    bool m_inPlace;
    bool m_changed = false;
    bool m_replaced = false;
};

} // namespace

// The batch as a job: what it is given, what it reports and what it leaves written, without a
// Workbench.
class TestImportJob : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void resultCountsEachSource();
    void linesCarryTheKindOfWhatHappened();
    void warningsFailNothingByThemselves();
    void dataNameNotOnceInCatalogue_data();
    void dataNameNotOnceInCatalogue();
    void refusedRuleIsToldOnce_data();
    void refusedRuleIsToldOnce();
    void cancelStopsBetweenSources();
    void cancelEndsFetchWait();
    void addressPasswordIsNeverTold();
    void progressReachesWhole();
    void progressComesPerThousandth();
    void linesOfASourceComeBeforeTheNextStarts();
    void piecesGiveTheSameBatch_data();
    void piecesGiveTheSameBatch();
    void cancelWhileReadingInPieces();
    void sourceNotReadWholeWritesNothing_data();
    void sourceNotReadWholeWritesNothing();
    void pipeAsSourceIsRefusedAtOnce();
    void secondRunWaitsThenFails();
    void lockOfGoneProcessIsTakenOver();
    void createDataNumbersAtOnceKeepsEveryEntry();

private:
    JobSource seriesSource(const QString& text, const QString& dataName = u"序列七"_s) const;
    JobSource stringSource(const QString& text, const QString& dataName = u"字符串五"_s) const;
    ImportJobParams params(const QList<JobSource>& sources) const;
    QString seriesPath(const QString& code) const
    {
        return m_fixture->signalsDir() + u"/signals_user_7/"_s + code + u".dat"_s;
    }

    std::unique_ptr<Fixture> m_fixture;
    QList<DataNumber> m_catalogue;
    int m_sourceCount = 0;
};

void TestImportJob::init()
{
    m_fixture = std::make_unique<Fixture>();
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    m_catalogue = {{7, 1, u"序列七"_s}, {5, 0, u"字符串五"_s}};
    m_sourceCount = 0;
}

JobSource TestImportJob::seriesSource(const QString& text, const QString& dataName) const
{
    JobSource source;
    source.entry = m_fixture->writeText(u"data/%1.txt"_s.arg(m_sourceCount), text);
    source.ticked = true;
    source.rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
    source.rule.dataName = dataName;
    const_cast<TestImportJob*>(this)->m_sourceCount++;
    return source;
}

JobSource TestImportJob::stringSource(const QString& text, const QString& dataName) const
{
    JobSource source = seriesSource(text, dataName);
    source.rule = makeRule(u"0"_s, QString(), u"1"_s, u"2"_s);
    source.rule.dataName = dataName;
    return source;
}

ImportJobParams TestImportJob::params(const QList<JobSource>& sources) const
{
    ImportJobParams params;
    params.sources = sources;
    params.tdxFolder = m_fixture->tdx();
    params.appFolder = makeAppFolder(m_fixture->program());
    params.environment.settingsPath = m_fixture->settings();
    params.environment.clock = [] { return QDateTime(QDate(2017, 1, 5), QTime(10, 0)); };
    params.environment.fetch = [](const QString&, int, const HttpHeaders&, const CancelFlag*) -> Result<QString> {
        return QString();
    };
    params.lockWaitMs = 200;
    return params;
}

void TestImportJob::resultCountsEachSource()
{
    QVERIFY(writeBytes(seriesPath(u"1_600000"_s), seriesRecordBytes(20160721, 1.0f) + seriesRecordBytes(20160722, 2.0f)));
    const JobSource series = seriesSource(u"600000|20160721|1\r\n600000|20160722|5\r\n600000|20160723|6\r\n"
                                          u"600000|20161399|6\r\n000001|20160722|1e39\r\n"_s);
    const JobSource strings = stringSource(u"600000|机构买入|7\r\n000001|卖出|1.5\r\n"_s);
    ImportJob job(params({series, strings}));
    QSignalSpy finished(&job, &ImportJob::finished);
    const ImportJobResult result = job.run();

    QCOMPARE(result.sources.size(), 2);
    const SourceResult& first = result.sources.at(0);
    QCOMPARE(first.entry, series.entry);
    QCOMPARE(first.state, SourceResult::State::Imported);
    QCOMPARE(first.added(), 1);
    QCOMPARE(first.replaced(), 1);
    QCOMPARE(first.unchanged(), 1);
    QCOMPARE(first.rejected(), 2); // a day that is no calendar day, a value past a float
    QCOMPARE(first.import.filesWritten, QStringList{seriesPath(u"1_600000"_s)});
    const SourceResult& second = result.sources.at(1);
    QCOMPARE(second.state, SourceResult::State::Imported);
    QCOMPARE(second.added(), 2);
    QCOMPARE(second.rejected(), 0);
    QCOMPARE(second.import.filesWritten, QStringList{m_fixture->signalsDir() + u"/extern_user.txt"_s});
    QVERIFY(second.failures().isEmpty());
    QCOMPARE(result.counted, 2);
    // refused rows make the batch not ok, though every source was written
    QVERIFY(!result.ok());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().value<ImportJobResult>().sources.size(), 2);
}

void TestImportJob::linesCarryTheKindOfWhatHappened()
{
    QVERIFY(writeBytes(seriesPath(u"1_600000"_s), seriesRecordBytes(20160721, 1.0f) + seriesRecordBytes(20160722, 2.0f)));
    const JobSource series =
        seriesSource(u"600000|20160721|1\r\n600000|20160722|-0.5\r\n000001|20160723|6\r\n600000|20161399|6\r\n"_s);
    JobSource gone = seriesSource(QString());
    QVERIFY(QFile::remove(gone.entry));
    const JobSource unnamed = stringSource(u"600000|机构买入|7\r\n"_s, u"龙虎榜"_s);
    JobSource refused = seriesSource(u"600000|20160721|1\r\n"_s);
    refused.rule.listSeparator.clear();
    TaskLog log;
    ImportJob job(params({series, gone, unnamed, refused}));
    connect(&job, &ImportJob::taskLines, this, [&log](const TaskBlock& lines) { log.append(lines); });
    const ImportJobResult result = job.run();

    const auto advice = [&](const QString& entry) {
        return QList<std::pair<TaskKind, QString>>{
            {TaskKind::Failed, u"导入失败 "_s + entry},
            {TaskKind::Note, u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s},
            {TaskKind::Note, u"如存有数据，请点击保存规则"_s},
            {TaskKind::Note, u"如存无数据，请重新设置分割符"_s}};
    };
    // the day that is no calendar day is refused as the rows are read, before anything is written
    QList<std::pair<TaskKind, QString>> expected{
        {TaskKind::Rejected, u"数据错误 600000 20161399 "_s + series.entry},
        {TaskKind::Unchanged, u"原数据存在:\t600000 \t20160721,1.000 "_s},
        {TaskKind::Replaced, u"替换原数据:\t600000 \t20160722,-0.500 "_s},
        {TaskKind::Added, u"新增新数据:\t000001 \t20160723,6.000 "_s},
        {TaskKind::Note, u"导入成功 序  列 数据号 7\t3 \t"_s + series.entry},
        {TaskKind::Failed, u"文件不存在 "_s + gone.entry}};
    expected += advice(unnamed.entry);
    expected.append({TaskKind::Failed, u"数据号文件中没有数据名 龙虎榜"_s});
    expected += advice(refused.entry);
    QCOMPARE(log.size(), expected.size() + 1);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(log.line(i), expected.at(i).second);
        QCOMPARE(log.kind(i), expected.at(i).first);
    }
    QVERIFY(log.line(expected.size()).startsWith(u"所有文件导入完成（3 个失败），共计对 4 个文件执行导入"_s));
    QCOMPARE(log.kind(expected.size()), TaskKind::Note);

    // Every line is counted once, by the source it is about or by the batch.
    QCOMPARE(result.sources.size(), 4);
    for (int kind = 0; kind < kTaskKinds; ++kind) {
        qsizetype counted = result.lines.count(TaskKind(kind));
        for (const SourceResult& source : result.sources)
            counted += source.lines.count(TaskKind(kind));
        QCOMPARE(counted, log.count(TaskKind(kind)));
    }
    const SourceResult& first = result.sources.at(0);
    QCOMPARE((QList<qsizetype>{first.added(), first.replaced(), first.unchanged(), first.rejected()}),
             (QList<qsizetype>{1, 1, 1, 1}));
    QVERIFY(first.failures().isEmpty());
    QCOMPARE(result.sources.at(1).state, SourceResult::State::Missing);
    QCOMPARE(result.sources.at(1).failures(), QStringList{u"文件不存在 "_s + gone.entry});
    QCOMPARE(result.sources.at(2).failures(),
             (QStringList{u"导入失败 "_s + unnamed.entry, u"数据号文件中没有数据名 龙虎榜"_s}));
    QCOMPARE(result.sources.at(3).failures(), QStringList{u"导入失败 "_s + refused.entry});
    QCOMPARE(result.lines.failures(), QStringList());
    QVERIFY(!result.ok());
}

// A warning is a line of its own kind, counted on its source: --quiet keeps it, and it neither
// fails the source nor is told among its failures.
void TestImportJob::warningsFailNothingByThemselves()
{
    JobSource oddEncoding = seriesSource(u"600000|20160721|1\r\n"_s);
    oddEncoding.rule.fileEncoding = u"latin1"_s;
    JobSource badHeaders;
    badHeaders.entry = u"【网页】http://127.0.0.1:9/q"_s;
    badHeaders.ticked = true;
    badHeaders.rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
    badHeaders.rule.dataName = u"序列七"_s;
    badHeaders.rule.requestHeaders = u"Cookie"_s; // no colon
    ImportJobParams batch = params({oddEncoding, badHeaders});
    int fetches = 0;
    batch.environment.fetch = [&fetches](const QString&, int, const HttpHeaders&, const CancelFlag*) -> Result<QString> {
        ++fetches;
        return u"600000|20160722|2\r\n"_s;
    };
    TaskLog log;
    ImportJob job(batch);
    connect(&job, &ImportJob::taskLines, this, [&log](const TaskBlock& lines) { log.append(lines); });
    const ImportJobResult result = job.run();

    QList<TaskKind> kinds;
    for (qsizetype i = 0; i < log.size(); ++i)
        kinds << log.kind(i);
    QCOMPARE(kinds, (QList<TaskKind>{TaskKind::Warning, TaskKind::Added, TaskKind::Note, TaskKind::Warning,
                                     TaskKind::Failed, TaskKind::Note, TaskKind::Note, TaskKind::Note, TaskKind::Note}));
    QVERIFY2(log.line(0).contains(u"latin1"_s) && log.line(0).endsWith(oddEncoding.entry), qPrintable(log.line(0)));
    QVERIFY2(log.line(3).endsWith(badHeaders.entry), qPrintable(log.line(3)));
    QCOMPARE(fetches, 0); // headers that cannot be sent are not sent

    const SourceResult& read = result.sources.at(0);
    QCOMPARE(read.state, SourceResult::State::Imported);
    QCOMPARE(read.lines.count(TaskKind::Warning), 1);
    QCOMPARE(read.added(), 1);
    QVERIFY(!read.failed());
    const SourceResult& refused = result.sources.at(1);
    QCOMPARE(refused.lines.count(TaskKind::Warning), 1);
    QCOMPARE(refused.failures(), QStringList{u"导入失败 "_s + badHeaders.entry});
    QCOMPARE(result.failedSources(), 1);
}

void TestImportJob::dataNameNotOnceInCatalogue_data()
{
    QTest::addColumn<QString>("dataName");
    QTest::addColumn<int>("addedNumber"); // a further catalogue entry of that name; -1: none
    QTest::addColumn<QString>("line");
    QTest::newRow("missing") << u"龙虎榜"_s << -1 << u"数据号文件中没有数据名 龙虎榜"_s;
    QTest::newRow("twice") << u"字符串五"_s << 9 << u"数据号文件中有多个数据名 字符串五"_s;
    QTest::newRow("number 0") << u"零号"_s << 0 << u"数据号文件中数据名 零号 的数据号 0 无效"_s;
}

void TestImportJob::dataNameNotOnceInCatalogue()
{
    QFETCH(QString, dataName);
    QFETCH(int, addedNumber);
    QFETCH(QString, line);
    if (addedNumber >= 0)
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}, {addedNumber, 0, dataName}});
    // The source before it selected a series number; the refused one must not write there.
    const JobSource series = seriesSource(u"600000|20160721|1\r\n"_s);
    const JobSource strings = stringSource(u"600000|机构买入|7\r\n"_s, dataName);
    QStringList lines;
    ImportJob job(params({series, strings}));
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& batch) { lines += batch.lines(); });
    const ImportJobResult result = job.run();

    const SourceResult& refused = result.sources.at(1);
    QCOMPARE(refused.state, SourceResult::State::Failed);
    QVERIFY(refused.import.filesWritten.isEmpty());
    QVERIFY2(refused.failures().contains(line), qPrintable(refused.failures().join(u'\n')));
    const qsizetype block = lines.indexOf(u"导入失败 "_s + strings.entry);
    QVERIFY(block > 0);
    QCOMPARE(lines.at(block + 4), line);
    QCOMPARE(readBytes(seriesPath(u"1_600000"_s)), seriesRecordBytes(20160721, 1.0f));
    QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/extern_user.txt"_s));
    QVERIFY(!result.ok());
}

void TestImportJob::refusedRuleIsToldOnce_data()
{
    QTest::addColumn<bool>("series");
    QTest::newRow("series") << true;
    QTest::newRow("string") << false;
}

// A rule the check refuses is said once, with the hints of a source that gave nothing, and
// nothing is written for it.
void TestImportJob::refusedRuleIsToldOnce()
{
    QFETCH(bool, series);
    const QString text = series ? u"600000|20160721|1\r\n"_s : u"600000|机构买入|7\r\n"_s;
    JobSource refused = series ? seriesSource(text) : stringSource(text);
    refused.rule.dataSeparator.clear();
    QStringList lines;
    QStringList informed;
    ImportJob job(params({refused}));
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& batch) { lines += batch.lines(); });
    connect(&job, &ImportJob::informed, this, [&informed](const QString& message) { informed += message; });
    const ImportJobResult result = job.run();

    QCOMPARE(informed, QStringList{u"请设置数据分隔符"_s});
    QCOMPARE(lines.first(4), (QStringList{u"导入失败 "_s + refused.entry,
                                          u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s,
                                          u"如存有数据，请点击保存规则"_s, u"如存无数据，请重新设置分割符"_s}));
    QCOMPARE(lines.count(u"导入失败 "_s + refused.entry), 1);
    QCOMPARE(result.sources.at(0).state, SourceResult::State::Failed);
    QCOMPARE(result.sources.at(0).failures(), QStringList{u"导入失败 "_s + refused.entry});
    QVERIFY(filesBelow(m_fixture->signalsDir()).keys().filter(u"signals_user_"_s).isEmpty());
    QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/extern_user.txt"_s));
}

void TestImportJob::cancelStopsBetweenSources()
{
    const JobSource first = seriesSource(u"600000|20160721|1\r\n"_s);
    const JobSource second = stringSource(u"600000|机构买入|7\r\n"_s);
    const JobSource third = seriesSource(u"000001|20160721|1\r\n"_s);
    ImportJob job(params({first, second, third}));
    QStringList lines;
    // A user stopping the batch while the first source is written.
    connect(&job, &ImportJob::sourceWritten, this, [&job](int source) {
        if (source == 0)
            job.cancel();
    });
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& batch) { lines += batch.lines(); });
    const ImportJobResult result = job.run();

    QVERIFY(result.cancelled);
    QVERIFY(!result.ok());
    QCOMPARE(result.sources.size(), 1);
    QCOMPARE(result.sources.first().state, SourceResult::State::Imported);
    QVERIFY(QFile::exists(seriesPath(u"1_600000"_s))); // what was committed stays
    QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/extern_user.txt"_s));
    QVERIFY(!QFile::exists(seriesPath(u"0_000001"_s)));
    QCOMPARE(lines.last(), u"导入已取消：已完成的文件保留，其余 2 个文件未导入"_s);
}

void TestImportJob::cancelEndsFetchWait()
{
    JobSource web;
    web.entry = u"【网页】http://127.0.0.1:9/q"_s;
    web.ticked = true;
    web.rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
    web.rule.dataName = u"序列七"_s;
    ImportJobParams batch = params({web, seriesSource(u"600000|20160721|1\r\n"_s)});
    ImportJob* running = nullptr;
    bool sawCancel = false;
    batch.environment.fetch = [&](const QString&, int, const HttpHeaders&, const CancelFlag* cancel) -> Result<QString> {
        // the user stops the batch while the page is awaited
        running->cancel();
        sawCancel = cancel && cancel->load();
        return fail(u"网页读取出错 cancelled"_s);
    };
    ImportJob job(batch);
    running = &job;
    QStringList lines;
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& more) { lines += more.lines(); });
    const ImportJobResult result = job.run();

    QVERIFY(sawCancel);
    QVERIFY(result.cancelled);
    QCOMPARE(result.sources.size(), 1);
    QCOMPARE(result.sources.first().state, SourceResult::State::Cancelled);
    // neither the fetch failure nor the separator advice: the batch says it was cancelled
    QCOMPARE(lines, QStringList{u"导入已取消：已完成的文件保留，其余 2 个文件未导入"_s});
    QVERIFY(!QFile::exists(seriesPath(u"1_600000"_s)));
}

// The password of a source's address goes to its host and nowhere else: not into the lines or
// failures of the batch, whatever the line that names the source.
void TestImportJob::addressPasswordIsNeverTold()
{
    HttpTestServer server;
    server.addPage(u"/rows"_s, "no rows here");
    const auto webSource = [&](const QString& path) {
        JobSource web;
        web.entry = u"【网页】"_s + server.url(path).replace(u"://"_s, u"://kim:secret@"_s);
        web.ticked = true;
        web.rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
        web.rule.dataName = u"序列七"_s;
        return web;
    };
    // a page that is not there, and one the rule finds no rows in
    ImportJobParams batch = params({webSource(u"/gone"_s), webSource(u"/rows"_s)});
    // as the window and the command line fetch
    batch.environment.fetch = [](const QString& address, int limitMs, const HttpHeaders& headers,
                                 const CancelFlag* cancel) -> Result<QString> {
        const HttpResult result = httpFetch(address, headers, limitMs, kHttpMaxBody, cancel);
        if (!result.ok)
            return fail(fetchFailureLine(address, result));
        return decodeBody(result.body, result.contentType);
    };
    ImportJob job(batch);
    TaskLog log;
    connect(&job, &ImportJob::taskLines, this, [&log](const TaskBlock& lines) { log.append(lines); });
    const ImportJobResult result = job.run();

    QVERIFY(server.heads().value(1).contains("Authorization: Basic " + QByteArray("kim:secret").toBase64()));
    QCOMPARE(result.sources.size(), 2);
    QCOMPARE(result.sources.first().entry, batch.sources.first().entry); // the key of its rule, as listed
    const QString shown = u"http://kim:***@127.0.0.1:%1/"_s.arg(server.port());
    QCOMPARE(result.sources.at(0).failures(),
             QStringList{u"网页读取失败 "_s + shown + u"gone 服务器没有给出数据 HTTP 404"_s});
    QCOMPARE(result.sources.at(1).failures(), QStringList{u"导入失败 【网页】"_s + shown + u"rows"_s});
    QStringList told = log.lines();
    for (const TaskBlock& block : log.blocks()) {
        for (const QByteArray& piece : block.utf8(TaskKinds::all(), {}, "\n"))
            told += QString::fromUtf8(piece);
    }
    for (const SourceResult& source : result.sources)
        told += source.failures() + source.allWarnings();
    for (const QString& text : std::as_const(told))
        QVERIFY2(!text.contains(u"secret"_s), qPrintable(text));
}

void TestImportJob::linesOfASourceComeBeforeTheNextStarts()
{
    JobSource web;
    web.entry = u"【网页】http://127.0.0.1:9/q"_s;
    web.ticked = true;
    web.rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
    web.rule.dataName = u"序列七"_s;
    ImportJobParams batch = params({seriesSource(u"600000|20160721|1\r\n"_s), web});
    QStringList lines;
    QStringList seenWhileFetching;
    // A page may take long to come: the window has shown the first source's lines by then.
    batch.environment.fetch = [&](const QString&, int, const HttpHeaders&, const CancelFlag*) -> Result<QString> {
        seenWhileFetching = lines;
        return QString();
    };
    ImportJob job(batch);
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& more) { lines += more.lines(); });
    (void)job.run();

    QVERIFY2(!seenWhileFetching.filter(u"导入成功"_s).isEmpty(), qPrintable(seenWhileFetching.join(u'\n')));
}

void TestImportJob::piecesGiveTheSameBatch_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("dryRun");
    const QString rows = u"代码|日期|收盘\r\n600000|2016-07-22|14534.5\r\n1|2016-07-22|8.5\r\n16000000|20160722|2\r\n"
                         u"600000|20161399|3\r\n000001|20160723|1e39\r\n600000|20160721|1\r\n浦发银行|20160725|4.25\r\n"
                         u"600000|20160720|3"_s;
    QTest::newRow("gbk, no last line end") << toGbk(rows) << QString() << false;
    QTest::newRow("lone crs and lfs") << toGbk(QString(rows).replace(u"\r\n600000"_s, u"\r600000"_s) + u"\n"_s) << QString()
                                      << false;
    QTest::newRow("utf-8 with its mark") << "\xEF\xBB\xBF" + (rows + u"\r\n"_s).toUtf8() << u"GBK"_s << false;
    QTest::newRow("auto, utf-8") << rows.toUtf8() << u"自动"_s << false;
    QTest::newRow("unknown encoding") << toGbk(rows) << u"latin1"_s << false;
    QTest::newRow("dry run") << toGbk(rows) << QString() << true;
}

void TestImportJob::piecesGiveTheSameBatch()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(bool, dryRun);
    // The same batch, once with every source read whole and once with the series files in pieces
    // of a few bytes: the same lines, results and files.
    const auto runBatch = [&](qint64 pieceBytes) -> BatchOutcome {
        Fixture fixture;
        fixture.writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        writeBytes(fixture.program() + u"/stock.dat"_s, QByteArray()); // no list: names give no code
        writeBytes(fixture.signalsDir() + u"/signals_user_7/1_600000.dat"_s,
                   seriesRecordBytes(20160721, 1.0f) + seriesRecordBytes(20160722, 2.0f));
        const auto source = [&](const QString& name, const QByteArray& text, const ImportRule& rule,
                                const QString& dataName) {
            JobSource made;
            made.entry = fixture.root() + u"/data/"_s + name;
            writeBytes(made.entry, text);
            made.ticked = true;
            made.rule = rule;
            made.rule.dataName = dataName;
            return made;
        };
        ImportRule series = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
        series.fileEncoding = encoding;
        const ImportRule daily = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
        ImportJobParams batch;
        batch.sources = {source(u"rows.txt"_s, bytes, series, u"序列七"_s),
                         source(u"zeros.txt"_s, "600001|20160721|0\r\n600001|20160722|0\r\n", daily, u"序列七"_s),
                         source(u"header.txt"_s, toGbk(u"代码|日期|收盘\r\n"_s), daily, u"序列七"_s),
                         source(u"strings.txt"_s, toGbk(u"600000|机构买入|7\r\n"_s),
                                makeRule(u"0"_s, QString(), u"1"_s, u"2"_s), u"字符串五"_s),
                         source(u"again.txt"_s, bytes, series, u"序列七"_s)};
        batch.tdxFolder = fixture.tdx();
        batch.appFolder = makeAppFolder(fixture.program());
        batch.environment.settingsPath = fixture.settings();
        batch.environment.clock = [] { return QDateTime(QDate(2017, 1, 5), QTime(10, 0)); };
        batch.dryRun = dryRun;
        batch.sourcePieceBytes = pieceBytes;
        ImportJob job(batch);
        BatchOutcome outcome;
        connect(&job, &ImportJob::taskLines, this, [&](const TaskBlock& more) { outcome.lines += more.lines(); });
        connect(&job, &ImportJob::progress, this, [&](int source, qint64 done, qint64 total) {
            if (source == 0 && total > 0) {
                outcome.done << done;
                outcome.total = total;
            }
        });
        const ImportJobResult result = job.run();
        const QString root = fixture.root();
        for (QString& line : outcome.lines)
            line = line.replace(root, u"<root>"_s).section(u"共计耗时"_s, 0, 0);
        for (const SourceResult& done : result.sources) {
            outcome.results << u"%1 %2: +%3 ~%4 =%5 x%6 ?%7"_s.arg(done.entry).arg(int(done.state))
                                   .arg(done.added()).arg(done.replaced()).arg(done.unchanged()).arg(done.rejected())
                                   .arg(done.unknownCodes)
                            << done.import.filesWritten << done.import.filesCreated << done.import.linesAdded
                            << done.failures() << done.allWarnings();
            for (QString& line : outcome.results)
                line.replace(root, u"<root>"_s);
        }
        outcome.tdxFiles = filesBelow(fixture.tdx(), root);
        outcome.backupFiles = filesBelow(fixture.program() + u"/bak"_s, root);
        return outcome;
    };
    const BatchOutcome whole = runBatch(kSourcePieceBytes);
    const BatchOutcome pieces = runBatch(5);
    QCOMPARE(pieces.lines, whole.lines);
    QCOMPARE(pieces.results, whole.results);
    QCOMPARE(pieces.tdxFiles, whole.tdxFiles);
    QCOMPARE(pieces.backupFiles, whole.backupFiles);
    // in pieces, the progress goes by bytes read, to the whole file
    QVERIFY(pieces.done.size() > 1);
    QVERIFY(std::is_sorted(pieces.done.cbegin(), pieces.done.cend()));
    QCOMPARE(pieces.done.constLast(), qint64(bytes.size()));
    QCOMPARE(pieces.total, qint64(bytes.size()));
    // what is compared holds what matters
    QVERIFY(!whole.lines.filter(u"数据错误 16000000 "_s).isEmpty());
    QVERIFY(!whole.results.filter(u"every value is 0"_s).isEmpty());
    QVERIFY(!whole.results.filter(u"no record"_s).isEmpty());
    QCOMPARE(whole.tdxFiles.contains(u"T0002/signals/signals_user_7/0_000001.dat"_s), !dryRun);
}

void TestImportJob::cancelWhileReadingInPieces()
{
    const JobSource series = seriesSource(u"600000|20160721|1\r\n600000|20160722|2\r\n600000|20160723|3\r\n"_s);
    ImportJobParams batch = params({series, stringSource(u"600000|机构买入|7\r\n"_s)});
    batch.sourcePieceBytes = 8;
    ImportJob job(batch);
    // the user stops the batch while the file is read
    connect(&job, &ImportJob::progress, this, [&job](int source, qint64 done) {
        if (source == 0 && done > 0)
            job.cancel();
    });
    QStringList lines;
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& more) { lines += more.lines(); });
    const ImportJobResult result = job.run();

    QVERIFY(result.cancelled);
    QCOMPARE(result.sources.size(), 1);
    QCOMPARE(result.sources.first().state, SourceResult::State::Cancelled);
    // no separator advice for the records not read: the batch says it was cancelled
    QCOMPARE(lines, QStringList{u"导入已取消：已完成的文件保留，其余 2 个文件未导入"_s});
    QVERIFY(!QFile::exists(seriesPath(u"1_600000"_s)));
}

void TestImportJob::sourceNotReadWholeWritesNothing_data()
{
    QTest::addColumn<bool>("inPieces");
    QTest::addColumn<int>("fault"); // a FileFault, or -1 and -2 for a file rewritten in place or replaced
    QTest::addColumn<int>("nth");
    for (const bool inPieces : {false, true}) {
        const char* way = inPieces ? "in pieces" : "whole";
        QTest::addRow("%s, read error", way) << inPieces << int(FileFault::FailedRead) << (inPieces ? 3 : 1);
        QTest::addRow("%s, ends early", way) << inPieces << int(FileFault::ShortRead) << (inPieces ? 3 : 1);
        QTest::addRow("%s, rewritten in place", way) << inPieces << -1 << 0;
        QTest::addRow("%s, replaced", way) << inPieces << -2 << 0;
    }
}

// A source that could not be read whole, as it was when opened, imports nothing: a part of it
// would pass for all of it.
void TestImportJob::sourceNotReadWholeWritesNothing()
{
    QFETCH(bool, inPieces);
    QFETCH(int, fault);
    QFETCH(int, nth);
    QString rows;
    for (int day = 1; day <= 28; ++day)
        rows += u"600000|201607%1|1\r\n"_s.arg(day, 2, 10, QChar(u'0'));
    const JobSource series = seriesSource(rows);
    ImportJobParams batch = params({series});
    batch.sourcePieceBytes = inPieces ? 64 : kSourcePieceBytes;
    ImportJob job(batch);
    QStringList lines;
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& more) { lines += more.lines(); });
    ImportJobResult result;
    if (fault >= 0) {
        const InjectedFault injected(FileFault(fault), nth, QFileInfo(series.entry).fileName());
        result = job.run();
        QVERIFY(injected.struck());
    } else {
        const ChangedWhileRead changed(series.entry, fault == -1);
        result = job.run();
        if (!changed.changed() && fault == -2)
            QSKIP("this system does not let a file that is open be replaced");
        QVERIFY(changed.changed());
    }
    QCOMPARE(result.sources.size(), 1);
    QCOMPARE(result.sources.first().state, SourceResult::State::Failed);
    QVERIFY(!result.ok());
    const QString told = u"读取出错 "_s + QDir::toNativeSeparators(series.entry) + u' ';
    QVERIFY2(!result.sources.first().failures().filter(told).isEmpty() || !lines.filter(told).isEmpty(),
             qPrintable(lines.join(u'\n')));
    QCOMPARE(result.sources.first().added(), 0);
    QVERIFY(!QFile::exists(seriesPath(u"1_600000"_s)));
}

// A named pipe in a source's place is refused without waiting for a writer that may never come,
// while the batch holds the TongDaXin folder.
void TestImportJob::pipeAsSourceIsRefusedAtOnce()
{
#ifdef Q_OS_UNIX
    JobSource series = seriesSource(u"600000|20160721|1\r\n"_s);
    QFile::remove(series.entry);
    QVERIFY(::mkfifo(QFile::encodeName(series.entry).constData(), 0600) == 0);
    // a writer comes after a while, so that a reader that waits for one ends all the same
    std::atomic<bool> batchDone{false};
    std::thread writer([path = series.entry, &batchDone] {
        for (int waited = 0; waited < 5000 && !batchDone.load(); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QFile pipe(path);
        if (pipe.open(QIODevice::WriteOnly))
            pipe.write("600000|20160722|2\r\n");
    });
    ImportJob job(params({series}));
    QStringList lines;
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& more) { lines += more.lines(); });
    QElapsedTimer elapsed;
    elapsed.start();
    const ImportJobResult result = job.run();
    const qint64 took = elapsed.elapsed();
    // a reader lets the writer open the pipe, when the batch did not
    batchDone = true;
    const int reader = ::open(QFile::encodeName(series.entry).constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    ::close(reader);
    QVERIFY2(took < 4000, qPrintable(QString::number(took)));
    QCOMPARE(result.sources.first().state, SourceResult::State::Failed);
    QVERIFY2(!lines.filter(u"读取出错 "_s + series.entry + u" 不是普通文件"_s).isEmpty(), qPrintable(lines.join(u'\n')));
    QVERIFY(!QFile::exists(seriesPath(u"1_600000"_s)));
#else
    QSKIP("named pipes in the file system are a POSIX feature");
#endif
}

void TestImportJob::progressReachesWhole()
{
    ImportJob job(params({seriesSource(u"600000|20160721|1\r\n600000|20160722|1\r\n000001|20160722|1\r\n"_s),
                          stringSource(u"600000|机构买入|7\r\n"_s)}));
    QSignalSpy progress(&job, &ImportJob::progress);
    (void)job.run();
    QList<qint64> done;
    for (const QList<QVariant>& signal : std::as_const(progress)) {
        if (signal.at(0).toInt() == 0 && signal.at(2).toLongLong() > 0) {
            QCOMPARE(signal.at(2).toLongLong(), 3);
            done << signal.at(1).toLongLong();
        }
    }
    QCOMPARE(done, (QList<qint64>{1, 2, 3}));
    // the last signal: every ticked source done
    QCOMPARE(progress.last().at(3).toInt(), 2);
    QCOMPARE(progress.last().at(4).toInt(), 2);
}

void TestImportJob::progressComesPerThousandth()
{
    // A signal per record would flood the window's event loop in a long history import.
    QString text;
    const QDate first(2000, 1, 3);
    for (int day = 0; day < 5000; ++day)
        text += u"600000|"_s + first.addDays(day).toString(u"yyyyMMdd"_s) + u"|1\r\n"_s;
    ImportJob job(params({seriesSource(text)}));
    QSignalSpy progress(&job, &ImportJob::progress);
    (void)job.run();
    QList<qint64> done;
    for (const QList<QVariant>& signal : std::as_const(progress)) {
        if (signal.at(2).toLongLong() > 0)
            done << signal.at(1).toLongLong();
    }
    QVERIFY2(done.size() <= 1001, qPrintable(QString::number(done.size())));
    QVERIFY(std::is_sorted(done.cbegin(), done.cend()));
    QCOMPARE(done.constLast(), 5000);
}

void TestImportJob::secondRunWaitsThenFails()
{
    FolderLock other(m_fixture->tdx());
    QVERIFY(other.acquire(0));
    // The lock file names its holder.
    QFile file(folderLockPath(m_fixture->tdx()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = file.readAll().split('\n');
    QCOMPARE(fields.value(0).toLongLong(), QCoreApplication::applicationPid());
    QCOMPARE(QString::fromUtf8(fields.value(2)), lockHostName());

    // TongDaXin's data manager stays as it is: the run writes nothing, so it has nothing to reload.
    FakeTdxWindows windows;
    windows.addWindow(u"#32770"_s, u"自定义数据管理器"_s);
    ImportJobParams waiting = params({seriesSource(u"600000|20160721|1\r\n"_s)});
    waiting.windows = &windows;
    ImportJob job(waiting);
    QStringList lines;
    connect(&job, &ImportJob::taskLines, this, [&lines](const TaskBlock& more) { lines += more.lines(); });
    const ImportJobResult result = job.run();
    QVERIFY(!result.ok());
    QVERIFY(result.sources.isEmpty());
    QVERIFY2(windows.events.isEmpty(), qPrintable(windows.events.join(u'\n')));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), u"另一个导入正在进行…"_s);
    QVERIFY2(lines.last().startsWith(u"另一个导入正在进行… 未写入任何文件："_s), qPrintable(lines.last()));
    QVERIFY2(lines.last().contains(QString::number(QCoreApplication::applicationPid())), qPrintable(lines.last()));
    QCOMPARE(result.started.error(), lines.last());
    QCOMPARE(result.lines.failures(), QStringList{lines.last()});
    QVERIFY(!QFile::exists(seriesPath(u"1_600000"_s)));

    // The same for a new data number: refused, the catalogue untouched.
    const QByteArray catalogue = readBytes(catalogueFilePath(m_fixture->tdx()));
    QStringList told;
    CreateRequest request{m_fixture->tdx(), makeAppFolder(m_fixture->program()), u"新数据"_s, DataKind::Series, -1,
                          m_catalogue, QTime(9, 7, 33), 100,
                          [&told](const QString& message) { told << message; }};
    const Result<int, CreateFailure> created = createDataNumber(request);
    QVERIFY(!created);
    QCOMPARE(created.errorKind(), CreateFailure::Failed);
    QCOMPARE(told, QStringList{u"另一个导入正在进行…"_s});
    QVERIFY(created.error().startsWith(u"另一个导入正在进行…"_s));
    QCOMPARE(readBytes(catalogueFilePath(m_fixture->tdx())), catalogue);
}

void TestImportJob::lockOfGoneProcessIsTakenOver()
{
    // What a run killed while it held the folder leaves behind.
    const qint64 gone = goneProcessId();
    QVERIFY(gone > 0);
    QVERIFY(writeBytes(folderLockPath(m_fixture->tdx()),
                       QByteArray::number(gone) + "\nkorvesta-cli\n" + lockHostName().toUtf8() + '\n'));
    ImportJob job(params({seriesSource(u"600000|20160721|1\r\n"_s)}));
    const ImportJobResult result = job.run();
    QVERIFY2(result.started, qPrintable(result.started.error()));
    QCOMPARE(readBytes(seriesPath(u"1_600000"_s)), seriesRecordBytes(20160721, 1.0f));
    QVERIFY(!QFile::exists(folderLockPath(m_fixture->tdx()))); // released at the end
}

void TestImportJob::createDataNumbersAtOnceKeepsEveryEntry()
{
    // Eight runs at once, each with the catalogue as it was before any of them.
    constexpr int kRuns = 8;
    std::vector<int> numbers(kRuns, 0);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
        runs.emplace_back([&, i] {
            CreateRequest request{m_fixture->tdx(), makeAppFolder(m_fixture->program()), u"数据%1"_s.arg(i),
                                  DataKind::Series, -1, m_catalogue, QTime(9, 7, 33), 30000, {}};
            numbers[size_t(i)] = createDataNumber(request).valueOr(0);
        });
    }
    for (std::thread& run : runs)
        run.join();
    const Result<CatalogueRead> read = readCatalogue(catalogueFilePath(m_fixture->tdx()));
    QVERIFY(read);
    QCOMPARE(read->entries.size(), 2 + kRuns);
    QSet<int> distinct;
    for (const int number : numbers) {
        QVERIFY(number > 0);
        distinct.insert(number);
    }
    QCOMPARE(distinct.size(), kRuns);
}

QTEST_GUILESS_MAIN(TestImportJob)
#include "tst_importjob.moc"
