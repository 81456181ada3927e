#include "Fixture.h"
#include "TestSupport.h"
#include "tdx/DataCatalogue.h"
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
};

QTEST_GUILESS_MAIN(TestCliConcurrent)
#include "tst_cliconcurrent.moc"
