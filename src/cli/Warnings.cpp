#include "Warnings.h"

#include "Workbench.h"
#include "extract/StockList.h"
#include "extract/Diagnosis.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

bool warnAboutRecords(const Workbench& bench, Io& io)
{
    const ImportRule& rule = bench.rule();
    StockCodeMap stocks = bench.stockCodes();
    const StockLookup lookup = [&stocks](const QString& name) { return stocks.lookup(name); };
    const bool series = bench.catalogue().seriesSelected();
    // The records of the test import just run: the source is not extracted a second time.
    const ExtractionResult& result = bench.extraction();
    const RecordTally tally = tallyRecords(result.records);
    const QStringList lines = diagnoseRecords(rule, bench.sourceText(), tally, series,
                                              SourceEntry::isWeb(rule.source), lookup);
    for (const QString& line : lines)
        io.err << "warning: " << line << "\n";
    if (!series && bench.catalogue().selected() < 0 && tally.records == 0)
        io.err << "warning: string data needs a data number: save the rule with --data-name\n";
    return tally.records > 0;
}

} // namespace korvesta::cli
