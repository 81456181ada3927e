#pragma once

#include "app/Durability.h"
#include "app/Result.h"

#include <QByteArray>
#include <QHash>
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

struct SeriesRead
{
    bool exists = false;
    QByteArray bytes;
    QList<SeriesRecord> records;
    FileStamp stamp; // of the file read
};
// Fails when the file must not be rewritten: too large, unreadable, or a length that is not a
// multiple of 8 (it is then left as it is). The message names the file.
Result<SeriesRead> readSeries(const QString& path);
// The file's bytes and its whole records whatever its length; fails only when it is too large
// or cannot be read.
Result<SeriesRead> readSeriesAsIs(const QString& path);

enum class MergeStatus { Added, Replaced };
QString mergeStatusText(MergeStatus status); // "新增新数据" / "替换原数据"

QByteArray encodeSeries(const QList<SeriesRecord>& records);
// Whether the records are in rising date order with no date twice; otherwise puts them so,
// keeping the first record of a doubled date.
bool putInDateOrder(QList<SeriesRecord>& records);
QList<SeriesRecord> decodeSeries(const QByteArray& bytes); // whole records only

// TongDaXin's formulas see at most this many records of a series file: the newest ones.
inline constexpr qsizetype kTdxShownRecords = 30000;
struct ShownRecords
{
    qsizetype held = 0;         // the records of the file
    quint32 firstShownDate = 0; // the oldest record TongDaXin still shows
};
// For a file's content in date order; nullopt when TongDaXin shows all of it.
std::optional<ShownRecords> recordsPastShown(const QByteArray& content);

// The records of one stored file and those an import brings to it, in the import's order. The
// result and every status are those of writing the records one after another, each into the
// file as the one before left it (the stored records in date order, one per date, the first of a
// doubled date, which is the one TongDaXin shows), but a file in date order is merged, not
// sorted: an import costs a pass over the file.
class SeriesMerge
{
public:
    explicit SeriesMerge(QList<SeriesRecord> stored);

    // The status of the merge, or nullopt when it leaves the content as it was.
    std::optional<MergeStatus> merge(const SeriesRecord& record);
    bool changed() const { return m_changed; }
    // Whether the file as stored already reads as this record (and would not change for it).
    bool holds(const SeriesRecord& record) const;
    QByteArray encode() const;

private:
    const SeriesRecord* storedAt(quint32 date) const;

    QList<SeriesRecord> m_stored; // in date order, one per date
    bool m_clean = true;          // the file was already so: no sort, no doubled date
    bool m_changed = false;
    bool m_merged = false;
    // The imported records, one per date, the latest of each. While the import comes in rising
    // dates they are in date order and need no index.
    QList<SeriesRecord> m_imported;
    bool m_importSorted = true;
    QHash<quint32, qsizetype> m_importedAt;
};

} // namespace korvesta
