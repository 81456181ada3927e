#include "extract/Extraction.h"

#include "app/Parallel.h"
#include "app/StockCodes.h"
#include "extract/Cleaners.h"
#include "extract/JsonRows.h"
#include "extract/TextNumber.h"
#include "extract/TimeText.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

struct Index
{
    bool set = false;
    double at = 0;
};

Index readIndex(const QString& box)
{
    return {!box.isEmpty(), leadingNumber(box)};
}

// Below this a source is read on one thread: starting threads would cost more than they save.
constexpr qsizetype kParallelRowsFrom = qsizetype(1) << 20;

// Whether two occurrences of the separator can overlap ("aa" in "aaa"). Where they cannot, every
// occurrence is one that reading the rows from the start would find, so the text may be cut at
// any of them.
bool canOverlap(QStringView separator)
{
    for (qsizetype k = 1; k < separator.size(); ++k) {
        if (separator.first(k) == separator.last(k))
            return true;
    }
    return false;
}

// Pieces of whole rows, about equal in size: each starts just after a separator (the first at 0)
// and ends where the next begins, less that separator. The last piece runs to the end.
QList<qsizetype> rowPieceStarts(QStringView text, QStringView separator, qsizetype pieces)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 1; i < pieces; ++i) {
        const qsizetype from = std::max(starts.last(), text.size() * i / pieces);
        const qsizetype at = text.indexOf(separator, from);
        if (at < 0)
            break;
        if (at + separator.size() > starts.last())
            starts.append(at + separator.size());
    }
    return starts;
}

// "," and "|" end the date of a series line: a time holding one would give the record the date
// or value that follows it (a time cut from the page by markers).
bool isSeriesLineDate(QStringView time)
{
    return isSeriesDate(time) && !time.contains(u',') && !time.contains(u'|');
}

// Texts that repeat from row to row (codes, dates), kept once for every record that has them, so
// a million rows do not hold two million small texts of their own. Asked from the threads that
// read the pieces of a source, so it is kept in shards that lock on their own.
template <typename Key, typename Value>
class SharedTexts
{
public:
    template <typename Make>
    Value get(const Key& key, Make make)
    {
        Shard& shard = m_shards[qHash(key) % kShards];
        {
            const QMutexLocker lock(&shard.mutex);
            if (const auto known = shard.texts.constFind(key); known != shard.texts.cend())
                return *known;
        }
        const Value made = make();
        const QMutexLocker lock(&shard.mutex);
        if (shard.texts.size() < kKeptPerShard)
            shard.texts.insert(key, made);
        return made;
    }

private:
    static constexpr size_t kShards = 64;
    static constexpr qsizetype kKeptPerShard = 4096;
    struct Shard
    {
        QMutex mutex;
        QHash<Key, Value> texts;
    };
    std::array<Shard, kShards> m_shards;
};

// The text of each six-digit code, made once and shared by every record with that code. Asked
// for every row, from several threads: a slot per code, filled without a lock, in pages of a
// thousand codes made as codes of theirs come.
class SharedCodes
{
public:
    SharedCodes() = default;
    SharedCodes(const SharedCodes&) = delete;
    SharedCodes& operator=(const SharedCodes&) = delete;
    ~SharedCodes()
    {
        for (std::atomic<Page*>& page : m_pages) {
            if (Page* made = page.load()) {
                for (std::atomic<QString*>& code : made->codes)
                    delete code.load();
                delete made;
            }
        }
    }

    QString get(QStringView sixDigits)
    {
        const int number = sixDigits.toInt();
        std::atomic<Page*>& pageSlot = m_pages[size_t(number / kPerPage)];
        Page* page = pageSlot.load(std::memory_order_acquire);
        if (!page) {
            auto made = std::make_unique<Page>();
            if (pageSlot.compare_exchange_strong(page, made.get(), std::memory_order_acq_rel))
                page = made.release(); // otherwise another thread's page is taken
        }
        std::atomic<QString*>& slot = page->codes[size_t(number % kPerPage)];
        QString* code = slot.load(std::memory_order_acquire);
        if (!code) {
            auto made = std::make_unique<QString>(sixDigits.toString());
            if (slot.compare_exchange_strong(code, made.get(), std::memory_order_acq_rel))
                code = made.release();
        }
        return *code;
    }

private:
    static constexpr int kPerPage = 1000;
    struct Page
    {
        std::array<std::atomic<QString*>, kPerPage> codes{};
    };
    std::array<std::atomic<Page*>, 1000000 / kPerPage> m_pages{};
};

} // namespace

