#pragma once

#include "app/AppFolder.h"

#include <QString>

#include <array>

namespace korvesta {

struct ImportRule
{
    QString source;
    QString listSeparator;
    QString dataSeparator;
    QString dataName;
    QString codeIndex;
    QString timeIndex;
    QString stringIndex;
    QString valueIndex;
    QString contentStart;
    QString contentEnd;
    QString filterPattern;
    QString timeStart;
    QString timeEnd;
    QString fixedTime;
    // Off while empty, so a rule stored before these existed reads and works as it did.
    QString requestHeaders; // "Name: value" lines, CR LF between them, sent with a web fetch
    QString jsonPath;       // path to the array of rows in a JSON body, e.g. "result.data"
    QString fileEncoding;   // GBK (also when empty), UTF-8 or 自动, for a local file

    bool operator==(const ImportRule&) const = default;
};

// One stored key of a rule section, in the order a save writes them.
struct RuleKey
{
    const char16_t* key;
    QString ImportRule::*field;
    bool escaped;
};
const std::array<RuleKey, 12>& ruleKeys();
// Keys written only once they are set, so older rule sections stay byte for byte as they were.
const std::array<RuleKey, 3>& optionalRuleKeys();

} // namespace korvesta
