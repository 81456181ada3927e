#pragma once

#include "app/Result.h"
#include "extract/Extraction.h"
#include "tdx/SeriesFile.h"

#include <QString>

#include <optional>

// Plain, one-at-a-time versions of what the importer does in bulk: the tests compare the fast
// paths against them, and use them to set up fixtures.
namespace korvesta {

// One key written by reading and rewriting the whole file.
Status writeIni(const QString& file, const QString& section, const QString& key, const QString& value);
// Code of a stock name from stock.dat, empty when not listed or not a valid code.
QString lookupStockCode(const QString& appFolder, const QString& name);

// One record written into a file on its own: the stored records in date order, one per date
// (of a date stored twice, the first one), then the record replacing the one of its date or
// added in date order. The plain version SeriesMerge must agree with.
MergeStatus mergeRecord(QList<SeriesRecord>& records, const SeriesRecord& record);

// "20160722,14534.000": the value rounded to 7 significant digits, three decimals.
QString recordText(quint32 date, float value);
QString recordText(const SeriesRecord& record);
// A record text "YYYYMMDD,value" turned into a record; nullopt when the date is not eight
// ASCII digits followed by ",", or the rest is not a number that fits a float.
std::optional<SeriesRecord> parseRecordText(QStringView text);

// One string-data line put on its own: first, with CR LF, and every line of the content that
// starts with the key gone; the content as it is when the line is no longer than the key. The
// plain version putStringLines must agree with.
QString putStringLine(const QString& content, const QString& line, const QString& key);

// Records as extraction yields them, written as their record lines "code|time,value|". A line
// whose value is not a number keeps all after the first "|" as its time, without a value cell;
// a line without "|" gives no record.
QList<ExtractedRecord> seriesRecords(const QStringList& lines);
// Records from string-data lines "market|code|number|text|value": the text is the string
// column. A line with fewer fields gives no record.
QList<ExtractedRecord> stringRecords(const QStringList& lines);

} // namespace korvesta
