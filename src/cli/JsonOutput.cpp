/*
 * Holds what the commands share for --json: the option itself, the printing of a document and the
 * conversion of rules, records and text lists. A command builds a QJsonObject with these helpers
 * and hands it to printJson. Masking happens while a rule is converted, so printJson writes what
 * it is given and a caller that adds other texts has to mask them itself.
 */
#include "JsonOutput.h"

#include "net/PasswordMask.h"
#include "net/RequestHeaders.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

QCommandLineOption jsonOption()
{
    return {u"json"_s, u"print one JSON document instead of text lines"_s};
}

void printJson(Io& io, const QJsonObject& document)
{
    // toJson returns bytes that are already UTF-8, so they go to writeUtf8 and not through a text
    // conversion.
    writeUtf8(io.out, QJsonDocument(document).toJson(QJsonDocument::Indented));
}

QJsonObject ruleJson(const ImportRule& rule)
{
    QJsonArray headers;
    const QString masked = maskedRequestHeaders(rule.requestHeaders);
    // The headers are masked as one text and then cut into an array item per line. SkipEmptyParts
    // makes a rule without headers give an empty array and not one empty string.
    for (const QString& line : masked.split(u"\r\n"_s, Qt::SkipEmptyParts))
        headers.append(line);
    return {
        {u"source"_s, maskPasswords(rule.source)},
        {u"listSeparator"_s, rule.listSeparator},
        {u"dataSeparator"_s, rule.dataSeparator},
        {u"dataName"_s, rule.dataName},
        {u"codeIndex"_s, rule.codeIndex},
        {u"timeIndex"_s, rule.timeIndex},
        {u"stringIndex"_s, rule.stringIndex},
        {u"valueIndex"_s, rule.valueIndex},
        {u"contentStart"_s, rule.contentStart},
        {u"contentEnd"_s, rule.contentEnd},
        {u"filterPattern"_s, rule.filterPattern},
        {u"timeStart"_s, rule.timeStart},
        {u"timeEnd"_s, rule.timeEnd},
        {u"requestHeaders"_s, headers},
        {u"jsonPath"_s, rule.jsonPath},
        {u"fileEncoding"_s, rule.fileEncoding},
    };
}

QJsonObject recordJson(const ExtractedRecord& record, const QString& line)
{
    return {{u"code"_s, record.code},
            {u"time"_s, record.time},
            {u"string"_s, record.stringValue},
            {u"value"_s, valueText(record)},
            {u"line"_s, line}};
}

QJsonArray stringsJson(const QStringList& texts)
{
    return QJsonArray::fromStringList(texts);
}

} // namespace korvesta::cli
