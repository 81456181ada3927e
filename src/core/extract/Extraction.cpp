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
#include <deque>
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

// A separator looked for by its first character, which QStringView::indexOf(QChar) finds with
// vector instructions, and then the rest: Qt's search for a longer text sets up a table on every
// call, which costs more than a row of a CSV.
class Separator
{
public:
    explicit Separator(const QString& text) : m_text(text) {}
    qsizetype size() const { return m_text.size(); }
    // Where it occurs next in text at or after from; -1 when it does not, as QStringView::indexOf.
    qsizetype in(QStringView text, qsizetype from = 0) const
    {
        if (m_text.isEmpty())
            return from <= text.size() ? from : -1;
        const char16_t* const begin = reinterpret_cast<const char16_t*>(text.data());
        const char16_t* const end = begin + text.size();
        const char16_t first = m_text.front().unicode();
        const qsizetype rest = m_text.size() - 1;
        const char16_t* const restBegin = reinterpret_cast<const char16_t*>(m_text.constData()) + 1;
        for (const char16_t* at = begin + std::max<qsizetype>(from, 0); at < end; ++at) {
            at = QtPrivate::qustrchr(QStringView(at, end), first);
            if (at == end)
                break;
            if (end - at > rest && std::equal(restBegin, restBegin + rest, at + 1))
                return at - begin;
        }
        return -1;
    }
    // How often it occurs, found one after another from the start, as the rows are read.
    qsizetype count(QStringView text) const
    {
        qsizetype count = 0;
        for (qsizetype at = in(text); at >= 0 && !m_text.isEmpty(); at = in(text, at + size()))
            ++count;
        return count;
    }

private:
    QString m_text;
};

