#pragma once

#include "rules/ImportRule.h"

#include <optional>

namespace korvesta {

QString plugFolder(const QString& appFolder); // appFolder + "plug"
// A note can name a rule file only when it stays inside the plug folder and Windows accepts it.
bool isSafeRuleName(const QString& note);
QString ruleFilePath(const QString& appFolder, const QString& note);

// The thirteen lines of an exported rule, each followed by CR LF (writeTextFile adds one more);
// line 14 holds the request headers (escaped) and line 15 the JSON path, each only when needed.
QString ruleFileText(const ImportRule& rule);

// What a rule file sets: fewer than eleven lines set only the note and the address.
struct RuleFileContent
{
    int lineCount = 0;
    ImportRule rule;            // lines 1-12, 14 and 15 when lineCount >= 11
    bool hasFields = false;     // lineCount >= 11
    bool hasFilter = false;     // lineCount >= 12: filterPattern is line 13
    QString note;
    QString address;
};
// nullopt when the text has no CR LF or its first line is shorter than four characters.
std::optional<RuleFileContent> parseRuleFile(const QString& text);
// plug/NAME.qel read and parsed; nullopt also for a name that would leave the plug folder and a
// file that is not there.
std::optional<RuleFileContent> readRuleFile(const QString& appFolder, const QString& name);
// What a rule file sets of a rule: the fields it holds, its filter when it has one. The data
// name is not in it and stays; the file encoding is cleared, a rule file being for web sources.
void applyRuleFile(const RuleFileContent& content, ImportRule& rule);

} // namespace korvesta
