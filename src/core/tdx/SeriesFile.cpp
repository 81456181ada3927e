/*
 * Turns series files into records and back, and works out what an import changes in one.
 * readSeries gives the records of a file, a SeriesMerge built from them takes the imported records
 * one at a time, and its encode() gives the new content as bytes; writing them is left to the
 * caller. The merge keeps stored and imported records in separate lists until encode() joins them.
 * The stored list is put in date order at construction, which its binary search and the joining
 * pass both rely on.
 */
#include "tdx/SeriesFile.h"

#include "tdx/RecordLines.h"
#include "extract/TextNumber.h"

#include "tdx/DataCatalogue.h"
#include "app/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr int kRecordSize = 8;
// 256 MiB, or 33554432 records.
constexpr qint64 kMaxSeriesBytes = qint64(256) << 20;

} // namespace

QString seriesFolder(const QString& tdxFolder, int dataNumber)
{
    return signalsFolder(tdxFolder) + u"/signals_user_"_s + QString::number(dataNumber);
}

// Data number 5 and code 600000 give a path ending in "/signals_user_5/1_600000.dat".
QString seriesFilePath(const QString& tdxFolder, int dataNumber, const QString& code)
{
    return seriesFolder(tdxFolder, dataNumber) + u'/' + marketDigit(code) + u'_' + code + u".dat"_s;
}

float SeriesRecord::value() const
{
    return std::bit_cast<float>(bits);
}

QByteArray SeriesRecord::bytes() const
{
    QByteArray out(kRecordSize, Qt::Uninitialized);
    qToLittleEndian<quint32>(date, out.data());
    qToLittleEndian<quint32>(bits, out.data() + 4);
    return out;
}

SeriesRecord SeriesRecord::make(quint32 date, float value)
{
    return {date, std::bit_cast<quint32>(value)};
}

namespace {

// Every reason names the file: a batch reports many files, and this one is left as it is.
auto seriesFailure(const QString& path, const QString& reason)
{
    return fail(QDir::toNativeSeparators(path) + u' ' + reason);
}

} // namespace

Result<SeriesRead> readSeriesAsIs(const QString& path)
{
    SeriesRead read;
    Result<QByteArray> bytes = readFileBytes(path, kMaxSeriesBytes, &read.stamp);
    if (!bytes) {
        // What is there is asked only now: nearly every file the read finds.
        const QFileInfo info(path);
        // A path with no file at it, a folder included, is no failure: the result has exists false
        // and no records.
        if (!info.isFile())
            return read;
        if (info.size() > kMaxSeriesBytes)
            return seriesFailure(path, u"文件过大 "_s + QString::number(info.size()) + u" 字节"_s);
        return fail(bytes.error()); // it names the file
    }
    read.exists = true;
    read.bytes = std::move(*bytes);
    read.records = decodeSeries(read.bytes);
    return read;
}

Result<SeriesRead> readSeries(const QString& path)
{
    Result<SeriesRead> read = readSeriesAsIs(path);
    // A length of 20 is two records and 4 stray bytes, which encoding the records again would
    // drop. A missing file passes, its byte count being 0.
    if (read && read->bytes.size() % kRecordSize != 0)
        return seriesFailure(path, u"文件长度 "_s + QString::number(read->bytes.size()) + u" 字节，不是 8 的整数倍"_s);
    return read;
}

QList<SeriesRecord> decodeSeries(const QByteArray& bytes)
{
    QList<SeriesRecord> records;
    records.reserve(bytes.size() / kRecordSize);
    // Stops before a partial record: of 20 bytes, those at 0 and 8 are decoded, and at 16 the end
    // would be 24.
    for (qsizetype at = 0; at + kRecordSize <= bytes.size(); at += kRecordSize) {
        const char* data = bytes.constData() + at;
        records.append({qFromLittleEndian<quint32>(data), qFromLittleEndian<quint32>(data + 4)});
    }
    return records;
}

std::optional<ShownRecords> recordsPastShown(const QByteArray& content)
{
    const qsizetype held = content.size() / kRecordSize;
    if (held <= kTdxShownRecords)
        return std::nullopt;
    // With 30002 records held, the first 2 are past what is shown, so the date is read at byte 16.
    // At exactly 30000 nothing is hidden and the function has already returned.
    return ShownRecords{held, qFromLittleEndian<quint32>(content.constData() + (held - kTdxShownRecords) * kRecordSize)};
}

QString mergeStatusText(MergeStatus status)
{
    return status == MergeStatus::Replaced ? u"替换原数据"_s : u"新增新数据"_s;
}

namespace {

bool byDate(const SeriesRecord& a, const SeriesRecord& b)
{
    return a.date < b.date;
}

} // namespace

bool putInDateOrder(QList<SeriesRecord>& records)
{
    // Equal dates count as not rising, so a doubled date alone leads to the sort. An empty list is
    // in order.
    const auto notRising = [](const SeriesRecord& a, const SeriesRecord& b) { return a.date >= b.date; };
    if (std::adjacent_find(records.cbegin(), records.cend(), notRising) == records.cend())
        return true;
    // Stable, and unique keeps the first of equal neighbours: of a doubled date, the record
    // first in the file stays, as TongDaXin shows that one.
    std::stable_sort(records.begin(), records.end(), byDate);
    const auto kept = std::unique(records.begin(), records.end(),
                                  [](const SeriesRecord& a, const SeriesRecord& b) { return a.date == b.date; });
    records.erase(kept, records.end());
    return false;
}

