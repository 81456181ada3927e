#include "tdx/TaskLog.h"

#include "app/Parallel.h"
#include "extract/TextNumber.h"
#include "net/PasswordMask.h"

#include <QSharedData>

#include <algorithm>
#include <bit>
#include <limits>

namespace korvesta {

namespace {

enum class Form : quint8 { Text, Thousandths, Value };

// Lines are made on the pool in runs of this many: a history import prints millions of short
// lines, and a run is then about a megabyte of text.
constexpr qsizetype kLinesPerPiece = qsizetype(1) << 14;
// Small blocks join the last one, so a log of single lines is not a block per line.
constexpr qsizetype kJoinedBlock = 4096;

// The words before a record's code, as the series write has always told them.
QByteArrayView recordWords(TaskKind kind)
{
    switch (kind) {
    case TaskKind::Added:
        return "\xE6\x96\xB0\xE5\xA2\x9E\xE6\x96\xB0\xE6\x95\xB0\xE6\x8D\xAE:\t"; // 新增新数据
    case TaskKind::Replaced:
        return "\xE6\x9B\xBF\xE6\x8D\xA2\xE5\x8E\x9F\xE6\x95\xB0\xE6\x8D\xAE:\t"; // 替换原数据
    default:
        return "\xE5\x8E\x9F\xE6\x95\xB0\xE6\x8D\xAE\xE5\xAD\x98\xE5\x9C\xA8:\t"; // 原数据存在
    }
}

} // namespace

struct TaskBlock::Data : QSharedData
{
    // head: the kind, the form << 4, and a record's code << 8; a text's size in `second`, its
    // place in texts in `payload`.
    struct Event
    {
        quint32 head;
        quint32 second; // a record's date, a text's size
        quint64 payload;
    };
    static_assert(sizeof(Event) == 16);

    std::vector<Event> events;
    QByteArray texts;
    std::array<qsizetype, kTaskKinds> counts{};

    void push(TaskKind kind, Form form, quint32 code, quint32 second, quint64 payload)
    {
        events.push_back({quint32(kind) | quint32(form) << 4 | code << 8, second, payload});
        ++counts[size_t(kind)];
    }
    static TaskKind kindOf(const Event& event) { return TaskKind(event.head & 0xF); }
    static Form formOf(const Event& event) { return Form((event.head >> 4) & 0xF); }

    // The most bytes a line takes: a text its own, a record its words (17), code (6), two
    // separators, date (10 digits at most), comma, thousandths (21 with point and sign) and
    // blank; a value threeDecimals writes with all the 309 digits of a double, more.
    static constexpr qsizetype kRecordLineMost = 64;
    static qsizetype mostBytes(const Event& event)
    {
        switch (formOf(event)) {
        case Form::Text:
            return qsizetype(event.second);
        case Form::Thousandths:
            return kRecordLineMost;
        case Form::Value:
            break;
        }
        return kRecordLineMost + 320;
    }

    // Writes the line at into, which has room for mostBytes; returns its end.
    char* writeLine(const Event& event, char* into) const
    {
        const Form form = formOf(event);
        if (form == Form::Text)
            return std::copy_n(texts.constData() + event.payload, qsizetype(event.second), into);
        // "新增新数据:\t600000 \t20160722,14.534 "
        const QByteArrayView words = recordWords(kindOf(event));
        char* at = std::copy(words.begin(), words.end(), into);
        quint32 code = event.head >> 8;
        for (int digit = 5; digit >= 0; --digit, code /= 10)
            at[digit] = char('0' + code % 10);
        at += 6;
        *at++ = ' ';
        *at++ = '\t';
        char digits[kThousandthsTextSize];
        char* const digitsEnd = digits + sizeof digits;
        at = std::copy(static_cast<const char*>(putDigits(event.second, digitsEnd)), static_cast<const char*>(digitsEnd), at);
        *at++ = ',';
        if (form == Form::Thousandths) {
            at = std::copy(static_cast<const char*>(putThousandthsText(qint64(event.payload), digitsEnd)),
                           static_cast<const char*>(digitsEnd), at);
        } else {
            const QByteArray decimals = threeDecimals(std::bit_cast<double>(event.payload)).toLatin1();
            at = std::copy(decimals.cbegin(), decimals.cend(), at);
        }
        *at++ = ' ';
        return at;
    }