QList<QStringView> splitCells(QStringView row, QStringView separator)
{
    if (separator.isEmpty())
        return {row};
    return row.split(separator);
}

std::optional<QStringView> selectCell(const QList<QStringView>& cells, double index)
{
    if (index < 0 || index > double(cells.size() - 1))
        return std::nullopt;
    return cells[qsizetype(index)];
}

QString cellString(QStringView cell)
{
    return decodeEscapes(cleanWebCell(cell.toString()), u"\\u"_s);
}

std::optional<double> readValueCell(QStringView cell)
{
    std::optional<double> read;
    if (isPlainNumber(cell)) {
        read = parseDouble(cell);
    } else {
        const NumberCell cleaned = cleanWebNumber(cell.toString());
        if (cleaned.number.isEmpty())
            return cleaned.blank ? std::optional<double>(0) : std::nullopt;
        read = parseDouble(cleaned.number);
    }
    // a number past a float would be stored as infinity, one past a double is not read at all
    if (!read || std::fabs(*read) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    // The value is what its text shows: fifteen significant digits, so that the record lines,
    // the stored float and the task lines all agree.
    return parseDouble(numberText(*read)).value_or(*read);
}

QString cellValue(std::optional<QStringView> cell)
{
    if (!cell)
        return u"0.00"_s;
    const std::optional<double> number = readValueCell(*cell);
    return number ? numberText(*number) : QString();
}

QString valueText(const ExtractedRecord& record)
{
    return record.valueCell ? numberText(record.value) : u"0.00"_s;
}

bool isSeriesDate(QStringView time)
{
    const double number = leadingNumber(time);
    if (number <= kEarliestSeriesDate || number > 99991231 || number != std::floor(number))
        return false;
    return isCalendarDay(quint32(number));
}

namespace {

// A number of more than seven digits, or one in exponent form: cutting it to six digits would
// name another stock. Seven digits are a code with a market digit before it (1000001, 0600000).
bool codeNumberTooLong(QStringView cleanedCell)
{
    const double number = leadingNumber(cleanedCell);
    if (number >= 1e7)
        return true;
    const qsizetype e = cleanedCell.indexOf(u'e', 0, Qt::CaseInsensitive);
    return number > 0 && e > 0 && leadingNumber(cleanedCell.first(e)) != number;
}

// The six digits beside an exchange's mark: SH600000, sz000001, 600000.SH, 000001.XSHE.
std::optional<QStringView> exchangeMarkedCode(QStringView cell)
{
    for (const QLatin1StringView prefix : {"SH"_L1, "SZ"_L1, "BJ"_L1}) {
        if (cell.size() == 8 && cell.startsWith(prefix, Qt::CaseInsensitive) && isStockCode(cell.sliced(2)))
            return cell.sliced(2);
    }
    for (const QLatin1StringView suffix : {".SH"_L1, ".SZ"_L1, ".BJ"_L1, ".XSHG"_L1, ".XSHE"_L1}) {
        if (cell.size() == 6 + suffix.size() && cell.endsWith(suffix, Qt::CaseInsensitive) && isStockCode(cell.first(6)))
            return cell.first(6);
    }
    return std::nullopt;
}

QString resolveCode(const QString& rawCell, const StockLookup& lookup)
{
    const double number = leadingNumber(rawCell);
    if (number > 0)
        return (u"00000"_s + numberText(number)).right(6);
    if (isNumberText(rawCell))
        return rawCell;
    QString code = decodeEscapes(cleanWebCell(rawCell), u"\\u"_s);
    if (lookup) {
        // a code becomes part of a file name, so only six ASCII digits are taken from the list
        const QString found = lookup(code);
        if (isStockCode(found))
            code = found;
    }
    return code;
}

} // namespace

CodeCell readCodeCell(const QString& rawCell, const StockLookup& lookup, const QDate& today)
{
    const QString cleaned = cleanWebCell(rawCell);
    if (const std::optional<QStringView> marked = exchangeMarkedCode(cleaned))
        return {marked->toString(), {}};
    // 2024-01-02 would be read as the stock 002024.
    if (!isNumberText(cleaned) && isDateText(cleaned, today))
        return {cleaned, u"代码为日期 "_s + cleaned};
    if (codeNumberTooLong(cleaned))
        return {cleaned, cleaned};
    return {resolveCode(rawCell, lookup), {}};
}

bool isValidCode(QStringView code)
{
    return isStockCode(code) && leadingNumber(code) > 0;
}

namespace {

QStringView trimFullWidthBlanks(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c.unicode() == 0x3000; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

} // namespace

QString normalizeCellTime(const QString& cleaned, const QDate& today)
{
    if (isNumberText(cleaned))
        return cleaned;
    // full-width blanks around eight digits go as ordinary ones did in cleaning
    const QStringView trimmed = trimFullWidthBlanks(cleaned);
    if (trimmed.size() < cleaned.size() && isNumberText(trimmed))
        return trimmed.toString();
    const std::optional<QDateTime> date = readDateText(cleaned, today);
    return date ? normalizeTime(*date, TimeForm::Compact) : cleaned;
}

namespace {

// A time cell as it is taken, kept for the rows that repeat it.
struct TimeCell
{
    QString cleaned;    // as the source wrote it, for a refusal
    QString normalized; // the record's time
    bool seriesDate = false;
};

// The time cells of one text, by the cell as the text has it.
using SharedTimes = SharedTexts<QStringView, TimeCell>;

// What a run of rows leaves: its records and the labels of its last rows.
struct Rows
{
    QList<ExtractedRecord> records;
    // Where records go instead, when room for every row was made before: a large source then
    // needs no second copy of its records to put the pieces together.
    ExtractedRecord* into = nullptr;
    qsizetype filled = 0;
    QStringView lastTimeCell; // the time cell of the row before, and what it gave
    TimeCell lastTime;
    SampleLabels labels;
    bool anyCode = false; // a row with a code cell set or cleared the code label
    QStringList errors;   // refused cells, in row order
    qsizetype unknownCodes = 0;
    // The time, string and value labels show the last row taken; the value's text is made when
    // the rows are done.
    ExtractedRecord shownValue;
    bool anyValue = false;

    // The rows that come after those already here: the labels are those of the last row that set
    // them, as if the rows had been read in one pass.
    void follow(Rows& later)
    {
        errors += later.errors;
        unknownCodes += later.unknownCodes;
        if (later.anyCode) {
            labels.code = later.labels.code;
            anyCode = true;
        }
        if (later.anyValue) {
            labels.time = later.labels.time;
            labels.string = later.labels.string;
            shownValue = later.shownValue;
            anyValue = true;
        }
    }
};

} // namespace

struct RecordExtractor::State
{
    ExtractionOptions options;
    QString listSeparator;
    QString dataSeparator;
    bool rowsRead = false; // no rows without both separators, except from JSON
    double codeAt = 0;
    Index timeAt;
    Index stringAt;
    Index valueAt;
    bool timeFromMarkers = false;
    QString markerTime;
    SharedCodes codes;
    // The stock list may be asked from several threads; it answers one at a time.
    QMutex lookupMutex;
    StockLookup lookup;
    Rows whole; // the rows so far, without their records
    // The start of a row that the pieces so far did not end, and whether any separator was seen:
    // a text without one has no rows.
    QString carry;
    bool separatorSeen = false;
    bool fromJson = false;

    void takeCells(const QList<QStringView>& cells, Rows& rows, SharedTimes& times);
    void takeRows(QStringView text, Rows& rows, SharedTimes& times, bool glance);
    QList<ExtractedRecord> takeText(QStringView text);
    qsizetype firstSeparatorEnd(QStringView piece) const;
    qsizetype lastSeparatorEnd(QStringView piece) const;
};

RecordExtractor::RecordExtractor(const RowRule& rule, const ExtractionOptions& options,
                                 const QString& markerSource)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.options = options;
    state.listSeparator = rule.listSeparator;
    state.dataSeparator = rule.dataSeparator;
    state.rowsRead = !state.listSeparator.isEmpty() && !state.dataSeparator.isEmpty();
    state.codeAt = leadingNumber(rule.codeIndex);
    state.timeAt = readIndex(rule.timeIndex);
    state.stringAt = readIndex(rule.stringIndex);
    state.valueAt = readIndex(rule.valueIndex);
    state.timeFromMarkers = !rule.timeStart.isEmpty() || !rule.timeEnd.isEmpty();
    if (state.timeFromMarkers)
        state.markerTime =
            normalizeCellTime(cleanWebCell(cutBetween(markerSource, rule.timeStart, rule.timeEnd)),
                              options.today);
    if (options.lookup) {
        state.lookup = [&state](const QString& name) {
            const QMutexLocker lock(&state.lookupMutex);
            return state.options.lookup(name);
        };
    }
}

RecordExtractor::~RecordExtractor() = default;

void RecordExtractor::State::takeCells(const QList<QStringView>& cells, Rows& rows, SharedTimes& times)
{
    SampleLabels& labels = rows.labels;
    const std::optional<QStringView> codeCell = selectCell(cells, codeAt);
    ExtractedRecord record;
    rows.anyCode = true;
    // Six ASCII digits, the usual code cell, are their own code: nothing to clean, cut or look up.
    if (codeCell && isStockCode(*codeCell)) {
        record.code = codes.get(*codeCell);
    } else if (codeCell) {
        CodeCell read = readCodeCell(codeCell->toString(), lookup, options.today);
        if (!read.refusal.isEmpty()) {
            rows.errors.append(read.refusal);
            labels.code.clear();
            return;
        }
        record.code = std::move(read.code);
    }
    if (!isValidCode(record.code)) {
        labels.code.clear();
        ++rows.unknownCodes;
        return;
    }
    labels.code = record.code;

    QString timeText; // as the source wrote it, for a refusal
    std::optional<bool> seriesDate;
    if (timeFromMarkers) {
        record.time = markerTime;
        timeText = markerTime;
    } else if (timeAt.set) {
        if (const std::optional<QStringView> cell = selectCell(cells, timeAt.at)) {
            // Rows in a run often share their date: the last one is at hand without a lock.
            if (rows.lastTimeCell.isNull() || *cell != rows.lastTimeCell) {
                rows.lastTime = times.get(*cell, [&] {
                    TimeCell made;
                    made.cleaned = cleanWebCell(cell->toString());
                    made.normalized = normalizeCellTime(made.cleaned, options.today);
                    made.seriesDate = isSeriesLineDate(made.normalized);
                    return made;
                });
                rows.lastTimeCell = *cell;
            }
            const TimeCell& taken = rows.lastTime;
            timeText = taken.cleaned;
            record.time = taken.normalized;
            seriesDate = taken.seriesDate;
        } else {
            record.time = normalizeCellTime(QString(), options.today);
        }
    }
    if (stringAt.set) {
        const std::optional<QStringView> cell = selectCell(cells, stringAt.at);
        record.stringValue = cell ? cellString(*cell) : QString();
    }
    if (const std::optional<QStringView> valueCell = valueAt.set ? selectCell(cells, valueAt.at) : std::nullopt) {
        const std::optional<double> number = readValueCell(*valueCell);
        if (!number) {
            rows.errors.append(valueCell->trimmed().toString());
            return;
        }
        record.value = *number;
        record.valueCell = true;
    }
    labels.time = record.time;
    labels.string = record.stringValue;
    rows.shownValue.value = record.value;
    rows.shownValue.valueCell = record.valueCell;
    rows.anyValue = true;

    const auto keep = [&rows](ExtractedRecord& taken) {
        if (rows.into)
            rows.into[rows.filled++] = std::move(taken);
        else
            rows.records.append(std::move(taken));
    };
    if (options.series) {
        if (seriesDate ? *seriesDate : isSeriesLineDate(record.time))
            keep(record);
        else
            rows.errors.append(record.code + u' ' + (timeText.isEmpty() ? u"无日期"_s : timeText));
    } else if (options.dataNumber) {
        keep(record);
    }
}

void RecordExtractor::State::takeRows(QStringView text, Rows& rows, SharedTimes& times, bool glance)
{
    qsizetype begin = 0;
    for (qsizetype rowNumber = 0;; ++rowNumber) {
        const qsizetype end = text.indexOf(listSeparator, begin);
        const QStringView row = text.sliced(begin, (end < 0 ? text.size() : end) - begin);
        if (row.contains(dataSeparator))
            takeCells(splitCells(row, dataSeparator), rows, times);
        // while a source is being loaded rows 0 to 5 are enough for a glance
        if (end < 0 || (glance && rowNumber > 4))
            break;
        if (options.cancel && rowNumber % 4096 == 4095 && options.cancel->load(std::memory_order_relaxed))
            break;
        begin = end + listSeparator.size();
    }
}

// The rows of a text that starts where a row starts and ends where one ends.
QList<ExtractedRecord> RecordExtractor::State::takeText(QStringView text)
{
    SharedTimes times; // by the cell as this text has it
    if (options.loadingSource) {
        Rows rows;
        takeRows(text, rows, times, true);
        whole.follow(rows);
        return std::move(rows.records);
    }
    // Rows do not depend on each other: a large text is read in pieces of whole rows on the pool,
    // and the pieces are put together in their order, as one pass would have left them. Each
    // piece writes its records into room made for all its rows in the one list, which is closed
    // up afterwards: a row gives at most one record.
    const bool parallel = text.size() >= kParallelRowsFrom && workerThreads() >= 2 && !canOverlap(listSeparator);
    const QList<qsizetype> starts =
        parallel ? rowPieceStarts(text, listSeparator, qsizetype(workerThreads()) * 4) : QList<qsizetype>{0};
    const auto pieceOf = [&](qsizetype i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] - listSeparator.size() : text.size();
        return text.sliced(starts[i], end - starts[i]);
    };
    std::vector<qsizetype> room(size_t(starts.size()) + 1, 0);
    parallelFor(starts.size(), [&](qsizetype i) {
        room[size_t(i) + 1] = pieceOf(i).count(listSeparator) + 1; // at least its rows, overlaps counted
    });
    for (size_t i = 1; i < room.size(); ++i)
        room[i] += room[i - 1];
    QList<ExtractedRecord> records(room.back());
    std::vector<Rows> pieces(size_t(starts.size()));
    for (size_t i = 0; i < pieces.size(); ++i)
        pieces[i].into = records.data() + room[i];
    parallelFor(starts.size(), [&](qsizetype i) { takeRows(pieceOf(i), pieces[size_t(i)], times, false); });
    qsizetype kept = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (qsizetype k = 0; k < pieces[i].filled; ++k, ++kept) {
            if (room[i] + k != kept)
                records[kept] = std::move(records[room[i] + k]);
        }
        whole.follow(pieces[i]);
    }
    records.resize(kept);
    if (kept < records.capacity() / 2)
        records.squeeze();
    return records;
}