// Pieces of whole rows, about equal in size: each starts just after a separator (the first at 0)
// and ends where the next begins, less that separator. The last piece runs to the end.
QList<qsizetype> rowPieceStarts(QStringView text, const Separator& separator, qsizetype pieces)
{
    QList<qsizetype> starts{0};
    for (qsizetype i = 1; i < pieces; ++i) {
        const qsizetype from = std::max(starts.last(), text.size() * i / pieces);
        const qsizetype at = separator.in(text, from);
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
        int number = 0;
        for (const QChar digit : sixDigits)
            number = number * 10 + (digit.unicode() - u'0');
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

namespace {

std::optional<QStringView> cellAt(const QStringView* cells, qsizetype count, double index)
{
    if (index < 0 || index > double(count - 1))
        return std::nullopt;
    return cells[qsizetype(index)];
}

} // namespace

std::optional<QStringView> selectCell(const QList<QStringView>& cells, double index)
{
    return cellAt(cells.constData(), cells.size(), index);
}

QString cellString(QStringView cell)
{
    return decodeEscapes(cleanWebCell(cell.toString()), u"\\u"_s);
}

std::optional<double> readValueCell(QStringView cell)
{
    std::optional<double> read;
    bool readsBack = false;
    // A plain number, the usual cell, is read as it stands, in one pass.
    if (const std::optional<PlainNumber> plain = readPlainNumber(cell)) {
        read = plain->value;
        readsBack = plain->readsBack;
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
    // the stored float and the task lines all agree. -0 shows as 0.
    if (readsBack)
        return *read == 0 ? 0.0 : *read;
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
    return isStockCode(code) && std::any_of(code.begin(), code.end(), [](QChar digit) { return digit != u'0'; });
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

TimeCell timeCellOf(QString cleaned, QString normalized)
{
    TimeCell made;
    made.seriesDate = isSeriesLineDate(normalized);
    made.cleaned = std::move(cleaned);
    made.normalized = std::move(normalized);
    return made;
}

// Time cells by their text, so that the rows of one date share its texts and read it once.
class TimeCells
{
public:
    // The cell's time, made by make() the first time. It stays where it is while the cells live,
    // unless `kept` comes back false: then it is valid only until the next call.
    template <typename Make>
    const TimeCell& get(QStringView cell, Make make, bool* kept)
    {
        *kept = true;
        // rows in a run often share their date
        if (m_last >= 0 && cell == m_keys[size_t(m_last)])
            return m_made[size_t(m_last)];
        const std::optional<Packed> key = packed(cell);
        Slot* slot = key ? &slotOf(*key) : nullptr;
        if (slot && slot->at >= 0) {
            m_last = slot->at;
        } else if (const auto known = slot ? m_index.cend() : m_index.constFind(cell); known != m_index.cend()) {
            m_last = *known;
        } else if (qsizetype(m_made.size()) < kKept) {
            m_made.push_back(make());
            // the key's characters stay where they are when the list of keys grows
            m_keys.push_back(cell.toString());
            m_last = qsizetype(m_made.size()) - 1;
            if (slot)
                add(*slot, *key, m_last);
            else
                m_index.insert(m_keys.back(), m_last);
        } else {
            // a text of ever new times keeps no more of them than this
            m_uncached = make();
            m_last = -1;
            *kept = false;
            return m_uncached;
        }
        return m_made[size_t(m_last)];
    }

private:
    // A cell of at most 16 characters from U+0001 to U+00FF, as times nearly always are, packed
    // in two words: it is found without hashing a text or comparing one through a pointer. The
    // zeros past its end tell its length.
    struct Packed
    {
        quint64 low = 0;
        quint64 high = 0;
        bool operator==(const Packed&) const = default;
    };
    struct Slot
    {
        Packed key;
        qsizetype at = -1; // into m_made; -1 for a free slot
    };

    static std::optional<Packed> packed(QStringView cell)
    {
        if (cell.size() > 16)
            return std::nullopt;
        Packed key;
        for (qsizetype i = 0; i < cell.size(); ++i) {
            const char16_t c = cell[i].unicode();
            if (c == 0 || c > 0xff)
                return std::nullopt;
            (i < 8 ? key.low : key.high) |= quint64(c) << (8 * (i % 8));
        }
        return key;
    }

    // The key's slot, or the free slot where it goes.
    Slot& slotOf(const Packed& key)
    {
        if (m_slots.empty())
            m_slots.resize(1024);
        const size_t mask = m_slots.size() - 1;
        for (size_t at = size_t((key.low ^ (key.high * 0xc2b2ae3d27d4eb4fULL)) * 0x9e3779b97f4a7c15ULL >> 32) & mask;;
             at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.at < 0 || slot.key == key)
                return slot;
        }
    }

    void add(Slot& slot, const Packed& key, qsizetype at)
    {
        slot = {key, at};
        // at most half full, so that a search ends soon
        if (size_t(++m_packedCount) * 2 <= m_slots.size())
            return;
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& kept : old) {
            if (kept.at >= 0)
                slotOf(kept.key) = kept;
        }
    }

    static constexpr qsizetype kKept = qsizetype(1) << 16;
    std::deque<TimeCell> m_made; // stays where it is as it grows
    std::vector<QString> m_keys;
    std::vector<Slot> m_slots; // of the packed cells, a power of two of them
    qsizetype m_packedCount = 0;
    QHash<QStringView, qsizetype> m_index; // of the other cells, into m_keys
    qsizetype m_last = -1;
    TimeCell m_uncached;
};

// The time cells of an extractor's rows, kept for all its pieces, one cache for each thread of
// the pool: no cache is shared while in use, since threads sharing one would wait for a lock and
// count every use of a text on one counter from every core; and a source that repeats its days
// from stock to stock reads each once a thread.
class TimeCaches
{
public:
    TimeCells& mine() { return m_cells[size_t(workerIndex())]; }

private:
    std::vector<TimeCells> m_cells = std::vector<TimeCells>(size_t(workerThreads()));
};

// A label as the rows leave it: a view of text that lasts as long as their text does (the
// source's, the extractor's shared codes and times), or a text of its own; it is made into a text
// only when the rows are put together, so that a row counts no use of a shared text for a label.
class Label
{
public:
    void setView(QStringView text)
    {
        m_view = text;
        m_owned = false;
    }
    void setOwned(const QString& text)
    {
        m_own = text;
        m_owned = true;
    }
    void clear() { setView({}); }
    QString text() const { return m_owned ? m_own : m_view.toString(); }

private:
    QStringView m_view;
    QString m_own;
    bool m_owned = false;
};

// The cells a rule takes from a row.
struct TakenCells
{
    std::optional<QStringView> code;
    std::optional<QStringView> time;
    std::optional<QStringView> string;
    std::optional<QStringView> value;
};

// What a run of rows leaves: its records and the labels of its last rows.
struct Rows
{
    QList<ExtractedRecord> records;
    // Where records go instead, when room for every row was made before: a large source then
    // needs no second copy of its records to put the pieces together.
    ExtractedRecord* into = nullptr;
    qsizetype filled = 0;
    Label codeLabel;
    Label timeLabel;
    Label stringLabel;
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
            codeLabel.setOwned(later.codeLabel.text());
            anyCode = true;
        }
        if (later.anyValue) {
            timeLabel.setOwned(later.timeLabel.text());
            stringLabel.setOwned(later.stringLabel.text());
            shownValue = later.shownValue;
            anyValue = true;
        }
    }
};

