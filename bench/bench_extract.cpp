// Test import of a large local source against the plain cost of reading it.
//   bench_extract [ROWS] [FOLDER]
#include "BenchUtil.h"

#include "Prompter.h"
#include "Workbench.h"
#include "app/Gbk.h"
#include "rules/ImportRule.h"
#include "rules/RuleStore.h"
#include "tdx/DataCatalogue.h"

#include <QCoreApplication>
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
        text += QByteArray::number(code) + "|2016-07-" + (day < 10 ? "0" : "") + QByteArray::number(day) + '|'
            + QByteArray::number(10 + (i % 1000) / 100.0, 'f', 2) + "\r\n";
    }
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    QTemporaryDir temp;
    const QString root = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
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

    // Baseline: what any reader of this file must do.
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    qsizetype baselineRows = 0;
    {
        QFile file(source);
        file.open(QIODevice::ReadOnly);
        const QString text = fromGbk(file.readAll());
        baselineRows = text.split(u"\r\n"_qs).size();
    }
    const double baseline = seconds(timer);
    const double baselinePeak = peakMemoryMiB();

    resetPeakMemory();
    SilentPrompter prompter;
    Workbench bench(program, prompter);
    bench.startUp();
    timer.restart();
    bench.selectSource(source);
    bench.testImport();
    const double extract = seconds(timer);
    const double extractPeak = peakMemoryMiB();

    print(QStringLiteral("source: %1 rows, %2 MiB; records listed: %3").arg(rows).arg(megabytes, 0, 'f', 1)
              .arg(bench.records().size()));
    print(QStringLiteral("baseline read+decode+split: %1 s, %2 rows/s, %3 MB/s, peak %4 MiB")
              .arg(baseline, 0, 'f', 3).arg(double(baselineRows) / baseline, 0, 'f', 0)
              .arg(megabytes / baseline, 0, 'f', 1).arg(baselinePeak, 0, 'f', 0));
    print(QStringLiteral("test import:                %1 s, %2 rows/s, %3 MB/s, peak %4 MiB")
              .arg(extract, 0, 'f', 3).arg(double(rows) / extract, 0, 'f', 0)
              .arg(megabytes / extract, 0, 'f', 1).arg(extractPeak, 0, 'f', 0));
    print(QStringLiteral("ratio to baseline: %1x").arg(extract / baseline, 0, 'f', 2));
    return 0;
}
