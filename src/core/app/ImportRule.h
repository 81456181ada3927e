#pragma once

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

inline constexpr char16_t kAppTitle[] = u"Korvesta";

// The program folder with exactly one trailing separator; the prefix of every file we keep.
QString makeAppFolder(const QString& programFolder);
QString settingsFilePath(const QString& appFolder);  // appFolder + "Korvesta_setup.ini"
QString stockListPath(const QString& appFolder);      // appFolder + "stock.dat"
QString sourceListPath(const QString& appFolder);     // appFolder + "文件列表.txt"

} // namespace korvesta
