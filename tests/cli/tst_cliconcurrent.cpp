#include "Fixture.h"
#include "TestSupport.h"
#include "app/AppFolder.h"
#include "app/Ini.h"
#include "rules/SourceList.h"
#include "tdx/DataCatalogue.h"
#include "tdx/FolderLock.h"
#include "tdx/SeriesFile.h"

#include <QProcess>
#include <QSet>
#include <QTest>

#include <memory>
#include <vector>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// Several korvesta-cli processes writing into one TongDaXin folder at once: each waits for the
// one before it, so no update is lost.
class TestCliConcurrent : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;

    // Starts every command at once and waits for all of them; their exit codes in order.
    QList<int> runAtOnce(const QList<QStringList>& commands)
    {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QStringList& args : commands) {
            auto process = std::make_unique<QProcess>();
            process->setProgram(QStringLiteral(KORVESTA_CLI));
            process->setArguments(QStringList{u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s,
                                              m_fixture->tdx(), u"--yes"_s} +
                                  args);
            processes.push_back(std::move(process));
        }
        for (const auto& process : processes)
            process->start();
        QList<int> codes;
        for (const auto& process : processes) {
            if (!process->waitForFinished(60000))
                qWarning("korvesta-cli did not finish: %s", qPrintable(process->arguments().join(u' ')));
            codes << (process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1);
        }
        return codes;
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    }

    void newNumbersAtOnceAllSurvive()
    {
        constexpr int kRuns = 8;
        QList<QStringList> commands;
        for (int i = 0; i < kRuns; ++i)
            commands << QStringList{u"create-number"_s, u"--type"_s, u"series"_s, u"--name"_s, u"并行%1"_s.arg(i)};
        QCOMPARE(runAtOnce(commands), QList<int>(kRuns, 0));
        const Result<CatalogueRead> read = readCatalogue(catalogueFilePath(m_fixture->tdx()));
        QVERIFY(read);
        QSet<int> numbers;
        for (const DataNumber& entry : read->entries)
            numbers.insert(entry.number);
        QCOMPARE(read->entries.size(), 2 + kRuns);
        QCOMPARE(numbers.size(), 2 + kRuns);
    }

    void importsOfOneFileAtOnceKeepEveryRecord()
    {
        // Each source brings another day of the same stock.
        constexpr int kRuns = 4;
        QStringList entries;
        for (int i = 0; i < kRuns; ++i) {
            entries << m_fixture->writeText(u"data/day%1.txt"_s.arg(i), u"600000|201607%1|%2\r\n"_s.arg(21 + i).arg(i + 1));
            m_fixture->writeRule(entries.last(), u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        }
        m_fixture->writeSourceList(entries);
        QList<QStringList> commands;
        for (const QString& entry : std::as_const(entries))
            commands << QStringList{u"import"_s, entry};
        QCOMPARE(runAtOnce(commands), QList<int>(kRuns, 0));
        const Result<SeriesRead> read = readSeries(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s);
        QVERIFY2(read, qPrintable(read.error()));
        QList<SeriesRecord> expected;
        for (int i = 0; i < kRuns; ++i)
            expected << SeriesRecord::make(quint32(20160721 + i), float(i + 1));
        QCOMPARE(read->records, expected);
    }

    void catalogueIsReadOnceTheFolderIsHeld()
    {
        // While the import waits for the folder, TongDaXin renumbers its data: 序列七 is 3 now.
        const QString source = m_fixture->writeText(u"data/close.txt"_s, u"600000|20160722|14.5\r\n"_s);
        m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({source});
        auto held = std::make_unique<FolderLock>(m_fixture->tdx());
        QVERIFY(held->acquire(0));
        QProcess import;
        import.setProgram(QStringLiteral(KORVESTA_CLI));
        import.setArguments({u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s, m_fixture->tdx(), u"import"_s,
                             source});
        import.start();
        QString out;
        while (!out.contains(QString::fromUtf16(kAnotherImportRunning)) && import.waitForReadyRead(20000))
            out += QString::fromUtf8(import.readAllStandardOutput());
        QVERIFY2(out.contains(QString::fromUtf16(kAnotherImportRunning)), qPrintable(out));
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"成交量"_s}, {3, 1, u"序列七"_s}});
        held.reset();
        QVERIFY(import.waitForFinished(30000));
        QCOMPARE(import.exitCode(), 0);
        QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_3/1_600000.dat"_s), seriesRecordBytes(20160722, 14.5f));
        QVERIFY(!QFileInfo::exists(m_fixture->signalsDir() + u"/signals_user_7"_s));
    }

    void rulesSavedAtOnceAllSurvive()
    {
        // Each run reads the settings and the list, adds its own rule and entry, and writes both.
        constexpr int kRuns = 20;
        const QString first = u"【已有】http://127.0.0.1:9/0"_s;
        m_fixture->writeRule(first, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({first});
        QList<QStringList> commands;
        QStringList entries{first};
        for (int i = 1; i <= kRuns; ++i) {
            entries << u"【并行%1】http://127.0.0.1:9/%1"_s.arg(i);
            commands << QStringList{u"save-rule"_s, entries.last(), u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s,
                                    u"|"_s, u"--code"_s, u"0"_s, u"--time"_s, u"1"_s, u"--value"_s, u"2"_s,
                                    u"--data-name"_s, u"序列七"_s};
        }
        QCOMPARE(runAtOnce(commands), QList<int>(kRuns, 0));
        const Result<QStringList> listed = readSourceListFile(makeAppFolder(m_fixture->program()));
        QVERIFY(listed);
        QCOMPARE(QSet<QString>(listed->cbegin(), listed->cend()), QSet<QString>(entries.cbegin(), entries.cend()));
        QCOMPARE(listed->size(), entries.size());
        const Result<IniDocument> settings = IniDocument::load(m_fixture->settings());
        QVERIFY(settings);
        for (const QString& entry : std::as_const(entries))
            QVERIFY2(settings->value(escapeSection(entry), u"代码序号"_s) == u"0"_s, qPrintable(entry));
    }
};

QTEST_GUILESS_MAIN(TestCliConcurrent)
#include "tst_cliconcurrent.moc"
