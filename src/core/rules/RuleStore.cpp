#include "rules/RuleStore.h"

#include "app/Ini.h"

using namespace Qt::StringLiterals;

namespace korvesta {

bool SaveRuleToSettings(const QString& settingsPath, const QString& tdxFolder, const ImportRule& rule,
                        QString* error)
{
    QString readError;
    IniDocument doc = IniDocument::load(settingsPath, &readError);
    if (!readError.isEmpty()) {
        if (error)
            *error = readError;
        return false;
    }
    doc.setValue(u"通达信目录"_s, u"目录"_s, tdxFolder);
    const QString section = EscapeSection(rule.source);
    for (const RuleKey& key : RuleKeys()) {
        const QString& value = rule.*key.field;
        doc.setValue(section, QString::fromUtf16(key.key), key.escaped ? EscapeValue(value) : value);
    }
    for (const RuleKey& key : OptionalRuleKeys()) {
        const QString& value = rule.*key.field;
        const QString name = QString::fromUtf16(key.key);
        // a cleared field must not leave its old value behind
        if (!value.isEmpty() || doc.contains(section, name))
            doc.setValue(section, name, key.escaped ? EscapeValue(value) : value);
    }
    return doc.save(settingsPath, error);
}

ImportRule LoadRuleFromSettings(const QString& settingsPath, const QString& entry)
{
    ImportRule rule;
    rule.source = entry;
    const IniDocument doc = IniDocument::load(settingsPath);
    const QString section = EscapeSection(entry);
    for (const RuleKey& key : RuleKeys()) {
        const QString value = doc.value(section, QString::fromUtf16(key.key));
        rule.*key.field = key.escaped ? UnescapeValue(value) : value;
    }
    for (const RuleKey& key : OptionalRuleKeys()) {
        const QString value = doc.value(section, QString::fromUtf16(key.key));
        rule.*key.field = key.escaped ? UnescapeValue(value) : value;
    }
    return rule;
}

} // namespace korvesta
