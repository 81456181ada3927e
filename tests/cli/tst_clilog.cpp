#include "CliRunner.h"
#include "Fixture.h"
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "FileFaults.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <optional>
#include <vector>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(korvesta::test::FileFault)

namespace {

// What an earlier run left: bytes of any kind, the last line not ended.
const QByteArray kOldLog = "2016-07-21 15:00:00 earlier run\r\n\xba\xba\xd7\xd6 half a line";

// The lines of a run after the old log: each one its time, the line printed, CR LF, and
// nothing else.
QStringList linesAfter(const QByteArray& log, const QByteArray& old)
{
    if (!log.startsWith(old)) {
        qWarning("the old log is not kept as it was");
        return {};
    }
    const QByteArray added = log.sliced(old.size());
    if (!added.endsWith("\r\n")) {
        qWarning("the log does not end with a whole line");
        return {};
    }
    static const QRegularExpression stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "_s);
    QStringList lines;
    for (const QString& line : QString::fromUtf8(added.chopped(2)).split(u"\r\n"_s)) {
        if (!stamp.match(line).hasMatch()) {
            qWarning("a line without its time: %s", qPrintable(line));
            return {};
        }
        lines << line.sliced(20);
    }
    return lines;
}

} // namespace

// import --log: the log gets every line of the run, and a run that fails to write it or is
// killed leaves the old log as it was, with no staging file beside it after the next run.
class TestCliLog : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    QStringList m_base;
    QString m_log;

    CliOutput cli(const QStringList& args) { return runCliWith(m_base + args); }

    // Enough records that their lines are written in several pieces.
    QString writeLargeSource()
    {
        QString text;
        for (int i = 0; i < 8000; ++i)
            text += u"%1|%2|%3\r\n"_s.arg(600000 + i % 8)
                        .arg(QDate(2001, 1, 1).addDays(i / 8).toString(u"yyyy-MM-dd"_s))
                        .arg(i);
        const QString entry = m_fixture->writeText(u"data/history.txt"_s, text);
        m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        return entry;
    }

    QStringList filesBesideTheLog() const
    {
        return QDir(QFileInfo(m_log).path()).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        m_fixture->writeCatalogue({{7, 1, u"序列七"_s}});
        m_base = QStringList{u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s, m_fixture->tdx(),
                             u"--yes"_s};
        m_log = m_fixture->root() + u"/logs/import.log"_s;
        QVERIFY(writeBytes(m_log, kOldLog));
    }

    void logHoldsEveryPrintedLineAfterTheOldLog()
    {
        m_fixture->writeSourceList({writeLargeSource()});
        const CliOutput imported = cli({u"import"_s, u"--all"_s, u"--log"_s, m_log});
        QCOMPARE(imported.code, 0);
        QVERIFY(imported.outLines().size() > 8000);
        QCOMPARE(linesAfter(readBytes(m_log), kOldLog), imported.outLines());
        QCOMPARE(filesBesideTheLog(), QStringList{u"import.log"_s});
    }

    void linesAnotherRunAddedMeanwhileStay_data()
    {
        QTest::addColumn<bool>("readFails");
        QTest::newRow("kept, this run's lines after them") << false;
        // the log as it is now, read again to put this run's lines after it
        QTest::newRow("the log unread, left as it is") << true;
    }

    void linesAnotherRunAddedMeanwhileStay()
    {
        QFETCH(bool, readFails);
        HttpTestServer server;
        const QByteArray other = "2016-07-22 09:30:00 another run\r\n";
        server.addPageAfter(u"/day"_s, "600000|20160722|1\r\n", [&] {
            QFile log(m_log);
            if (!log.open(QIODevice::Append) || log.write(other) != other.size())
                qWarning("could not append to the log");
        });
        const QString entry = u"【日线】"_s + server.url(u"/day"_s);
        m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({entry});

        // the first read of the log is the copy of the old one as the run starts
        std::optional<test::InjectedFault> failing;
        if (readFails)
            failing.emplace(test::FileFault::FailedRead, 2, u"/import.log"_s);
        const CliOutput imported = cli({u"import"_s, u"--all"_s, u"--log"_s, m_log});
        if (readFails) {
            QVERIFY(failing->struck());
            failing.reset();
            QCOMPARE(imported.code, 1);
            QVERIFY2(imported.err.startsWith(u"写入失败 "_s + QDir::toNativeSeparators(m_log) + u' '),
                     qPrintable(imported.err));
            QCOMPARE(readBytes(m_log), kOldLog + other);
        } else {
            QCOMPARE(imported.code, 0);
            QCOMPARE(linesAfter(readBytes(m_log), kOldLog + other), imported.outLines());
        }
        QCOMPARE(filesBesideTheLog(), QStringList{u"import.log"_s});
    }

    void failedWriteLeavesTheOldLog_data()
    {
        QTest::addColumn<test::FileFault>("fault");
        QTest::addColumn<int>("nth");
        QTest::addColumn<QString>("onPath"); // the operations on this path only, when given
        QTest::newRow("copying the old log") << test::FileFault::ShortWrite << 1 << QString();
        QTest::newRow("disk full with the lines") << test::FileFault::DiskFull << 2 << QString();
        QTest::newRow("moving it into place") << test::FileFault::FailedMove << 1 << QString();
        // the old log's lines would be lost with a copy that passed for whole
        QTest::newRow("reading the old log") << test::FileFault::FailedRead << 1 << u"/import.log"_s;
        QTest::newRow("the old log cut short") << test::FileFault::ShortRead << 1 << u"/import.log"_s;
    }

    void failedWriteLeavesTheOldLog()
    {
        QFETCH(test::FileFault, fault);
        QFETCH(int, nth);
        QFETCH(QString, onPath);
        m_fixture->writeSourceList({writeLargeSource()});
        // A dry run writes nothing but its log.
        CliOutput imported;
        {
            const test::InjectedFault injected(fault, nth, onPath);
            imported = cli({u"import"_s, u"--all"_s, u"--dry-run"_s, u"--log"_s, m_log});
            QVERIFY(injected.struck());
        }
        QCOMPARE(imported.code, 1);
        QVERIFY2(imported.err.startsWith(u"写入失败 "_s + QDir::toNativeSeparators(m_log) + u' '),
                 qPrintable(imported.err));
        QVERIFY(imported.outLines().size() > 8000);
        QCOMPARE(readBytes(m_log), kOldLog);
        QCOMPARE(filesBesideTheLog(), QStringList{u"import.log"_s});
    }

    void runsAtOnceKeepEveryRunsLines()
    {
        // Dry runs hold no folder lock, so all of them put their log in place at about the same time.
        constexpr int kRuns = 12;
        const QString entry = m_fixture->writeText(u"data/a.txt"_s, u"600000|20160722|1\r\n"_s);
        m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({entry});
        std::vector<std::unique_ptr<QProcess>> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(std::make_unique<QProcess>());
            runs.back()->setProgram(QStringLiteral(KORVESTA_CLI));
            runs.back()->setArguments(m_base + QStringList{u"import"_s, u"--all"_s, u"--dry-run"_s, u"--log"_s, m_log});
        }
        for (const auto& run : runs)
            run->start();
        QStringList printed;
        for (const auto& run : runs) {
            QVERIFY(run->waitForFinished(60000));
            QCOMPARE(run->exitCode(), 0);
            printed += QString::fromUtf8(run->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        }
        QStringList logged = linesAfter(readBytes(m_log), kOldLog);
        QCOMPARE(logged.filter(u"dry run, nothing written: "_s).size(), kRuns);
        logged.sort();
        printed.sort();
        QCOMPARE(logged, printed);
        QCOMPARE(filesBesideTheLog(), QStringList{u"import.log"_s});
    }

    void killedRunLeavesTheOldLog()
    {
        // The fetch never ends, so the run is surely killed while its log is being written.
        HttpTestServer server;
        server.addSilent(u"/never"_s);
        const QString web = u"【日线】"_s + server.url(u"/never"_s);
        m_fixture->writeRule(web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        const QString file = writeLargeSource();
        m_fixture->writeSourceList({file, web});

        QProcess run;
        run.setProgram(QStringLiteral(KORVESTA_CLI));
        run.setArguments(m_base + QStringList{u"import"_s, u"--all"_s, u"--log"_s, m_log});
        run.setStandardOutputFile(QProcess::nullDevice());
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(server.targets().contains(u"/never"_s), 60000);
        QCOMPARE(filesBesideTheLog().size(), 2); // the log and the run's staging file
        run.kill();
        QVERIFY(run.waitForFinished());
        QCOMPARE(readBytes(m_log), kOldLog);

        // The next run keeps the old log, adds its own lines, and clears what the killed one left.
        const CliOutput imported = cli({u"import"_s, file, u"--log"_s, m_log});
        QCOMPARE(imported.code, 0);
        QCOMPARE(linesAfter(readBytes(m_log), kOldLog), imported.outLines());
        QCOMPARE(filesBesideTheLog(), QStringList{u"import.log"_s});
    }
};

QTEST_GUILESS_MAIN(TestCliLog)
#include "tst_clilog.moc"
