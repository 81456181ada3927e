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

} // namespace korvesta
