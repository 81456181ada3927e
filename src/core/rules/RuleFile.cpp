#include "rules/RuleFile.h"

#include "app/Files.h"
#include "app/Ini.h"
#include "rules/SourceList.h"

using namespace Qt::StringLiterals;

namespace korvesta {

QString plugFolder(const QString& appFolder)
{
    return appFolder + u"plug"_s;
}

namespace {

// Windows opens a device instead of a file for these names, whatever extension follows.
bool isReservedWindowsName(QStringView note)
{
    QStringView base = note.left(note.indexOf(u'.'));
    while (base.endsWith(u' '))
        base.chop(1);
    static const QStringList kDevices{u"CON"_s, u"PRN"_s, u"AUX"_s, u"NUL"_s};
    if (kDevices.contains(base, Qt::CaseInsensitive))
        return true;
    return base.size() == 4 && (base.startsWith(u"COM"_s, Qt::CaseInsensitive) || base.startsWith(u"LPT"_s, Qt::CaseInsensitive)) &&
           base[3] >= u'1' && base[3] <= u'9';
}

} // namespace

bool isSafeRuleName(const QString& note)
{
    if (note == u"."_s || note == u".."_s)
        return false;
    for (QChar c : note) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"/\\:*?\"<>|").contains(c))
            return false;
    }
    // Windows drops a final dot or blank, so the file would not have the name asked for.
    if (note.endsWith(u'.') || note.endsWith(u' '))
        return false;
    return !isReservedWindowsName(note);
}

QString ruleFilePath(const QString& appFolder, const QString& note)
{
    return plugFolder(appFolder) + u'/' + note + u".qel"_s;
}

QString ruleFileText(const ImportRule& rule)
{
    const QString lines[] = {
        rule.source,
        escapeValue(rule.listSeparator),
        escapeValue(rule.dataSeparator),
        rule.codeIndex,
        rule.timeIndex,
        rule.stringIndex,
        rule.valueIndex,
        escapeValue(rule.contentStart),
        escapeValue(rule.contentEnd),
        escapeValue(rule.timeStart),
        escapeValue(rule.timeEnd),
        rule.fixedTime,
        rule.filterPattern,
    };
    QString text;
    for (const QString& line : lines)
        text += line + u"\r\n"_s;
    // Later lines only when set: a rule without them is the thirteen lines it always was.
    if (!rule.requestHeaders.isEmpty() || !rule.jsonPath.isEmpty())
        text += escapeValue(rule.requestHeaders) + u"\r\n"_s;
    if (!rule.jsonPath.isEmpty())
        text += rule.jsonPath + u"\r\n"_s;
    return text;
}

std::optional<RuleFileContent> parseRuleFile(const QString& text)
{
    // too short to hold a web entry
    if (text.indexOf(u"\r\n"_s) < 4)
        return std::nullopt;

    QStringList lines = text.split(u"\r\n"_s);
    // every line read ends in CR LF, so the piece after the last one is no line
    if (lines.last().isEmpty())
        lines.removeLast();

    RuleFileContent content;
    content.lineCount = int(lines.size());
    const auto line = [&lines](int number) { return number <= lines.size() ? lines[number - 1] : QString(); };

    if (content.lineCount >= 11) {
        ImportRule& rule = content.rule;
        rule.source = line(1);
        rule.listSeparator = unescapeValue(line(2));
        rule.dataSeparator = unescapeValue(line(3));
        rule.codeIndex = line(4);
        rule.timeIndex = line(5);
        rule.stringIndex = line(6);
        rule.valueIndex = line(7);
        rule.contentStart = unescapeValue(line(8));
        rule.contentEnd = unescapeValue(line(9));
        rule.timeStart = unescapeValue(line(10));
        rule.timeEnd = unescapeValue(line(11));
        rule.fixedTime = line(12);
        rule.requestHeaders = unescapeValue(line(14));
        rule.jsonPath = line(15);
        content.hasFields = true;
    }
    if (content.lineCount >= 12) {
        content.rule.filterPattern = line(13);
        content.hasFilter = true;
    }
    if (SourceEntry::hasNote(line(1))) {
        content.note = SourceEntry::note(line(1));
        content.address = SourceEntry::address(line(1));
    }
    return content;
}

std::optional<RuleFileContent> readRuleFile(const QString& appFolder, const QString& name)
{
    if (!isSafeRuleName(name))
        return std::nullopt;
    return parseRuleFile(readTextFile(ruleFilePath(appFolder, name)));
}

void applyRuleFile(const RuleFileContent& content, ImportRule& rule)
{
    if (content.hasFields) {
        const ImportRule& file = content.rule;
        static QString ImportRule::*const kFields[] = {
            &ImportRule::source,         &ImportRule::listSeparator, &ImportRule::dataSeparator,
            &ImportRule::codeIndex,      &ImportRule::timeIndex,     &ImportRule::stringIndex,
            &ImportRule::valueIndex,     &ImportRule::contentStart,  &ImportRule::contentEnd,
            &ImportRule::timeStart,      &ImportRule::timeEnd,       &ImportRule::fixedTime,
            &ImportRule::requestHeaders, &ImportRule::jsonPath,      &ImportRule::fileEncoding};
        for (QString ImportRule::*field : kFields)
            rule.*field = file.*field;
    }
    if (content.hasFilter)
        rule.filterPattern = content.rule.filterPattern;
}

} // namespace korvesta
