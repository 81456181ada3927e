#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace korvesta {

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

QByteArray encodeSeries(const QList<SeriesRecord>& records);

} // namespace korvesta