// Makes records hold size records, the new ones empty. A million records are near 90 MB of
// fresh pages: they are touched on the pool before the one thread that makes the records
// writes them.
void makeRoom(QList<ExtractedRecord>& records, qsizetype size)
{
    const qsizetype had = records.size();
    if (size > had) {
        records.reserve(size);
        // room past the end holds no record yet: its bytes are only storage
        touchRoom(records.data() + had, (size - had) * qsizetype(sizeof(ExtractedRecord)));
    }
    records.resize(size);
}

} // namespace

struct RecordExtractor::State
{
    ExtractionOptions options;
    QString listSeparator;
    QString dataSeparator;
    Separator rowEnd{QString()};
    Separator cellEnd{QString()};
    bool rowsRead = false; // no rows without both separators, except from JSON
    double codeAt = 0;
    Index timeAt;
    Index stringAt;
    Index valueAt;
    qsizetype lastCell = 0; // the last cell any index may take
    bool timeFromMarkers = false;
    TimeCell markerTime;  // cut from the whole text between the markers
    TimeCell missingTime; // of a time index past the row's cells
    TimeCell noTime;      // of a rule without a time
    SharedCodes codes;
    TimeCaches times;
    QList<ExtractedRecord> spare; // records given back, emptied, whose room the next text takes
    // The stock list may be asked from several threads; it answers one at a time.
    QMutex lookupMutex;
    StockLookup lookup;
    Rows whole; // the rows so far, without their records
    // The start of a row that the pieces so far did not end, and whether any separator was seen:
    // a text without one has no rows.
    QString carry;
    bool separatorSeen = false;
    bool fromJson = false;

    TakenCells taken(const QStringView* cells, qsizetype count) const;
    TakenCells cellsOf(QStringView row, qsizetype firstSeparator) const;
    void takeCells(const TakenCells& cells, Rows& rows, TimeCells& times);
    void takeRows(QStringView text, Rows& rows, bool glance);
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
    state.rowEnd = Separator(state.listSeparator);
    state.cellEnd = Separator(state.dataSeparator);
    // A cell exists for an index when the row has at least its rounded-up number of cells more.
    double last = state.codeAt;
    for (const Index& index : {state.timeAt, state.stringAt, state.valueAt}) {
        if (index.set)
            last = std::max(last, index.at);
    }
    state.lastCell = qsizetype(std::min(std::ceil(std::max(last, 0.0)), 1e9));
    state.timeFromMarkers = !rule.timeStart.isEmpty() || !rule.timeEnd.isEmpty();
    if (state.timeFromMarkers) {
        const QString time =
            normalizeCellTime(cleanWebCell(cutBetween(markerSource, rule.timeStart, rule.timeEnd)), options.today);
        state.markerTime = timeCellOf(time, time);
    }
    state.missingTime = timeCellOf(QString(), normalizeCellTime(QString(), options.today));
    state.noTime = timeCellOf(QString(), QString());
    if (options.lookup) {
        state.lookup = [&state](const QString& name) {
            const QMutexLocker lock(&state.lookupMutex);
            return state.options.lookup(name);
        };
    }
}

