/*
 * Decides whether a finished test import gave something useful, and if not, why. judgeRecords
 * reads the Workbench as the import left it, so it must be called after testImport;
 * warnAboutRecords prints what it finds and passes the verdict on.
 */
#include "Warnings.h"

#include "Workbench.h"
#include "extract/StockList.h"
#include "extract/Diagnosis.h"
#include "net/PasswordMask.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta::cli {

RecordsVerdict judgeRecords(const Workbench& bench)
{
    const ImportRule& rule = bench.rule();
    StockCodeMap stocks = bench.stockCodes();
    const StockLookup lookup = [&stocks](const QString& name) { return stocks.lookup(name); };
    const bool series = bench.catalogue().seriesSelected();
    // The records of the test import just run: the source is not extracted a second time.
    const RecordTally tally = tallyRecords(bench.extraction().records);
    const RecordDiagnosis diagnosis =
        diagnoseRecords(rule, bench.sourceText(), tally, series, SourceEntry::isWeb(rule.source), lookup);
    // Warnings alone do not make a result useless: 5 records with a warning are useful as long as
    // the diagnosis does not blame the rule, while 0 records never are.
    RecordsVerdict verdict{bench.sourceWarnings() + diagnosis.lines, tally.records > 0 && !diagnosis.ruleAtFault};
    if (!series && bench.catalogue().selected() < 0 && tally.records == 0)
        verdict.warnings << u"string data needs a data number: save the rule with --data-name"_s;
    return verdict;
}

bool warnAboutRecords(const Workbench& bench, Io& io)
{
    const RecordsVerdict verdict = judgeRecords(bench);
    for (const QString& line : verdict.warnings)
        io.err << "warning: " << maskPasswords(line) << "\n";
    return verdict.useful;
}

} // namespace korvesta::cli
