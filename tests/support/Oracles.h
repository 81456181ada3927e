#pragma once

#include "tdx/SeriesFile.h"

#include <QString>

#include <optional>

// Plain, one-at-a-time versions of what the importer does in bulk: the tests compare the fast
// paths against them, and use them to set up fixtures.
namespace korvesta {

// One key written by reading and rewriting the whole file.
bool writeIni(const QString& file, const QString& section, const QString& key, const QString& value,
              QString* error = nullptr);
// Code of a stock name from stock.dat, empty when not listed or not a valid code.
QString lookupStockCode(const QString& appFolder, const QString& name);

// "20160722,14534.000": the value rounded to 7 significant digits, three decimals.
QString recordText(quint32 date, float value);
QString recordText(const SeriesRecord& record);
// A record text "YYYYMMDD,value" turned into a record; nullopt when the date is not eight
// ASCII digits followed by ",", or the rest is not a number that fits a float.
std::optional<SeriesRecord> parseRecordText(QStringView text);

} // namespace korvesta