// Where the first separator of the carry and the piece ends, in the piece; -1 when there is
// none. The carry holds none of its own, so one that starts there runs into the piece.
qsizetype RecordExtractor::State::firstSeparatorEnd(QStringView piece) const
{
    const qsizetype length = listSeparator.size();
    const qsizetype reach = std::min(carry.size(), length - 1);
    if (reach > 0) {
        QString seam = carry.last(reach);
        seam += piece.first(std::min(piece.size(), length - 1));
        if (const qsizetype at = seam.indexOf(listSeparator); at >= 0)
            return at + length - reach;
    }
    const qsizetype at = piece.indexOf(listSeparator);
    return at < 0 ? -1 : at + length;
}

// Where the last separator of a piece that starts a row ends; -1 when there is none. Separators
// that can overlap are found as a reading from the start finds them.
qsizetype RecordExtractor::State::lastSeparatorEnd(QStringView piece) const
{
    if (!canOverlap(listSeparator)) {
        const qsizetype at = piece.lastIndexOf(listSeparator);
        return at < 0 ? -1 : at + listSeparator.size();
    }
    qsizetype end = -1;
    for (qsizetype at = piece.indexOf(listSeparator); at >= 0; at = piece.indexOf(listSeparator, end))
        end = at + listSeparator.size();
    return end;
}

