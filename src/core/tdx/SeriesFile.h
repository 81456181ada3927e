#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvesta {

// "1" Shanghai (above 500000, 900xxx B shares), "2" Beijing (920xxx, 43xxxx, 83xxxx, 87xxxx),
// "0" otherwise.
QString marketDigit(QStringView code);
QString seriesFolder(const QString& tdxFolder, int dataNumber);
QString seriesFilePath(const QString& tdxFolder, int dataNumber, const QString& code);

// One 8-byte record: date YYYYMMDD as uint32 LE, value as float LE. The value is kept as its
// stored bits, so a record nobody changes is written back exactly as it was.
struct SeriesRecord
{
    quint32 date = 0;
    quint32 bits = 0;
    float value() const;
    QByteArray bytes() const;
    static SeriesRecord make(quint32 date, float value);
    bool operator==(const SeriesRecord&) const = default;
};

// "20160722,14534.000": the value rounded to 7 significant digits, three decimals.
QString recordText(quint32 date, float value);
QString recordText(const SeriesRecord& record);

// A record text "YYYYMMDD,value" turned into a record; nullopt when the date is not eight
// ASCII digits followed by ",", or the rest is not a number that fits a float.
std::optional<SeriesRecord> parseRecordText(QStringView text);
struct RecordTextParts
{
    quint32 date = 0;
    double value = 0; // as the text gives it, before it becomes a float
};
std::optional<RecordTextParts> readRecordText(QStringView text);

struct SeriesRead
{
    bool exists = false;
    bool badLength = false; // not a multiple of 8: left as it is
    QByteArray bytes;
    QList<SeriesRecord> records;
    QString error; // set when the file must not be rewritten (bad length, unreadable)
};
SeriesRead readSeries(const QString& path);

enum class MergeStatus { Added, Replaced };
QString mergeStatusText(MergeStatus status); // "新增新数据" / "替换原数据"

// Replaces the first record of the same date or appends, then sorts by date keeping the order
// of equal dates.
MergeStatus mergeRecord(QList<SeriesRecord>& records, const SeriesRecord& record);
QByteArray encodeSeries(const QList<SeriesRecord>& records);

} // namespace korvesta