RecordExtractor::~RecordExtractor() = default;

TakenCells RecordExtractor::State::taken(const QStringView* cells, qsizetype count) const
{
    TakenCells taken;
    taken.code = cellAt(cells, count, codeAt);
    if (timeAt.set)
        taken.time = cellAt(cells, count, timeAt.at);
    if (stringAt.set)
        taken.string = cellAt(cells, count, stringAt.at);
    if (valueAt.set)
        taken.value = cellAt(cells, count, valueAt.at);
    return taken;
}

// The row is walked only as far as the last cell an index may take: no list of every cell.
TakenCells RecordExtractor::State::cellsOf(QStringView row, qsizetype firstSeparator) const
{
    QVarLengthArray<QStringView, 16> cells;
    qsizetype begin = 0;
    for (qsizetype end = firstSeparator;; end = cellEnd.in(row, begin)) {
        cells.append(row.sliced(begin, (end < 0 ? row.size() : end) - begin));
        if (end < 0 || cells.size() > lastCell)
            break;
        begin = end + cellEnd.size();
    }
    return taken(cells.constData(), cells.size());
}

void RecordExtractor::State::takeCells(const TakenCells& cells, Rows& rows, TimeCells& times)
{
    const std::optional<QStringView>& codeCell = cells.code;
    ExtractedRecord record;
    rows.anyCode = true;
    // Six ASCII digits, the usual code cell, are their own code: nothing to clean, cut or look up.
    const bool plainCode = codeCell && isStockCode(*codeCell);
    if (plainCode) {
        record.code = codes.get(*codeCell);
    } else if (codeCell) {
        CodeCell read = readCodeCell(codeCell->toString(), lookup, options.today);
        if (!read.refusal.isEmpty()) {
            rows.errors.append(read.refusal);
            rows.codeLabel.clear();
            return;
        }
        record.code = std::move(read.code);
    }
    if (!isValidCode(record.code)) {
        rows.codeLabel.clear();
        ++rows.unknownCodes;
        return;
    }
    if (plainCode)
        rows.codeLabel.setView(*codeCell);
    else
        rows.codeLabel.setOwned(record.code);

    const TimeCell* time = &noTime;
    bool timeKept = true;
    if (timeFromMarkers) {
        time = &markerTime;
    } else if (timeAt.set) {
        time = cells.time ? &times.get(
                                *cells.time,
                                [&] {
                                    QString cleaned = cleanWebCell(cells.time->toString());
                                    QString normalized = normalizeCellTime(cleaned, options.today);
                                    return timeCellOf(std::move(cleaned), std::move(normalized));
                                },
                                &timeKept)
                          : &missingTime;
    }
    record.time = time->normalized;
    if (stringAt.set)
        record.stringValue = cells.string ? cellString(*cells.string) : QString();
    if (const std::optional<QStringView>& valueCell = cells.value) {
        const std::optional<double> number = readValueCell(*valueCell);
        if (!number) {
            rows.errors.append(valueCell->trimmed().toString());
            return;
        }
        record.value = *number;
        record.valueCell = true;
    }
    if (timeKept)
        rows.timeLabel.setView(time->normalized);
    else
        rows.timeLabel.setOwned(time->normalized);
    rows.stringLabel.setOwned(record.stringValue);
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
        if (time->seriesDate)
            keep(record);
        else
            rows.errors.append(record.code + u' ' + (time->cleaned.isEmpty() ? u"无日期"_s : time->cleaned));
    } else if (options.dataNumber) {
        keep(record);
    }
}