    void appendLine(const Event& event, QByteArray& out) const
    {
        const qsizetype at = out.size();
        out.resize(at + mostBytes(event));
        out.resize(writeLine(event, out.data() + at) - out.constData());
    }
};

TaskBlock::TaskBlock() = default;
TaskBlock::~TaskBlock() = default;
TaskBlock::TaskBlock(const TaskBlock&) = default;
TaskBlock::TaskBlock(TaskBlock&&) noexcept = default;
TaskBlock& TaskBlock::operator=(const TaskBlock&) = default;
TaskBlock& TaskBlock::operator=(TaskBlock&&) noexcept = default;

TaskBlock::TaskBlock(TaskKind kind, QStringView text)
{
    add(kind, text);
}

void TaskBlock::add(TaskKind kind, QStringView text)
{
    if (!d)
        d = new Data;
    // Lines name sources and what a fetch said: whatever made one, it goes to the window, the log
    // and --json without an address's password.
    const QByteArray utf8 = holdsPassword(text) ? maskPasswords(text.toString()).toUtf8() : text.toUtf8();
    // No line of a task list comes near 4 GiB; a size that did would be cut, not wrap.
    const quint32 size = quint32(std::min<qsizetype>(utf8.size(), std::numeric_limits<quint32>::max()));
    d->push(kind, Form::Text, 0, size, quint64(d->texts.size()));
    d->texts.append(utf8.constData(), size);
}

void TaskBlock::addRecord(TaskKind kind, quint32 code, quint32 date, qint64 thousandths)
{
    Q_ASSERT(code <= 999999);
    if (!d)
        d = new Data;
    d->push(kind, Form::Thousandths, code, date, quint64(thousandths));
}

void TaskBlock::addRecordValue(TaskKind kind, quint32 code, quint32 date, double value)
{
    Q_ASSERT(code <= 999999);
    if (!d)
        d = new Data;
    d->push(kind, Form::Value, code, date, std::bit_cast<quint64>(value));
}

void TaskBlock::append(const TaskBlock& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty()) {
        *this = other;
        return;
    }
    Data& data = *d;
    const quint64 shift = quint64(data.texts.size());
    data.events.reserve(data.events.size() + other.d->events.size());
    for (Data::Event event : other.d->events) {
        if (Data::formOf(event) == Form::Text)
            event.payload += shift;
        data.events.push_back(event);
    }
    data.texts.append(other.d->texts);
    for (int kind = 0; kind < kTaskKinds; ++kind)
        data.counts[size_t(kind)] += other.d->counts[size_t(kind)];
}

void TaskBlock::reserve(qsizetype events)
{
    if (!d)
        d = new Data;
    d->events.reserve(size_t(events));
}

qsizetype TaskBlock::size() const
{
    return d ? qsizetype(d->events.size()) : 0;
}

TaskKind TaskBlock::kind(qsizetype at) const
{
    return Data::kindOf(d->events[size_t(at)]);
}

qsizetype TaskBlock::count(TaskKind kind) const
{
    return d ? d->counts[size_t(kind)] : 0;
}

qsizetype TaskBlock::count(TaskKinds kinds) const
{
    qsizetype total = 0;
    for (int kind = 0; kind < kTaskKinds; ++kind) {
        if (kinds.contains(TaskKind(kind)))
            total += count(TaskKind(kind));
    }
    return total;
}

void TaskBlock::appendLine(qsizetype at, QByteArray& out) const
{
    d->appendLine(d->events[size_t(at)], out);
}

QString TaskBlock::line(qsizetype at) const
{
    QByteArray utf8;
    appendLine(at, utf8);
    return QString::fromUtf8(utf8);
}

QStringList TaskBlock::lines() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype at = 0; at < size(); ++at)
        out.append(line(at));
    return out;
}