QList<ExtractedRecord> RecordExtractor::add(QStringView piece, bool last)
{
    State& state = *m_state;
    if (!state.rowsRead)
        return {};
    QList<ExtractedRecord> records;
    const auto take = [&](QStringView text) {
        if (records.isEmpty())
            records = state.takeText(text);
        else
            records += state.takeText(text);
    };
    if (!state.carry.isEmpty()) {
        // The row begun before ends at the first separator.
        const qsizetype end = state.firstSeparatorEnd(piece);
        if (end < 0) {
            state.carry += piece;
            if (last && state.separatorSeen)
                take(state.carry);
            if (last)
                state.carry.clear();
            return records;
        }
        state.separatorSeen = true;
        // the row without its separator, which may have begun in the carry
        const qsizetype rowEnd = end - state.listSeparator.size();
        if (rowEnd >= 0)
            state.carry += piece.first(rowEnd);
        else
            state.carry.chop(-rowEnd);
        take(state.carry);
        state.carry.clear();
        piece = piece.sliced(end);
    }
    if (last) {
        state.separatorSeen = state.separatorSeen || piece.contains(state.listSeparator);
        if (state.separatorSeen)
            take(piece);
        return records;
    }
    const qsizetype end = state.lastSeparatorEnd(piece);
    if (end < 0) {
        state.carry = piece.toString();
        return records;
    }
    state.separatorSeen = true;
    take(piece.first(end - state.listSeparator.size()));
    state.carry = piece.sliced(end).toString();
    return records;
}

