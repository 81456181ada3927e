/*
 * Parses and writes record texts, merges one record into a date-ordered list, and puts one line at
 * the head of a text. No call leaves state for the next; changes reach only the caller's list in
 * mergeRecord and the file in writeIni. The line parsers skip lines with too few bars.
 */
#include "Oracles.h"

#include "app/AppFolder.h"
#include "app/Ini.h"
#include "app/StockCodes.h"
#include "extract/TextNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvesta {

Status writeIni(const QString& file, const QString& section, const QString& key, const QString& value)
{
    Result<IniDocument> loaded = IniDocument::load(file);
    if (!loaded)
        return fail(loaded.error());
    loaded->setValue(section, key, value);
    return loaded->save(file);
}

QString lookupStockCode(const QString& appFolder, const QString& name)
{
    const QString code = readIni(stockListPath(appFolder), u"名称"_s, name);
    return isStockCode(code) ? code : QString();
}


// 12345.678 is held as the float 12345.677734375; seven digits make that 12345.68, so the text
// shows 12345.680.
QString recordText(quint32 date, float value)
{
    // Seven significant digits are what a float holds; the text shows no more than that.
    const double rounded = QString::number(double(value), 'g', 7).toDouble();
    return QString::number(date) + u',' + threeDecimals(rounded);
}

QString recordText(const SeriesRecord& record)
{
    return recordText(record.date, record.value());
}

std::optional<SeriesRecord> parseRecordText(QStringView text)
{
    // The length is tested first because text[8] relies on it: eight digits, the comma and at
    // least one character make ten.
    if (text.size() < 10 || text[8] != u',' ||
        !std::all_of(text.begin(), text.begin() + 8, [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const std::optional<double> value = parseDouble(text.sliced(9));
    // Must come before the cast: converting a double beyond the float range is undefined.
    if (!value || std::fabs(*value) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return SeriesRecord::make(text.first(8).toUInt(), float(*value));
}

MergeStatus mergeRecord(QList<SeriesRecord>& records, const SeriesRecord& record)
{
    const auto byDate = [](const SeriesRecord& a, const SeriesRecord& b) { return a.date < b.date; };
    // Stable, so that equal dates keep their stored order for unique below. Dates 3, 1, 3 become
    // 1, 3, and a record of date 2 then goes in at index 1.
    std::stable_sort(records.begin(), records.end(), byDate);
    // of equal dates the first one stays, as TongDaXin shows that one
    const auto kept = std::unique(records.begin(), records.end(),
                                  [](const SeriesRecord& a, const SeriesRecord& b) { return a.date == b.date; });
    records.erase(kept, records.end());
    const auto at = std::lower_bound(records.begin(), records.end(), record, byDate);
    if (at != records.end() && at->date == record.date) {
        *at = record;
        return MergeStatus::Replaced;
    }
    records.insert(at, record);
    return MergeStatus::Added;
}

// Putting "A|9" with key "A|" into the lines "A|1" and "B|2" gives "A|9" and "B|2".
QString putStringLine(const QString& content, const QString& line, const QString& key)
{
    if (key.size() >= line.size())
        return content;
    QString out = line + u"\r\n"_s;
    QList<QStringView> kept = QStringView(content).split(u'\n');
    if (content.isEmpty() || content.endsWith(u'\n'))
        kept.removeLast(); // no line after the last line end
    for (QStringView older : kept) {
        // The split is at LF alone, so lines ended by LF or by CR LF both come out with CR LF.
        if (older.endsWith(u'\r'))
            older.chop(1);
        if (!older.startsWith(key)) {
            out += older;
            out += u"\r\n"_s;
        }
    }
    // Blank lines at the end go, down to one CR LF; those between other lines stay.
    while (out.endsWith(u"\r\n\r\n"_s))
        out.chop(2);
    return out;
}

QList<ExtractedRecord> seriesRecords(const QStringList& lines)
{
    QList<ExtractedRecord> records;
    for (QString line : lines) {
        line.remove(u'\r').remove(u'\n');
        const qsizetype bar = line.indexOf(u'|');
        if (bar < 0)
            continue;
        ExtractedRecord record;
        record.code = line.left(bar);
        QString text = line.mid(bar + 1);
        // Text after a second bar is dropped: "600000|20160722,1.5|" gives time 20160722 and value
        // 1.5.
        if (const qsizetype end = text.indexOf(u'|'); end >= 0)
            text.truncate(end);
        const qsizetype comma = text.indexOf(u',');
        const std::optional<double> value = comma < 0 ? std::nullopt : parseDouble(QStringView(text).sliced(comma + 1));
        if (value) {
            record.time = text.left(comma);
            record.value = *value;
            record.valueCell = true;
        } else {
            record.time = text;
        }
        records.append(record);
    }
    return records;
}

QList<ExtractedRecord> stringRecords(const QStringList& lines)
{
    QList<ExtractedRecord> records;
    for (const QString& line : lines) {
        QStringList fields = line.split(u'|');
        if (fields.size() < 5)
            continue;
        ExtractedRecord record;
        record.code = fields.at(1);
        // The value leaves the list before the rest is joined, so bars inside the text survive:
        // "1|600000|7|a|b|2.5" gives "a|b" and 2.5. A value that does not parse counts as 0.
        record.value = parseDouble(fields.takeLast()).value_or(0);
        record.valueCell = true;
        record.stringValue = fields.mid(3).join(u'|');
        records.append(record);
    }
    return records;
}

} // namespace korvesta
