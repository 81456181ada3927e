#include "tdx/RecordLines.h"

#include "extract/TextNumber.h"

using namespace Qt::StringLiterals;

namespace korvesta {

QString marketDigit(QStringView code)
{
    if (code.startsWith(u"920"_s) || code.startsWith(u"43"_s) || code.startsWith(u"83"_s) ||
        code.startsWith(u"87"_s))
        return u"2"_s;
    return leadingNumber(code) > 500000 ? u"1"_s : u"0"_s;
}

QString seriesLine(const ExtractedRecord& record)
{
    return record.code + u'|' + record.time + u',' + valueText(record) + u'|';
}

QString stringLineText(QStringView text)
{
    QString safe = text.toString();
    safe.removeIf([](QChar c) { return c.unicode() <= 13; });
    safe.replace(u'|', u'\uFF5C');
    return safe;
}

QString stringLine(const ExtractedRecord& record, const QString& dataNumber)
{
    // The value as its shown text reads, so a value of more than fifteen digits keeps the
    // rounding of the text.
    return marketDigit(record.code) + u'|' + record.code + u'|' + dataNumber + u'|' +
           stringLineText(record.time + record.stringValue) + u'|' + threeDecimals(leadingNumber(valueText(record)));
}

QString recordLine(const ExtractionResult& result, const ExtractedRecord& record)
{
    return result.series ? seriesLine(record) : stringLine(record, result.dataNumber);
}

QStringList recordLines(const ExtractionResult& result)
{
    QStringList out;
    out.reserve(result.records.size());
    for (const ExtractedRecord& record : result.records)
        out.append(recordLine(result, record));
    return out;
}

} // namespace korvesta
