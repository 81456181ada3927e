// Test import of a large local source against the plain cost of reading it, in time and in
// peak memory (each phase measured in a process of its own).
//   bench_extract [ROWS=1000000] [RUNS=3] [FOLDER]
#include "BenchUtil.h"

#include "Prompter.h"
#include "Workbench.h"
#include "app/Gbk.h"
#include "rules/ImportRule.h"
#include "rules/RuleStore.h"
#include "tdx/DataCatalogue.h"

#include <QCoreApplication>
#include <QStringTokenizer>
#include <QTemporaryDir>
#include <QTime>

using namespace korvesta;
using namespace korvesta::bench;

namespace {

class SilentPrompter final : public Prompter
{
public:
    void inform(const QString&) override {}
    bool ask(const QString&) override { return true; }
    std::optional<QString> input(const QString&, const QString&) override { return std::nullopt; }
};

// Rows as a daily quote list has them: code, date, close, with a header row.
QByteArray generate(int rows)
{
    QByteArray text = toGbk(u"代码|日期|收盘\r\n");
    text.reserve(qsizetype(rows) * 30);
    for (int i = 0; i < rows; ++i) {
        const int code = 600000 + i % 5000;
        const int day = 1 + i / 5000 % 28;
        text += QByteArray::number(code) + "|2016-07-" + (day < 10 ? "0" : "") + QByteArray::number(day) +
                '|' + QByteArray::number(10 + (i % 1000) / 100.0, 'f', 2) + "\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    const int runs = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QTemporaryDir temp;
    const QString root = argc > 3 ? QString::fromLocal8Bit(argv[3]) : temp.path();
    const QString program = root + u"/program"_qs;
    const QString tdx = root + u"/tdx"_qs;
    QDir().mkpath(program);
    QDir().mkpath(tdx + u"/T0002/signals"_qs);

    const QString source = program + u"/quotes.txt"_qs;
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(generate(rows));
    }
    {
        QFile catalogue(catalogueFilePath(tdx));
        catalogue.open(QIODevice::WriteOnly);
        catalogue.write(encodeCatalogueEntry(5, 1, u"收盘"_qs, QTime(0, 0)));
    }
    ImportRule rule;
    rule.source = source;
    rule.listSeparator = u"\r\n"_qs;
    rule.dataSeparator = u"|"_qs;
    rule.dataName = u"收盘"_qs;
    rule.codeIndex = u"0"_qs;
    rule.timeIndex = u"1"_qs;
    rule.valueIndex = u"2"_qs;
    if (const Status saved = saveRuleToSettings(settingsFilePath(makeAppFolder(program)), tdx, rule); !saved)
        qFatal("%s", qPrintable(saved.error()));
    const double megabytes = double(QFileInfo(source).size()) / (1024.0 * 1024.0);

    // Each run measures the baseline and the test import again, so both see the same machine. Each
    // phase runs in a process of its own, so its peak is its own.
    QList<double> ratios;
    QList<double> memoryRatios;
    for (int run = 1; run <= runs; ++run) {
        // Baseline: what any reader of this file must do: read it, decode it, find every cell.
        const Phase baseline = runApart([&] {
            QElapsedTimer timer;
            timer.start();
            qsizetype cells = 0;
            QFile file(source);
            file.open(QIODevice::ReadOnly);
            const QString text = fromGbk(file.readAll());
            for (const QStringView row : QStringTokenizer(text, u"\r\n"))
                for ([[maybe_unused]] const QStringView cell : QStringTokenizer(row, u'|'))
                    ++cells;
            return Phase{seconds(timer), 0, QString::number(cells)};
        });
        const Phase extract = runApart([&] {
            SilentPrompter prompter;
            Workbench bench(program, prompter);
            bench.startUp();
            QElapsedTimer timer;
            timer.start();
            bench.selectSource(source);
            bench.testImport();
            return Phase{seconds(timer), 0, QString::number(bench.extraction().records.size())};
        });
        ratios.append(extract.seconds / baseline.seconds);
        memoryRatios.append(extract.peakMiB / megabytes);

        print(QStringLiteral("run %1: source %2 rows, %3 MiB, %4 cells; records listed: %5")
                  .arg(run)
                  .arg(rows)
                  .arg(megabytes, 0, 'f', 1)
                  .arg(baseline.note, extract.note));
        print(QStringLiteral("  baseline read+decode+split into cells: %1 s, %2 MB/s, peak %3 MiB")
                  .arg(baseline.seconds, 0, 'f', 3)
                  .arg(megabytes / baseline.seconds, 0, 'f', 1)
                  .arg(baseline.peakMiB, 0, 'f', 0));
        print(QStringLiteral("  test import: %1 s, %2 rows/s, peak %3 MiB")
                  .arg(extract.seconds, 0, 'f', 3)
                  .arg(double(rows) / extract.seconds, 0, 'f', 0)
                  .arg(extract.peakMiB, 0, 'f', 0));
        print(QStringLiteral(
                  "  test import / baseline: %1x (target at most 3x); peak / source: %2x (target at most 6x)")
                  .arg(extract.seconds / baseline.seconds, 0, 'f', 2)
                  .arg(extract.peakMiB / megabytes, 0, 'f', 1));
    }
    print(QStringLiteral("peak of the test import / source over %1 runs: %2").arg(runs).arg(bestAndMedian(memoryRatios)));
    print(QStringLiteral("test import / baseline over %1 runs: %2").arg(runs).arg(bestAndMedian(ratios)));
    return 0;
}
