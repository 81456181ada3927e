#include "tdx/RecordLines.h"

#include "app/Parallel.h"
#include "extract/TextNumber.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr qsizetype kLinesPerPiece = qsizetype(1) << 15;

// Appends text in UTF-8; codes, dates and values are ASCII and are copied as they are.
void appendUtf8(QByteArray& out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* into = out.data() + at;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            out.resize(at);
            out += text.toUtf8();
            return;
        }
        *into++ = char(c.unicode());
    }
}

// "600000|20160722,14534|"
void appendSeriesLine(QByteArray& out, const ExtractedRecord& record)
{
    appendUtf8(out, record.code);
    out += '|';
    appendUtf8(out, record.time);
    out += ',';
    if (record.valueCell) {
        char buffer[kNumberTextSize];
        char* const end = buffer + sizeof buffer;
        const char* begin = putNumberText(record.value, end);
        out.append(begin, end - begin);
    } else {
        out += "0.00";
    }
    out += '|';
}

} // namespace

QString marketDigit(QStringView code)
{
    if (code.startsWith(u"920"_s) || code.startsWith(u"43"_s) || code.startsWith(u"83"_s) ||
        code.startsWith(u"87"_s))
        return u"2"_s;
    return leadingNumber(code) > 500000 ? u"1"_s : u"0"_s;
}

QString seriesLine(const ExtractedRecord& record)
{
    QByteArray line;
    appendSeriesLine(line, record);
    return QString::fromUtf8(line);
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

void writeRecordLines(const ExtractionResult& result, const std::function<void(const QList<QByteArray>& pieces)>& write)
{
    const QList<ExtractedRecord>& records = result.records;
    const qsizetype perGroup = qsizetype(workerThreads()) * kLinesPerPiece;
    QList<QByteArray> pieces;
    for (qsizetype first = 0; first < records.size(); first += perGroup) {
        const qsizetype last = std::min(records.size(), first + perGroup);
        pieces.resize((last - first + kLinesPerPiece - 1) / kLinesPerPiece);
        parallelFor(pieces.size(), [&](qsizetype piece) {
            const qsizetype from = first + piece * kLinesPerPiece;
            const qsizetype to = std::min(last, from + kLinesPerPiece);
            QByteArray& bytes = pieces[piece];
            bytes.resize(0); // the room of the group before is used again
            bytes.reserve((to - from) * 32);
            for (qsizetype at = from; at < to; ++at) {
                if (result.series)
                    appendSeriesLine(bytes, records.at(at));
                else
                    appendUtf8(bytes, stringLine(records.at(at), result.dataNumber));
                bytes += '\n';
            }
        });
        write(pieces);
    }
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
