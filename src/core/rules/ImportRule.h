#pragma once

#include "app/AppFolder.h"
#include "extract/RowRule.h"

#include <QString>

#include <array>

namespace korvesta {

// A source's rule: the rows and cells extraction takes, and where the text comes from and its
// records go.
struct ImportRule : RowRule
{
    QString source;
    QString dataName;
    QString contentStart;
    QString contentEnd;
    QString filterPattern;
    QString fixedTime;
    // Off while empty, so a rule stored before these existed reads and works as it did.
    QString requestHeaders; // "Name: value" lines, CR LF between them, sent with a web fetch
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