SeriesMerge::SeriesMerge(QList<SeriesRecord> stored) : m_stored(std::move(stored))
{
    m_clean = putInDateOrder(m_stored);
}

// The pointer is into m_stored, which does not change after construction, so it outlasts appends
// to m_imported.
const SeriesRecord* SeriesMerge::storedAt(quint32 date) const
{
    // The usual import adds the newest day, past the last stored one.
    if (m_stored.isEmpty() || date > m_stored.constLast().date)
        return nullptr;
    // Bits of 0 serve as filler, as byDate compares dates only.
    const auto at = std::lower_bound(m_stored.cbegin(), m_stored.cend(), SeriesRecord{date, 0}, byDate);
    return at != m_stored.cend() && at->date == date ? &*at : nullptr;
}

// Compares the record with what the file would hold for its date by now: the latest import of that
// date, or else the stored record.
std::optional<MergeStatus> SeriesMerge::merge(const SeriesRecord& record)
{
    // The first merge puts an unordered file in order, which changes it whatever the record.
    const bool reordered = !m_clean && !std::exchange(m_merged, true);

    const SeriesRecord* current = nullptr;
    // A date past the last imported one cannot have been imported before, so only the stored
    // records need a look.
    if (m_importSorted && (m_imported.isEmpty() || record.date > m_imported.constLast().date)) {
        current = storedAt(record.date);
        m_imported.append(record);
    } else {
        // The first date that does not rise ends the sorted state for good, and the imports so far
        // are indexed by position. After dates 20240102 and 20240103, a second 20240102 is found
        // at position 0 and overwritten there.
        if (m_importSorted) {
            m_importSorted = false;
            m_importedAt.reserve(m_imported.size() + 1);
            for (qsizetype i = 0; i < m_imported.size(); ++i)
                m_importedAt.insert(m_imported.at(i).date, i);
        }
        const auto known = m_importedAt.constFind(record.date);
        if (known != m_importedAt.cend()) {
            SeriesRecord& latest = m_imported[*known];
            // Must be worked out before the next line overwrites the earlier import.
            const bool same = latest == record && !reordered;
            latest = record;
            m_changed = m_changed || !same;
            return same ? std::nullopt : std::optional(MergeStatus::Replaced);
        }
        current = storedAt(record.date);
        m_importedAt.insert(record.date, m_imported.size());
        m_imported.append(record);
    }
    if (!current) {
        m_changed = true;
        return MergeStatus::Added;
    }
    // Equality is of bits, not of float values: 0.0 and -0.0 differ, while a NaN equals itself
    // when its bits match.
    const bool same = *current == record && !reordered;
    m_changed = m_changed || !same;
    return same ? std::nullopt : std::optional(MergeStatus::Replaced);
}

// Looks at the stored records alone; those merged since play no part.
bool SeriesMerge::holds(const SeriesRecord& record) const
{
    const SeriesRecord* stored = storedAt(record.date);
    return m_clean && stored && *stored == record;
}

QByteArray SeriesMerge::encode() const
{
    // Sorting a copy keeps the positions in m_importedAt valid, so merging can go on after an
    // encode.
    QList<SeriesRecord> imported = m_imported;
    if (!m_importSorted)
        std::sort(imported.begin(), imported.end(), byDate); // one per date, so any sort will do
    // Two runs in date order; on a date in both the imported record wins.
    QByteArray bytes((m_stored.size() + imported.size()) * kRecordSize, Qt::Uninitialized);
    char* out = bytes.data();
    const auto put = [&out](const SeriesRecord& record) {
        qToLittleEndian<quint32>(record.date, out);
        qToLittleEndian<quint32>(record.bits, out + 4);
        out += kRecordSize;
    };
    auto s = m_stored.cbegin();
    for (const SeriesRecord& record : std::as_const(imported)) {
        for (; s != m_stored.cend() && s->date < record.date; ++s)
            put(*s);
        // Skips the stored record that the import replaces. With stored dates 1, 3, 5 and imported
        // 3, 4, the buffer has room for 5 records, but 1, 3, 4, 5 are written, and the final
        // truncate cuts 40 bytes to 32.
        if (s != m_stored.cend() && s->date == record.date)
            ++s;
        put(record);
    }
    for (; s != m_stored.cend(); ++s)
        put(*s);
    bytes.truncate(out - bytes.constData());
    return bytes;
}

// Writes the records in the order given, doubled dates included; ordering them is up to the
// caller.
QByteArray encodeSeries(const QList<SeriesRecord>& records)
{
    QByteArray bytes(records.size() * kRecordSize, Qt::Uninitialized);
    char* out = bytes.data();
    for (const SeriesRecord& record : records) {
        qToLittleEndian<quint32>(record.date, out);
        qToLittleEndian<quint32>(record.bits, out + 4);
        out += kRecordSize;
    }
    return bytes;
}

} // namespace korvesta
