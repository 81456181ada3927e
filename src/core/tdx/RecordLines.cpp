#include "tdx/RecordLines.h"

#include "app/Parallel.h"
#include "extract/TextNumber.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr qsizetype kLinesPerPiece = qsizetype(1) << 13;

// Puts text in UTF-8 at into, which has room for three bytes a character; returns its end.
// Codes, dates and values are ASCII and are copied as they are.
char* putUtf8(QStringView text, char* into)
{
    char* const start = into;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            return std::copy(utf8.cbegin(), utf8.cend(), start);
        }
        *into++ = char(c.unicode());
    }
    return into;
}

// The most bytes a series line takes in UTF-8.
qsizetype seriesLineMost(const ExtractedRecord& record)
{
    return 3 * (record.code.size() + record.time.size()) + kNumberTextSize + 3;
}

// "600000|20160722,14534|" at into, which has room for seriesLineMost; returns its end.
char* putSeriesLine(const ExtractedRecord& record, char* into)
{
    into = putUtf8(record.code, into);
    *into++ = '|';
    into = putUtf8(record.time, into);
    *into++ = ',';
    if (record.valueCell) {
        char buffer[kNumberTextSize];
        char* const end = buffer + sizeof buffer;
        into = std::copy(static_cast<const char*>(putNumberText(record.value, end)), static_cast<const char*>(end), into);
    } else {
        into = std::copy_n("0.00", 4, into);
    }
    *into++ = '|';
    return into;
}

// Makes bytes hold what put writes into room of most bytes.
template <typename Put>
void putInto(QByteArray& bytes, qsizetype most, const Put& put)
{
    const qsizetype at = bytes.size();
    bytes.resize(at + most);
    bytes.resize(put(bytes.data() + at) - bytes.constData());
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
    putInto(line, seriesLineMost(record), [&](char* into) { return putSeriesLine(record, into); });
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
            if (!result.series) {
                bytes.reserve((to - from) * 64);
                for (qsizetype at = from; at < to; ++at) {
                    const QString line = stringLine(records.at(at), result.dataNumber);
                    putInto(bytes, 3 * line.size() + 1, [&](char* into) {
                        into = putUtf8(line, into);
                        *into++ = '\n';
                        return into;
                    });
                }
                return;
            }
            qsizetype most = 0;
            for (qsizetype at = from; at < to; ++at)
                most += seriesLineMost(records.at(at)) + 1;
            putInto(bytes, most, [&](char* into) {
                for (qsizetype at = from; at < to; ++at) {
                    into = putSeriesLine(records.at(at), into);
                    *into++ = '\n';
                }
                return into;
            });
            bytes.squeeze(); // the room left over goes back at once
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
