#include "Operations.h"

#include "extract/StockList.h"
#include "rules/RuleStore.h"

namespace korvesta {

SourceLoad loadStoredSource(const QString& entry, const SourceEnvironment& environment, const TaskSink& report,
                            const CancelFlag* cancel)
{
    SourceLoad load;
    load.rule = loadRuleFromSettings(environment.settingsPath, entry);
    load.text = loadSourceText(load.rule, environment, report, cancel, &load.warnings);
    return load;
}

ExtractionResult testImportRecords(const ImportRule& rule, const QString& text, ExtractionOptions options,
                                   const QString& appFolder)
{
    StockCodeMap stocks(appFolder);
    options.lookup = [&stocks](const QString& name) { return stocks.lookup(name); };
    return extractRecords(rule, text, options);
}

} // namespace korvesta
