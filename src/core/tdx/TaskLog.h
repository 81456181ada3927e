#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace korvesta {

// What a task line says happened. The command line's summaries, --quiet, --json and exit code,
// the window's counts and the tests go by these, never by the words of a line.
enum class TaskKind : quint8 {
    Added,     // a series record new to its file: "新增新数据:…"
    Replaced,  // a series record that replaced the one of its date: "替换原数据:…"
    Unchanged, // a series record the file already held: "原数据存在:…"
    Rejected,  // a record refused: "数据错误 …"
    Failed,    // what failed: a source, a file, a write; each failure is one line of this kind
    Warning,   // a problem that fails nothing by itself: a fetch, an option not applied, a wait
    Note,      // the rest: what succeeded, advice after a failure, the final line
};
inline constexpr int kTaskKinds = 7;

// A set of kinds, for choosing which lines to print.
class TaskKinds
{
public:
    constexpr TaskKinds() = default;
    constexpr TaskKinds(std::initializer_list<TaskKind> kinds)
    {
        for (const TaskKind kind : kinds)
            m_bits |= bit(kind);
    }
    static constexpr TaskKinds all()
    {
        TaskKinds every;
        every.m_bits = (1u << kTaskKinds) - 1;
        return every;
    }
    constexpr bool contains(TaskKind kind) const { return m_bits & bit(kind); }

private:
    static constexpr quint32 bit(TaskKind kind) { return 1u << quint32(kind); }
    quint32 m_bits = 0;
};

// The lines that say something went wrong: what --quiet keeps.
inline constexpr TaskKinds kProblemKinds{TaskKind::Rejected, TaskKind::Failed, TaskKind::Warning};

// Task lines in the order they happened, each one event of 16 bytes: a series record's outcome
// kept as its code, date and value, its line made only when it is shown or printed, or a line's
// text in UTF-8 in one buffer of the block. A history import reports millions of records, and
// neither a text nor an allocation per line. Copies share the events until one is changed.
class TaskBlock
{
public:
    TaskBlock();
    ~TaskBlock();
    TaskBlock(const TaskBlock&);
    TaskBlock(TaskBlock&&) noexcept;
    TaskBlock& operator=(const TaskBlock&);
    TaskBlock& operator=(TaskBlock&&) noexcept;

    // One line of text, kept with the password of any address in it masked (maskPasswords).
    TaskBlock(TaskKind kind, QStringView text);
    void add(TaskKind kind, QStringView text);
    // A series record merged into its file: "新增新数据:\t600000 \t20160722,14.534 ", its code
    // the number of its six digits, its value in thousandths. Kind is Added, Replaced or Unchanged.
    void addRecord(TaskKind kind, quint32 code, quint32 date, qint64 thousandths);
    // The same with a value whose three decimals are not whole thousandths of a small number,
    // shown as threeDecimals shows it.
    void addRecordValue(TaskKind kind, quint32 code, quint32 date, double value);
    void append(const TaskBlock& other);
    void reserve(qsizetype events);

    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    TaskKind kind(qsizetype at) const;
    // How many lines of the kind the block holds, without looking at them.
    qsizetype count(TaskKind kind) const;
    qsizetype count(TaskKinds kinds) const;

    QString line(qsizetype at) const;
    QStringList lines() const;
    QStringList lines(TaskKind kind) const; // the texts of the lines of one kind, in order
    // Appends the line in UTF-8.
    void appendLine(qsizetype at, QByteArray& out) const;
    // The lines of the kinds, each as before + line + after, in UTF-8 pieces of about a megabyte
    // made on the pool, in order. Nothing is made for lines of other kinds.
    QList<QByteArray> utf8(TaskKinds kinds, QByteArrayView before, QByteArrayView after) const;

private:
    struct Data;
    QSharedDataPointer<Data> d;
};

// The whole task list: the blocks in the order they came, each shared with whoever else holds
// it, and found by line number for the window's rows.
class TaskLog
{
public:
    void append(const TaskBlock& block);
    void clear();
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    TaskKind kind(qsizetype at) const; // the oldest line is 0
    QString line(qsizetype at) const;
    QStringList lines() const;
    qsizetype count(TaskKind kind) const;
    const QList<TaskBlock>& blocks() const { return m_blocks; }

private:
    // The block that holds the line, and the line's place in it.
    std::pair<const TaskBlock*, qsizetype> find(qsizetype at) const;

    QList<TaskBlock> m_blocks;
    std::vector<qsizetype> m_ends; // of each block: the number of lines up to its end
    qsizetype m_size = 0;
};

// What a run's lines add up to: how many of each kind, and the words of what failed.
class TaskTally
{
public:
    void add(const TaskBlock& block);
    qsizetype count(TaskKind kind) const { return m_counts[size_t(kind)]; }
    const QStringList& failures() const { return m_failures; }

private:
    std::array<qsizetype, kTaskKinds> m_counts{};
    QStringList m_failures;
};

// Where the lines of a run go, a block at a time, in the order they happen.
class TaskSink
{
public:
    using Deliver = std::function<void(TaskBlock&& block)>;
    TaskSink() = default;
    template <typename F>
        requires std::is_invocable_v<F&, TaskBlock&&>
    TaskSink(F deliver) : m_deliver(std::move(deliver))
    {}

    void add(TaskBlock&& block) const
    {
        if (m_deliver && !block.isEmpty())
            m_deliver(std::move(block));
    }
    void say(TaskKind kind, QStringView line) const { add(TaskBlock(kind, line)); }
    explicit operator bool() const { return bool(m_deliver); }

private:
    Deliver m_deliver;
};

} // namespace korvesta
