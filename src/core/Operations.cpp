/*
 * Joins stored rules, source loading and extraction in two calls that share no state: one yields a
 * rule with its prepared text, the other turns such a pair into records.
 */
#include "Operations.h"

#include "extract/StockList.h"
#include "rules/RuleStore.h"
#include "tdx/CodeTables.h"

namespace korvesta {

SourceLoad loadStoredSource(const QString& entry, const SourceEnvironment& environment, const TaskSink& report,
                            const CancelFlag* cancel)
{
    SourceLoad load;
    const Result<ImportRule> read = loadRuleFromSettings(environment.settingsPath, entry);
    // The fields stay empty; the user must learn that they are not the stored rule.
    if (!read)
        report.say(TaskKind::Warning, read.error());
    load.rule = read.valueOr(ImportRule{});
    // Set after the fallback, so even an unreadable rule loads this entry's text.
    load.rule.source = entry;
    load.text = loadSourceText(load.rule, environment, report, cancel, &load.warnings);
    return load;
}

ExtractionResult testImportRecords(const ImportRule& rule, const QString& text, ExtractionOptions options,
                                   const QString& appFolder, const QString& tdxFolder)
{
    StockCodeMap stocks = stockCodeMap(appFolder, tdxFolder);
    // The lambda refers to the local stocks; options is this call's own copy, so no caller keeps a
    // dangling lookup.
    options.lookup = [&stocks](const QString& name) { return stocks.lookup(name); };
    return extractRecords(rule, text, options);
}

} // namespace korvesta