QList<ExtractedRecord> RecordExtractor::addJsonRows(const QList<JsonRow>& rows)
{
    State& state = *m_state;
    state.fromJson = true;
    SharedTimes times;
    Rows taken;
    QList<QStringView> cells;
    for (qsizetype rowNumber = 0; rowNumber < rows.size(); ++rowNumber) {
        cells.clear();
        for (const JsonCell& cell : rows[rowNumber])
            cells.append(cell.text);
        state.takeCells(cells, taken, times);
        if (state.options.loadingSource && rowNumber > 4)
            break;
    }
    state.whole.follow(taken);
    return std::move(taken.records);
}

ExtractionResult RecordExtractor::finish() const
{
    const State& state = *m_state;
    ExtractionResult result;
    result.series = state.options.series;
    // as a text without rows leaves it
    if (state.options.dataNumber && (state.fromJson || state.separatorSeen))
        result.dataNumber = *state.options.dataNumber;
    result.dataErrors = state.whole.errors;
    result.unknownCodes = state.whole.unknownCodes;
    result.labels = state.whole.labels;
    if (state.whole.anyValue)
        result.labels.value = valueText(state.whole.shownValue);
    return result;
}

ExtractionResult extractRecords(const RowRule& rule, const QString& sourceText,
                                const ExtractionOptions& options)
{
    RecordExtractor extractor(rule, options, sourceText);
    QList<ExtractedRecord> records;
    if (!rule.jsonPath.isEmpty()) {
        Result<QList<JsonRow>> rows = readJsonRows(sourceText, rule.jsonPath);
        if (!rows) {
            ExtractionResult result;
            result.series = options.series;
            result.error = rows.error();
            return result;
        }
        records = extractor.addJsonRows(*rows);
    } else {
        records = extractor.add(sourceText, true);
    }
    ExtractionResult result = extractor.finish();
    result.records = std::move(records);
    return result;
}

} // namespace korvesta
