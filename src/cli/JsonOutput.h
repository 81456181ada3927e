#pragma once

#include "Command.h"

#include "extract/Extraction.h"
#include "rules/ImportRule.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace korvesta::cli {

// --json: one JSON document on stdout instead of text lines, so a scheduled run can check a
// result without reading Chinese text.
QCommandLineOption jsonOption();
void printJson(Io& io, const QJsonObject& document);

// Every field by its English name; request header values are masked, as they may be secrets.
QJsonObject ruleJson(const ImportRule& rule);
QJsonObject recordJson(const ExtractedRecord& record, const QString& line);
QJsonArray stringsJson(const QStringList& texts);

} // namespace korvesta::cli