QStringList TaskBlock::lines(TaskKind kind) const
{
    QStringList out;
    if (count(kind) == 0)
        return out;
    for (qsizetype at = 0; at < size(); ++at) {
        if (this->kind(at) == kind)
            out.append(line(at));
    }
    return out;
}

QList<QByteArray> TaskBlock::utf8(TaskKinds kinds, QByteArrayView before, QByteArrayView after) const
{
    const qsizetype wanted = count(kinds);
    if (wanted == 0)
        return {};
    const qsizetype pieces = (size() + kLinesPerPiece - 1) / kLinesPerPiece;
    const auto wantedAt = [&](qsizetype at) { return kinds.contains(Data::kindOf(d->events[size_t(at)])); };
    const auto range = [&](qsizetype piece) {
        const qsizetype from = piece * kLinesPerPiece;
        return std::pair(from, std::min(size(), from + kLinesPerPiece));
    };
    // The room of every piece is taken by this thread, so that it goes back to one heap, where
    // the next block finds it, whichever thread writes the piece out and lets it go.
    std::vector<qsizetype> most(size_t(pieces), 0);
    parallelFor(pieces, [&](qsizetype piece) {
        const auto [from, to] = range(piece);
        for (qsizetype at = from; at < to; ++at) {
            if (wantedAt(at))
                most[size_t(piece)] += Data::mostBytes(d->events[size_t(at)]) + before.size() + after.size();
        }
    });
    QList<QByteArray> out(pieces);
    for (qsizetype piece = 0; piece < pieces; ++piece)
        out[piece].resize(most[size_t(piece)]);
    parallelFor(pieces, [&](qsizetype piece) {
        const auto [from, to] = range(piece);
        QByteArray& bytes = out[piece];
        char* into = bytes.data();
        for (qsizetype at = from; at < to; ++at) {
            if (!wantedAt(at))
                continue;
            into = std::copy(before.begin(), before.end(), into);
            into = d->writeLine(d->events[size_t(at)], into);
            into = std::copy(after.begin(), after.end(), into);
        }
        bytes.resize(into - bytes.constData());
        bytes.squeeze(); // the room left over goes back now, not when the piece is written
    });
    out.removeIf([](const QByteArray& bytes) { return bytes.isEmpty(); });
    return out;
}

void TaskLog::append(const TaskBlock& block)
{
    if (block.isEmpty())
        return;
    if (!m_blocks.isEmpty() && block.size() < kJoinedBlock && m_blocks.last().size() < kJoinedBlock) {
        m_blocks.last().append(block);
        m_ends.back() += block.size();
    } else {
        m_blocks.append(block);
        m_ends.push_back(m_size + block.size());
    }
    m_size += block.size();
}

void TaskLog::clear()
{
    m_blocks.clear();
    m_ends.clear();
    m_size = 0;
}

std::pair<const TaskBlock*, qsizetype> TaskLog::find(qsizetype at) const
{
    const auto end = std::upper_bound(m_ends.cbegin(), m_ends.cend(), at);
    const qsizetype block = end - m_ends.cbegin();
    const qsizetype start = block == 0 ? 0 : m_ends[size_t(block - 1)];
    return {&m_blocks[block], at - start};
}

TaskKind TaskLog::kind(qsizetype at) const
{
    const auto [block, place] = find(at);
    return block->kind(place);
}

QString TaskLog::line(qsizetype at) const
{
    const auto [block, place] = find(at);
    return block->line(place);
}

QStringList TaskLog::lines() const
{
    QStringList out;
    out.reserve(m_size);
    for (const TaskBlock& block : m_blocks)
        out += block.lines();
    return out;
}

qsizetype TaskLog::count(TaskKind kind) const
{
    qsizetype total = 0;
    for (const TaskBlock& block : m_blocks)
        total += block.count(kind);
    return total;
}

void TaskTally::add(const TaskBlock& block)
{
    for (int kind = 0; kind < kTaskKinds; ++kind)
        m_counts[size_t(kind)] += block.count(TaskKind(kind));
    m_failures += block.lines(TaskKind::Failed);
}

} // namespace korvesta
