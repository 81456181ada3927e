#pragma once

#include "extract/Extraction.h"

#include <QString>
#include <QStringList>

#include <functional>

// The line formats TongDaXin's files and our lists use for a record.
namespace korvesta {

// "2" Beijing (920xxx, 43xxxx, 83xxxx, 87xxxx), "1" above 500000 (Shanghai, 900xxx B shares
// included), "0" otherwise: the market of a series file name and of a string-data line.
QString marketDigit(QStringView code);

QString seriesLine(const ExtractedRecord& record); // "600000|20160722,14534|"
// "1|600000|5|20160722机构买入|14534.000"
QString stringLine(const ExtractedRecord& record, const QString& dataNumber);
// The text field of a string line, whatever escapes the source decoded to: control characters
// up to CR (line ends included) removed, "|" replaced by the full-width "｜", so that the text
// can neither end its line nor shift the fields after it.
QString stringLineText(QStringView text);
// The List2 line of one of an extraction's records, series or string form.
QString recordLine(const ExtractionResult& result, const ExtractedRecord& record);
// The List2 lines of an extraction.
QStringList recordLines(const ExtractionResult& result);
// The same in UTF-8, each line followed by "\n", made on the pool in pieces of about 200 kB
// and handed to write a few at a time, in order: a million lines are not held at once.
void writeRecordLines(const ExtractionResult& result, const std::function<void(const QList<QByteArray>& pieces)>& write);

} // namespace korvesta
