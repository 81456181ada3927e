#include "rules/RuleStore.h"

#include "app/FileLock.h"
#include "app/Ini.h"
#include "app/PathCase.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// An entry's rule is found by its exact section name, so two web sources that differ in letter
// case keep a rule each; a local path finds the section of the same file, whatever its letter
// case where the file system ignores case, and whatever its slashes on Windows: a rule saved
// under C:/data/x.csv belongs to the entry C:\data\x.csv, the form the list is given.
SectionMatch ruleSectionMatch(const QString& entry)
{
    if (SourceEntry::isWeb(entry))
        return SectionMatch::Exact;
    if (localPathsTakeEitherSlash())
        return SectionMatch::WindowsPath;
    return localPathsIgnoreCase() ? SectionMatch::IgnoreCase : SectionMatch::Exact;
}

} // namespace

Status saveRuleToSettings(const QString& settingsPath, const QString& tdxFolder, const ImportRule& rule)
{
    return whileLocked(settingsPath, [&]() -> Status {
        // Unread, the other rules would be lost with the rewrite.
        Result<IniDocument> loaded = IniDocument::load(settingsPath);
        if (!loaded)
            return fail(loaded.error());
        IniDocument& doc = *loaded;
        doc.setValue(u"通达信目录"_s, u"目录"_s, tdxFolder);
        const QString section = escapeSection(rule.source);
        const SectionMatch match = ruleSectionMatch(rule.source);
        for (const RuleKey& key : ruleKeys()) {
            const QString& value = rule.*key.field;
            doc.setValue(section, QString::fromUtf16(key.key), key.escaped ? escapeValue(value) : value, match);
        }
        for (const RuleKey& key : optionalRuleKeys()) {
            const QString& value = rule.*key.field;
            const QString name = QString::fromUtf16(key.key);
            // a cleared field must not leave its old value behind
            if (!value.isEmpty() || doc.contains(section, name, match))
                doc.setValue(section, name, key.escaped ? escapeValue(value) : value, match);
        }
        return doc.save(settingsPath); // the writer names the file and the reason
    });
}

Result<ImportRule> loadRuleFromSettings(const QString& settingsPath, const QString& entry)
{
    const Result<IniDocument> settings = IniDocument::load(settingsPath);
    if (!settings)
        return fail(settings.error());
    return ruleFromSettings(*settings, entry);
}

ImportRule ruleFromSettings(const IniDocument& doc, const QString& entry)
{
    ImportRule rule;
    rule.source = entry;
    const QString section = escapeSection(entry);
    const SectionMatch match = ruleSectionMatch(entry);
    for (const RuleKey& key : ruleKeys()) {
        const QString value = doc.value(section, QString::fromUtf16(key.key), match);
        rule.*key.field = key.escaped ? unescapeValue(value) : value;
    }
    for (const RuleKey& key : optionalRuleKeys()) {
        const QString value = doc.value(section, QString::fromUtf16(key.key), match);
        rule.*key.field = key.escaped ? unescapeValue(value) : value;
    }
    return rule;
}

} // namespace korvesta