void RecordExtractor::State::takeRows(QStringView text, Rows& rows, bool glance)
{
    TimeCells& times = this->times.mine();
    qsizetype begin = 0;
    for (qsizetype rowNumber = 0;; ++rowNumber) {
        const qsizetype end = rowEnd.in(text, begin);
        const QStringView row = text.sliced(begin, (end < 0 ? text.size() : end) - begin);
        // a row without the data separator is no row of cells
        if (const qsizetype firstSeparator = cellEnd.in(row); firstSeparator >= 0)
            takeCells(cellsOf(row, firstSeparator), rows, times);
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
    if (options.loadingSource) {
        Rows rows;
        takeRows(text, rows, true);
        whole.follow(rows);
        return std::move(rows.records);
    }
    // Rows do not depend on each other: a large text is read in pieces of whole rows on the pool,
    // and the pieces are put together in their order, as one pass would have left them. Each
    // piece writes its records into room made for all its rows in the one list, which is closed
    // up afterwards: a row gives at most one record.
    const bool parallel = text.size() >= kParallelRowsFrom && workerThreads() >= 2 && !canOverlap(listSeparator);
    const QList<qsizetype> starts =
        parallel ? rowPieceStarts(text, rowEnd, qsizetype(workerThreads()) * 4) : QList<qsizetype>{0};
    const auto pieceOf = [&](qsizetype i) {
        const qsizetype end = i + 1 < starts.size() ? starts[i + 1] - listSeparator.size() : text.size();
        return text.sliced(starts[i], end - starts[i]);
    };
    std::vector<qsizetype> room(size_t(starts.size()) + 1, 0);
    parallelFor(starts.size(), [&](qsizetype i) {
        room[size_t(i) + 1] = rowEnd.count(pieceOf(i)) + 1; // its rows
    });
    for (size_t i = 1; i < room.size(); ++i)
        room[i] += room[i - 1];
    QList<ExtractedRecord> records = std::exchange(spare, {});
    makeRoom(records, room.back());
    std::vector<Rows> pieces(size_t(starts.size()));
    for (size_t i = 0; i < pieces.size(); ++i)
        pieces[i].into = records.data() + room[i];
    parallelFor(starts.size(), [&](qsizetype i) { takeRows(pieceOf(i), pieces[size_t(i)], false); });
    // The rows that gave no record left holes. The first piece's records move to the end of its
    // room, and the room before them is let go from the front of the list, which moves nothing;
    // the later pieces close up behind them. Usually only a header row leaves a hole, in the
    // first piece, and no record of the later pieces moves.
    const qsizetype gap = room[1] - pieces[0].filled;
    if (gap > 0) {
        for (qsizetype k = pieces[0].filled; k-- > 0;)
            records[gap + k] = std::move(records[k]);
    }
    qsizetype kept = room[1];
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (qsizetype k = 0; i > 0 && k < pieces[i].filled; ++k, ++kept) {
            if (room[i] + k != kept)
                records[kept] = std::move(records[room[i] + k]);
        }
        whole.follow(pieces[i]);
    }
    records.resize(kept);
    records.remove(0, gap);
    if (records.size() < records.capacity() / 2)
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

void emptyRecords(QList<ExtractedRecord>& records)
{
    if (!records.isDetached())
        return;
    ExtractedRecord* const data = records.data();
    parallelForRanges(records.size(), qsizetype(1) << 13, [&](qsizetype from, qsizetype to) {
        for (qsizetype at = from; at < to; ++at)
            data[at] = ExtractedRecord();
    });
}

void RecordExtractor::recycle(QList<ExtractedRecord>& records)
{
    if (records.isDetached()) {
        emptyRecords(records);
        if (records.capacity() > m_state->spare.capacity())
            m_state->spare = std::move(records);
    }
    records = {};
}

QList<ExtractedRecord> RecordExtractor::addJsonRows(const QList<JsonRow>& rows)
{
    State& state = *m_state;
    state.fromJson = true;
    TimeCells& times = state.times.mine();
    Rows taken;
    QList<QStringView> cells;
    for (qsizetype rowNumber = 0; rowNumber < rows.size(); ++rowNumber) {
        cells.clear();
        for (const JsonCell& cell : rows[rowNumber])
            cells.append(cell.text);
        state.takeCells(state.taken(cells.constData(), cells.size()), taken, times);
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
    result.labels.code = state.whole.codeLabel.text();
    result.labels.time = state.whole.timeLabel.text();
    result.labels.string = state.whole.stringLabel.text();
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
