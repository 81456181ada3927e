#include "tdx/ImportRun.h"

#include "extract/Extraction.h"
#include "extract/TextNumber.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Parallel.h"
#include "app/SafeWrite.h"
#include "app/StockCodes.h"
#include "tdx/RecordLines.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <bit>
#include <deque>
#include <memory>
#include <span>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr double kPrecisionTolerance = 0.0005; // half of the last of three decimals


// Records and lines are worked on the pool in windows of this many, in tasks of the second.
constexpr qsizetype kRecordWindow = qsizetype(1) << 18;
constexpr qsizetype kRecordsPerTask = qsizetype(1) << 12;

// Runs work(at) for every at in [0, count), a window, on the pool in tasks of kRecordsPerTask.
template <typename Work>
void forEachOfWindow(qsizetype count, const Work& work)
{
    parallelForRanges(count, kRecordsPerTask, [&](qsizetype from, qsizetype to) {
        for (qsizetype at = from; at < to; ++at)
            work(at);
    });
}

// The step of a series write that failed, as its error line numbers it.
enum class WriteStep { Stage = 13, Replace = 14 };

QString errorLine(int step, int errorNumber, const QString& reason)
{
    return u"错误行:\t"_s + QString::number(step) + u" 错误号:\t"_s + QString::number(errorNumber) +
           u" 详细:\t"_s + reason;
}

// A record as a run keeps it until its line is made: the line is made from the record's
// stored value unless that value reads differently, which the record's flags then say.
enum RecordFlag : quint8 {
    // What the merge found; Held: unchanged, and already so in the file as stored, so it stays
    // true if the write fails.
    Added, Replaced, Unchanged, Held,
    kStatusMask = 3,
    kValueApart = 4, // the line's value is in the run's values kept apart
};

// A file's records in the run's order, in blocks: a history import keeps millions, and blocks
// neither copy them as they grow nor leave much room unused. The last block grows by doubling,
// since a daily import brings one record to each of thousands of files.
class FileRecords
{
public:
    // Makes room for count more records at the end; returns where they go. Not while records are set.
    qsizetype grow(qsizetype count)
    {
        const qsizetype at = m_size;
        m_size += count;
        for (qsizetype first = at / kBlock * kBlock; first < m_size; first += kBlock) {
            if (qsizetype(m_blocks.size()) * kBlock <= first)
                m_blocks.emplace_back();
            Block& block = m_blocks[size_t(first / kBlock)];
            const size_t wanted = size_t(std::min(kBlock, m_size - first));
            if (block.records.size() >= wanted)
                continue;
            if (block.records.capacity() < wanted) {
                const size_t room = std::min(size_t(kBlock), std::max(wanted, 2 * block.records.capacity()));
                block.records.reserve(room);
                block.flags.reserve(room);
            }
            block.records.resize(wanted);
            block.flags.resize(wanted);
        }
        return at;
    }
    // Records of one file may be set from several threads, each its own places.
    void set(qsizetype at, SeriesRecord record, quint8 flags)
    {
        Block& block = m_blocks[size_t(at / kBlock)];
        block.records[size_t(at % kBlock)] = record;
        block.flags[size_t(at % kBlock)] = flags;
    }
    qsizetype size() const { return m_size; }
    const SeriesRecord& record(qsizetype at) const { return m_blocks[size_t(at / kBlock)].records[size_t(at % kBlock)]; }
    quint8& flags(qsizetype at) { return m_blocks[size_t(at / kBlock)].flags[size_t(at % kBlock)]; }
    quint8 flags(qsizetype at) const { return m_blocks[size_t(at / kBlock)].flags[size_t(at % kBlock)]; }

private:
    static constexpr qsizetype kBlock = 256;
    struct Block
    {
        std::vector<SeriesRecord> records;
        std::vector<quint8> flags;
    };
    std::vector<Block> m_blocks;
    qsizetype m_size = 0;
};

struct WriteFailure
{
    WriteStep step = WriteStep::Stage;
    QString reason;
};

// A problem shown before a file's lines; a folder that could not be made is told once a run.
struct FileNote
{
    QString text;
    bool folder = false;
};

// One series file through a run: read once, every record merged in the order of the run,
// written at most once.
struct SeriesWork
{
    QString path;
    QString code;
    FileRecords records;
    qsizetype shown = 0;          // of its records, those whose lines are made
    QString error;                // set when the file could not be read: it is not rewritten
    std::optional<WriteFailure> failure; // the file could not be written
    QList<FileNote> notes;        // folder and backup problems, shown before the file's lines
    bool changed = false;
    bool staged = false;
    bool existed = false; // the file was there before the run
    bool appended = false; // its records are to be added in place
    QString shownWarning; // the file holds more records than TongDaXin shows
    QByteArray pendingBytes; // a dry run: the file as it would be written, for later sources
};

// The folders a run writes into, each made once, with the staging files of killed runs removed
// before the first file is staged there. Called from the threads that stage.
class RunFolders
{
public:
    RunFolders(BatchState& batch, const ImportTarget& target) : m_batch(batch), m_target(target) {}

    // Before the first change is staged; the first failure is kept to be told once.
    Status beginRestorePoint()
    {
        const QMutexLocker lock(&m_mutex);
        const Status begun = m_batch.restorePoint.begin(m_target.appFolder, m_target.tdxFolder);
        if (!begun && m_restoreFailure.isEmpty())
            m_restoreFailure = begun.error();
        return begun;
    }
    QString restoreFailure() const { return m_restoreFailure; } // once the files are merged

    Status prepare(const QString& folder)
    {
        const QMutexLocker lock(&m_mutex);
        const auto known = m_made.constFind(folder);
        if (known != m_made.cend())
            return *known;
        const Status made = makeFolders(folder);
        m_made.insert(folder, made);
        if (made && !std::exchange(m_batch.swept[folder], true))
            BatchWriter::removeLeftovers(folder);
        return made;
    }
    // Marks a file as backed up for the batch; false when it already was.
    bool firstBackup(const QString& path)
    {
        const QMutexLocker lock(&m_mutex);
        if (m_batch.backedUp.contains(path))
            return false;
        m_batch.backedUp.insert(path);
        return true;
    }
    void markCreated(const QString& path)
    {
        const QMutexLocker lock(&m_mutex);
        m_batch.created.append(path);
    }
    void markAppended(const QString& path, qint64 oldLength, qint64 newLength)
    {
        const QMutexLocker lock(&m_mutex);
        m_batch.appended.append({path, oldLength, newLength});
        m_batch.appendedUnsaved.insert(path);
    }
    // An addition in place that wrote nothing: the restore point must not cut the file back.
    void forgetAppended(const QString& path)
    {
        const QMutexLocker lock(&m_mutex);
        m_batch.appended.removeIf([&](const AppendedFile& file) { return file.path == path; });
    }
    // Whether the file was added to in place earlier in the batch, and has no backup yet; it has
    // one from now on.
    bool needsBackupAfterAppend(const QString& path)
    {
        const QMutexLocker lock(&m_mutex);
        return m_batch.appendedUnsaved.remove(path);
    }

private:
    BatchState& m_batch;
    const ImportTarget& m_target;
    QString m_restoreFailure;
    QMutex m_mutex;
    QHash<QString, Status> m_made; // folder → whether it could be made
};

// Eight ASCII digits: the only time a series record takes.
bool isStockDate(QStringView time)
{
    if (time.size() != 8)
        return false;
    for (const QChar c : time) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// What a refused record is quoted as: its time and value, as its record line holds them.
QString recordErrorText(const ExtractedRecord& record)
{
    QString text = record.time + u',' + valueText(record);
    text.remove(u'\r').remove(u'\n');
    if (const qsizetype bar = text.indexOf(u'|'); bar >= 0)
        text.truncate(bar);
    return text;
}

// ASCII digits, as isStockDate or isStockCode found them, as a number.
quint32 digitsNumber(QStringView digits)
{
    quint32 number = 0;
    for (const QChar c : digits)
        number = number * 10 + quint32(c.unicode() - u'0');
    return number;
}

// TongDaXin leaves the oldest records of a long file out of a formula's range: the newest may
// be all a user looks at, but a formula over the whole history would silently start later.
QString shownRecordsWarning(const QString& path, const QByteArray& content, bool dryRun)
{
    const std::optional<ShownRecords> shown = recordsPastShown(content);
    if (!shown)
        return {};
    return QDir::toNativeSeparators(path) + (dryRun ? u" would hold "_s : u" holds "_s) + QString::number(shown->held) +
           u" records; TongDaXin shows only the newest "_s + QString::number(kTdxShownRecords) + u", from "_s +
           QString::number(shown->firstShownDate) + u" on"_s;
}

} // namespace

QString backupFolder(const QString& appFolder, int dataNumber)
{
    return cleanQtPath(appFolder + u"/bak/signals/signals_user_"_s +
                           QString::number(dataNumber));
}

QString stringDataBackupPath(const QString& appFolder)
{
    return QDir::cleanPath(toQtPath(appFolder) + u"/bak/signals/extern_user.txt"_s);
}

void addFailureBlock(const TaskSink& report, const QString& source)
{
    TaskBlock block(TaskKind::Failed, u"导入失败 "_s + source);
    block.add(TaskKind::Note, u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s);
    block.add(TaskKind::Note, u"如存有数据，请点击保存规则"_s);
    block.add(TaskKind::Note, u"如存无数据，请重新设置分割符"_s);
    report.add(std::move(block));
}

namespace {

// The records of a run a piece at a time; an empty piece ends them.
using RecordPieces = std::function<std::span<const ExtractedRecord>()>;
using TakenSink = std::function<void(qsizetype taken)>;

// The run's lines in order, a few bytes each, until the commit shows whether they are true:
// runs of lines about one file, and texts not about a record. An entry names a file or a text;
// when kCounted is set, the next entry is how many lines in a row are about the file.
class LineOrder
{
public:
    // Lines about the next count records of a file; they join its run when its lines came last.
    void addRecords(qint32 file, qsizetype count)
    {
        if (file != m_openFile) {
            m_entries.push_back(quint32(file) | (count > 1 ? kCounted : 0));
            if (count > 1)
                m_entries.push_back(quint32(count));
            m_openFile = file;
            m_openCounted = count > 1;
        } else if (m_openCounted) {
            m_entries.back() += quint32(count);
        } else {
            m_entries.back() |= kCounted;
            m_entries.push_back(quint32(1 + count));
            m_openCounted = true;
        }
    }
    void addText(TaskKind kind, const QString& text)
    {
        m_entries.push_back(kTextLine | quint32(m_texts.size()));
        m_openFile = -1;
        m_texts.append(text);
        m_textKinds.push_back(kind);
    }

    struct Piece
    {
        bool isText = false;
        quint32 index = 0; // of the text, or of the file
        qsizetype count = 1;
    };
    bool atEnd() const { return m_entries.empty(); }
    // The lines at the front, at most `most` of them: a text, or a run about one file cut to fit.
    Piece take(qsizetype most)
    {
        const quint32 entry = m_entries.front();
        m_entries.pop_front();
        if (entry & kTextLine)
            return {true, entry & ~kTextLine, 1};
        Piece piece{false, entry & ~kCounted, 1};
        if (entry & kCounted) {
            piece.count = qsizetype(m_entries.front());
            m_entries.pop_front();
        }
        if (piece.count > most) {
            m_entries.push_front(quint32(piece.count - most));
            m_entries.push_front(entry | kCounted);
            piece.count = most;
        }
        return piece;
    }
    const QString& text(quint32 index) const { return m_texts[index]; }
    TaskKind textKind(quint32 index) const { return m_textKinds[index]; }

private:
    static constexpr quint32 kTextLine = quint32(1) << 31;
    static constexpr quint32 kCounted = quint32(1) << 30;
    std::deque<quint32> m_entries;
    qint32 m_openFile = -1; // the file whose run is last, while more lines may join it
    bool m_openCounted = false; // and its count follows it
    QStringList m_texts;
    std::vector<TaskKind> m_textKinds;
};

// One series import: the records taken and checked in the order of the run, each file read,
// merged and staged once, everything committed together, then the lines told as if the records
// had been written one after another.
class SeriesImport
{
public:
    SeriesImport(const ImportTarget& target, BatchState& batch, const TaskSink& report)
        : m_target(target), m_batch(batch), m_report(report), m_folders(batch, target),
          m_backupFolder(backupFolder(target.appFolder, target.dataNumber)),
          m_seriesFolder(seriesFolder(target.tdxFolder, target.dataNumber))
    {
    }

    // feedError, when set after the pieces, says why they are not all the records: nothing is written.
    ImportSummary run(const RecordPieces& nextPiece, const TakenSink& progress, const QString* feedError)
    {
        for (std::span<const ExtractedRecord> piece = nextPiece(); !piece.empty(); piece = nextPiece()) {
            for (size_t from = 0; from < piece.size(); from += size_t(kRecordWindow)) {
                const qsizetype count = qsizetype(std::min(size_t(kRecordWindow), piece.size() - from));
                takeWindow(piece.data() + from, count);
                for (const qsizetype end = m_recordCount + count; m_recordCount < end;) {
                    if (progress)
                        progress(++m_recordCount);
                    else
                        m_recordCount = end;
                }
            }
        }
        m_checked = {};
        m_runs = {};
        if (feedError && !feedError->isEmpty()) {
            fail(*feedError);
            return failed();
        }
        if (m_recordCount == 0)
            return failed();
        // Files do not depend on each other: each is read, merged and staged on its own, on as
        // many threads as there are cores, and everything changed is made durable together at
        // the commit.
        parallelFor(qsizetype(m_files.size()), [this](qsizetype index) { mergeFile(m_files[size_t(index)]); });
        for (SeriesWork& file : m_files) {
            if (!file.pendingBytes.isEmpty())
                m_batch.pendingSeries.insert(file.path, std::exchange(file.pendingBytes, {}));
        }
        tellFoldersOnce();
        // Cancelled before the commit: the staged files go with the writer, nothing is replaced.
        if (cancelled()) {
            m_summary.cancelled = true;
            return m_summary;
        }
        const bool committed = commit();
        tellLines();
        return finish(committed);
    }

private:
    // What a record gives depends on it alone, and which file it goes to on the records before
    // it only through its code. So a window of records is checked on the pool, each task cutting
    // its records into runs of one code; the runs are given their files and places in order; and
    // the records are put into their places on the pool again.
    enum CheckFlag : quint8 { kRefused = 1, kImprecise = 2, kApart = 4 };
    struct Checked
    {
        SeriesRecord record;
        int code = 0;
        quint8 flags = kRefused; // kApart: the stored value does not give the line's three decimals back
    };
    // A task's records, in order: a run of records of one code, or one record that gives a text.
    struct Run
    {
        int code;        // -1 for a text
        qsizetype first; // of the window's records
        qsizetype count;
        qint32 file = -1;    // given in order
        qsizetype place = 0; // in the file
    };

    static Checked check(const ExtractedRecord& in)
    {
        // Only a six-digit code may become a file name, and only a number that fits a record.
        Checked checked;
        const double value = in.valueCell ? in.value : 0;
        if (isStockCode(in.code) && isStockDate(in.time)) {
            const quint32 date = digitsNumber(in.time);
            // The record holds what its three-decimal text says, as the task line shows it.
            const std::optional<qint64> shown = exactThousandths(value);
            const double rounded = shown ? thousandthsValue(*shown) : roundedToThreeDecimals(value);
            if (date > kEarliestSeriesDate && std::isfinite(value) &&
                std::fabs(value) <= double(std::numeric_limits<float>::max()) &&
                std::fabs(rounded) <= double(std::numeric_limits<float>::max())) {
                const float stored = float(rounded);
                checked.record = SeriesRecord::make(date, stored);
                checked.code = int(digitsNumber(in.code));
                checked.flags = 0;
                if (std::fabs(double(stored) - rounded) > kPrecisionTolerance)
                    checked.flags |= kImprecise | kApart;
                else if (!shown || *shown != std::llround(double(stored) * 1e3))
                    checked.flags |= kApart;
            }
        }
        return checked;
    }

    void takeWindow(const ExtractedRecord* records, qsizetype count)
    {
        const qsizetype tasks = (count + kRecordsPerTask - 1) / kRecordsPerTask;
        m_checked.resize(size_t(count));
        m_runs.resize(size_t(tasks));
        parallelFor(tasks, [&](qsizetype task) {
            std::vector<Run>& taken = m_runs[size_t(task)];
            taken.clear();
            const qsizetype end = std::min(count, (task + 1) * kRecordsPerTask);
            for (qsizetype at = task * kRecordsPerTask; at < end; ++at) {
                const Checked& made = m_checked[size_t(at)] = check(records[at]);
                if (made.flags & (kRefused | kImprecise)) {
                    taken.push_back({-1, at, 1});
                    if (made.flags & kRefused)
                        continue;
                } else if (!taken.empty() && taken.back().code == made.code) {
                    ++taken.back().count;
                    continue;
                }
                taken.push_back({made.code, at, 1});
            }
        });
        for (std::vector<Run>& taken : m_runs) {
            for (Run& run : taken) {
                const ExtractedRecord& in = records[run.first];
                const Checked& first = m_checked[size_t(run.first)];
                if (run.code < 0) {
                    if (first.flags & kRefused)
                        m_order.addText(TaskKind::Rejected,
                                        u"数据错误 "_s + recordErrorText(in) + u' ' + m_target.source);
                    else // written all the same, but TongDaXin will show the float, not the text the source gave
                        m_order.addText(TaskKind::Note,
                                        u"数值精度 "_s + in.code + u' ' + QString::number(first.record.date) + u' ' +
                                            threeDecimals(roundedToThreeDecimals(in.valueCell ? in.value : 0)));
                    continue;
                }
                run.file = fileOf(run.code, in.code);
                run.place = m_files[size_t(run.file)].records.grow(run.count);
                m_order.addRecords(run.file, run.count);
            }
        }
        parallelFor(tasks, [&](qsizetype task) {
            for (const Run& run : m_runs[size_t(task)]) {
                if (run.code < 0)
                    continue;
                FileRecords& into = m_files[size_t(run.file)].records;
                for (qsizetype k = 0; k < run.count; ++k) {
                    const Checked& made = m_checked[size_t(run.first + k)];
                    into.set(run.place + k, made.record, made.flags & kApart ? quint8(kValueApart) : quint8(0));
                    if (made.flags & kApart) {
                        const ExtractedRecord& in = records[run.first + k];
                        const QMutexLocker lock(&m_apartMutex);
                        m_apartValues.insert(apartKey(run.file, run.place + k), in.valueCell ? in.value : 0);
                    }
                }
            }
        });
    }

    // The file of a code, made on its first record. Records of one stock mostly come together:
    // the file of the run before is checked first.
    qint32 fileOf(int code, const QString& codeText)
    {
        if (code == m_lastCode)
            return m_lastFile;
        auto known = m_fileOfCode.constFind(code);
        if (known == m_fileOfCode.cend()) {
            SeriesWork& made = m_files.emplace_back();
            made.code = codeText;
            made.path = seriesFilePath(m_target.tdxFolder, m_target.dataNumber, made.code);
            known = m_fileOfCode.insert(code, qint32(m_files.size() - 1));
        }
        m_lastCode = code;
        return m_lastFile = *known;
    }

    // Reads the file once, merges its records in the order of the run and stages what changed,
    // with a backup of the state before the batch first touched it, so later sources of the
    // batch do not overwrite that.
    void mergeFile(SeriesWork& file)
    {
        if (cancelled())
            return;
        // Only read here: the pending files of a dry run are added after the files are merged.
        const auto pendingFile = m_target.dryRun ? std::as_const(m_batch.pendingSeries).constFind(file.path)
                                                 : m_batch.pendingSeries.cend();
        Result<SeriesRead> stored = pendingFile != m_batch.pendingSeries.cend()
                                        ? Result<SeriesRead>(SeriesRead{true, {}, decodeSeries(*pendingFile), {}})
                                        : readSeries(file.path);
        if (!stored) {
            file.error = stored.error();
            return;
        }
        SeriesRead& read = *stored;
        SeriesMerge merge(std::move(read.records));
        for (qsizetype k = 0; k < file.records.size(); ++k) {
            const SeriesRecord& record = file.records.record(k);
            const std::optional<MergeStatus> status = merge.merge(record);
            quint8& flags = file.records.flags(k);
            flags = quint8((flags & ~kStatusMask) | (!status ? (merge.holds(record) ? Held : Unchanged)
                                                     : *status == MergeStatus::Replaced ? Replaced
                                                                                          : Added));
        }
        file.changed = merge.changed();
        if (!file.changed)
            return;
        file.existed = read.exists;
        if (m_target.dryRun) {
            file.staged = true;
            QByteArray content = merge.encode();
            file.shownWarning = shownRecordsWarning(file.path, content, true);
            if (m_target.keepPendingSeries)
                file.pendingBytes = std::move(content);
            return;
        }
        // The restore point holds every change before it is made.
        if (!m_folders.beginRestorePoint()) {
            file.failure = WriteFailure{WriteStep::Stage, QDir::toNativeSeparators(file.path) + u" 未写入"_s};
            return;
        }
        const bool firstChange = m_folders.firstBackup(file.path);
        // A file the batch makes has no backup: its restore point removes it.
        if (firstChange && !read.exists)
            m_folders.markCreated(file.path);
        QByteArray content = merge.encode();
        file.shownWarning = shownRecordsWarning(file.path, content, false);
        // Records that only follow the file's last are added in place, and the restore point keeps
        // the file's old length instead of a backup: a daily import copies no file.
        if (firstChange && appendsInPlace(read, content)) {
            // what killed runs left beside it goes all the same
            if (const Status made = m_folders.prepare(m_seriesFolder); !made)
                file.notes.append({made.error(), true});
            const qint64 oldLength = read.bytes.size();
            m_folders.markAppended(file.path, oldLength, content.size());
            file.appended = true;
            if (const Status staged = m_writer.stageAppend(file.path, read.stamp, content.sliced(oldLength)); staged)
                file.staged = true;
            else
                file.failure = WriteFailure{WriteStep::Stage, QDir::toNativeSeparators(file.path) + u' ' + staged.error()};
            return;
        }
        // A file added to in place by an earlier source gets its backup now, as it stands: the
        // restore point cuts it to the old length.
        if ((firstChange && read.exists) || m_folders.needsBackupAfterAppend(file.path)) {
            // Marked even when the backup fails: a later one would not hold the state before the batch.
            if (const Status made = m_folders.prepare(m_backupFolder); !made)
                file.notes.append({made.error(), true});
            const QString backup = m_backupFolder + u'/' + QFileInfo(file.path).fileName();
            if (!m_writer.linkOrStage(file.path, backup, read.bytes))
                file.notes.append({u"备份文件出错 "_s + QDir::toNativeSeparators(file.path)});
        }
        read.bytes = QByteArray();
        if (const Status made = m_folders.prepare(m_seriesFolder); !made)
            file.notes.append({made.error(), true});
        if (const Status staged = m_writer.stage(file.path, content); staged)
            file.staged = true;
        else
            file.failure = WriteFailure{WriteStep::Stage, QDir::toNativeSeparators(file.path) + u' ' + staged.error()};
    }

    // Whether the new content is the stored file and records after it, few enough to be added in
    // place whole, to a file with no other name (which would see it change).
    bool appendsInPlace(const SeriesRead& read, const QByteArray& content) const
    {
        const qint64 oldLength = read.bytes.size();
        return read.exists && read.stamp.links == 1 && content.size() > oldLength && content.startsWith(read.bytes) &&
               content.size() - oldLength <= wholeAppendRoom(m_seriesFolder, oldLength);
    }

    // A folder that could not be made is told once, before the first file that needed it.
    void tellFoldersOnce()
    {
        QSet<QString> toldFolders;
        for (SeriesWork& file : m_files) {
            QList<FileNote> notes;
            for (const FileNote& note : std::as_const(file.notes)) {
                if (note.folder) {
                    if (toldFolders.contains(note.text))
                        continue;
                    toldFolders.insert(note.text);
                }
                notes.append(note);
            }
            file.notes = notes;
        }
    }

    static bool isStaged(const SeriesWork& file) { return file.staged && !file.failure; }

    // Moves the staged files in, once the files the batch creates are on record; returns whether
    // it did. What failed is kept with its file, to be told in its lines.
    bool commit()
    {
        QHash<QString, qint32> fileOfPath;
        QHash<QString, qint32> backupOf;
        for (qint32 index = 0; index < qint32(m_files.size()); ++index) {
            if (!m_files[size_t(index)].changed)
                continue;
            fileOfPath.insert(m_files[size_t(index)].path, index);
            backupOf.insert(m_backupFolder + u'/' + QFileInfo(m_files[size_t(index)].path).fileName(), index);
        }
        // The files the batch creates are on record before any is moved in, or none is.
        QString restoreFailure = m_folders.restoreFailure();
        const bool anyStaged = std::any_of(m_files.cbegin(), m_files.cend(), isStaged);
        if (!m_target.dryRun && anyStaged && restoreFailure.isEmpty()) {
            if (const Status recorded = m_batch.restorePoint.recordCreated(m_batch.created, m_batch.appended); !recorded)
                restoreFailure = recorded.error();
        }
        const bool committed = !m_target.dryRun && restoreFailure.isEmpty();
        if (!restoreFailure.isEmpty()) {
            fail(restoreFailure);
            for (SeriesWork& file : m_files) {
                if (isStaged(file))
                    file.failure = WriteFailure{WriteStep::Replace, QDir::toNativeSeparators(file.path) + u" 未写入"_s};
            }
        }
        // The first file replaced lets the last batch's restore point go, while the rest are moved.
        QSet<QString> touched;
        const auto moved = [&](const QString& target) {
            touched.insert(target);
            if (fileOfPath.contains(target))
                m_batch.restorePoint.changed();
        };
        QStringList notAdded;
        for (const BatchWriter::Failure& failure :
             committed ? m_writer.commit(moved) : QList<BatchWriter::Failure>()) {
            if (const auto series = fileOfPath.constFind(failure.path); series != fileOfPath.cend()) {
                SeriesWork& file = m_files[size_t(*series)];
                file.failure = WriteFailure{WriteStep::Replace,
                                            QDir::toNativeSeparators(failure.path) + u' ' + failure.reason};
                // The file is as it was, or as another program left it: restore leaves it alone.
                if (file.appended && !touched.contains(file.path))
                    notAdded.append(file.path);
            } else if (const auto backedUp = backupOf.constFind(failure.path); backedUp != backupOf.cend())
                m_files[size_t(*backedUp)].notes.append(
                    {u"备份文件出错 "_s + QDir::toNativeSeparators(m_files[size_t(*backedUp)].path)});
        }
        // A file cut back after a failed addition is on the disk at its old length before the
        // record stops naming it.
        if (!notAdded.isEmpty() && fileOperations().flush(notAdded)) {
            for (const QString& path : std::as_const(notAdded))
                m_folders.forgetAppended(path);
            if (const Status recorded = m_batch.restorePoint.recordCreated(m_batch.created, m_batch.appended);
                !recorded)
                fail(recorded.error());
        }
        return committed;
    }

    // What a line says, found with its value on the pool.
    enum class Said : quint8 { ReadError, WriteError, Added, Replaced, Unchanged };
    // A run of lines about one file, or one text, as a window of lines takes them.
    struct Group
    {
        LineOrder::Piece piece;
        qsizetype firstRecord = 0; // of the file's records
        qsizetype firstLine = 0;   // of the window's lines
    };

    // The lines' facts are found on the pool a window at a time and told in their order, a
    // window as one block of events: a history import tells millions of lines.
    void tellLines()
    {
        while (!m_order.atEnd()) {
            m_groups.clear();
            qsizetype lines = 0;
            while (!m_order.atEnd() && lines < kRecordWindow) {
                Group group{m_order.take(kRecordWindow - lines), 0, lines};
                if (!group.piece.isText) {
                    SeriesWork& file = m_files[size_t(group.piece.index)];
                    group.firstRecord = file.shown;
                    file.shown += group.piece.count;
                }
                m_groups.push_back(group);
                lines += group.piece.count;
            }
            makeLines(lines);
            tellWindow();
        }
    }

    void makeLines(qsizetype lines)
    {
        m_said.resize(size_t(lines));
        m_shown.resize(size_t(lines));
        m_whole.resize(size_t(lines));
        forEachOfWindow(lines, [&](qsizetype line) {
            const Group& group = *(std::upper_bound(m_groups.cbegin(), m_groups.cend(), line,
                                                    [](qsizetype at, const Group& g) { return at < g.firstLine; }) -
                                   1);
            if (group.piece.isText)
                return;
            const SeriesWork& file = m_files[size_t(group.piece.index)];
            const qsizetype at = group.firstRecord + line - group.firstLine;
            const quint8 flags = file.records.flags(at);
            const quint8 status = flags & kStatusMask;
            // A file that could not be written is still as it was read: of its records only those
            // it already held are found unchanged, as if each record had been written on its own.
            if (!file.error.isEmpty()) {
                m_said[size_t(line)] = Said::ReadError;
                return;
            }
            if (file.failure && status != Held) {
                m_said[size_t(line)] = Said::WriteError;
                return;
            }
            m_said[size_t(line)] = status == Replaced ? Said::Replaced : status == Added ? Said::Added : Said::Unchanged;
            // The line shows the value's thousandths, as the record holds them unless the value
            // was kept apart.
            std::optional<qint64> thousandths;
            double value = 0;
            if (flags & kValueApart) {
                value = m_apartValues.value(apartKey(qint32(group.piece.index), at));
                thousandths = exactThousandths(value);
            } else {
                thousandths = std::llround(double(file.records.record(at).value()) * 1e3);
            }
            m_whole[size_t(line)] = thousandths.has_value();
            m_shown[size_t(line)] = thousandths ? quint64(*thousandths) : std::bit_cast<quint64>(value);
        });
    }

    void tellWindow()
    {
        TaskBlock block;
        block.reserve(m_said.size());
        for (const Group& group : m_groups) {
            if (group.piece.isText) {
                block.add(m_order.textKind(group.piece.index), m_order.text(group.piece.index));
                continue;
            }
            SeriesWork& file = m_files[size_t(group.piece.index)];
            const quint32 code = digitsNumber(file.code);
            for (qsizetype line = group.firstLine; line < group.firstLine + group.piece.count; ++line) {
                const Said says = m_said[size_t(line)];
                if (says == Said::ReadError) {
                    block.add(TaskKind::Failed, errorLine(0, 0, file.error));
                    continue;
                }
                // told before the file's first line
                if (!file.notes.isEmpty()) {
                    for (const FileNote& note : std::exchange(file.notes, {}))
                        block.add(TaskKind::Failed, note.text);
                }
                if (says == Said::WriteError) {
                    block.add(TaskKind::Failed, errorLine(int(file.failure->step), 0, file.failure->reason));
                    continue;
                }
                const TaskKind kind = says == Said::Added      ? TaskKind::Added
                                      : says == Said::Replaced ? TaskKind::Replaced
                                                               : TaskKind::Unchanged;
                const quint32 date = file.records.record(group.firstRecord + line - group.firstLine).date;
                if (m_whole[size_t(line)])
                    block.addRecord(kind, code, date, qint64(m_shown[size_t(line)]));
                else
                    block.addRecordValue(kind, code, date, std::bit_cast<double>(m_shown[size_t(line)]));
                m_anyDone = true;
            }
        }
        m_report.add(std::move(block));
    }

    ImportSummary finish(bool committed)
    {
        for (const SeriesWork& file : m_files) {
            if (isStaged(file)) {
                m_summary.filesWritten.append(file.path);
                if (!file.existed)
                    m_summary.filesCreated.append(file.path);
                if (!file.shownWarning.isEmpty())
                    m_summary.warnings.append(file.shownWarning);
            }
        }
        if (committed && !m_summary.filesWritten.isEmpty())
            m_batch.restorePoint.changed();
        if (!m_anyDone)
            return failed();
        m_summary.success = true;
        if (!m_target.dryRun)
            m_report.say(TaskKind::Note, u"导入成功 序  列 数据号 "_s + m_target.dataNumberText + u'\t' +
                                             QString::number(m_recordCount) + u" \t"_s + m_target.source);
        return m_summary;
    }

    void fail(const QString& line) { m_report.say(TaskKind::Failed, line); }
    ImportSummary failed()
    {
        addFailureBlock(m_report, m_target.source);
        return m_summary;
    }
    bool cancelled() const { return m_target.cancel && m_target.cancel->load(); }
    static quint64 apartKey(qint32 file, qsizetype at) { return quint64(file) << 32 | quint64(at); }

    const ImportTarget& m_target;
    BatchState& m_batch;
    const TaskSink& m_report;
    ImportSummary m_summary;
    qsizetype m_recordCount = 0;

    // The records taken so far, in their files.
    std::vector<SeriesWork> m_files;
    QHash<int, qint32> m_fileOfCode; // six-digit codes are unique as numbers
    int m_lastCode = -1;
    qint32 m_lastFile = -1;
    LineOrder m_order;
    // The values of the records flagged kValueApart, by file and place in it.
    QHash<quint64, double> m_apartValues;
    QMutex m_apartMutex;
    std::vector<Checked> m_checked; // of the window being taken
    std::vector<std::vector<Run>> m_runs; // of each task of that window

    // Staging and the commit.
    BatchWriter m_writer;
    RunFolders m_folders;
    const QString m_backupFolder;
    const QString m_seriesFolder;

    // Telling the lines.
    std::vector<Group> m_groups; // of the window being told
    std::vector<Said> m_said;
    // A record line's value: its thousandths, or where they are not whole, the value's bits.
    std::vector<quint64> m_shown;
    std::vector<bool> m_whole;
    bool m_anyDone = false;
};

} // namespace

ImportSummary runSeriesImport(const RecordFeed& feed, const ImportTarget& target, BatchState& batch,
                              const TaskSink& report)
{
    QList<ExtractedRecord> piece;
    QString feedError;
    return SeriesImport(target, batch, report).run(
        [&]() -> std::span<const ExtractedRecord> {
            // a piece of a source may hold no record, and the feed still go on
            do {
                const Result<bool> more = feed(piece);
                if (!more)
                    feedError = more.error();
                if (!more || !*more)
                    return {};
            } while (piece.isEmpty());
            return {piece.constData(), size_t(piece.size())};
        },
        {}, &feedError);
}

ImportSummary runSeriesImport(const QList<ExtractedRecord>& records, const ImportTarget& target,
                              BatchState& batch, const TaskSink& report, const ProgressSink& progress)
{
    bool given = false;
    return SeriesImport(target, batch, report)
        .run(
            [&]() -> std::span<const ExtractedRecord> {
                if (std::exchange(given, true))
                    return {};
                return {records.constData(), size_t(records.size())};
            },
            progress ? [&](qsizetype taken) { progress(taken, records.size()); } : TakenSink(), nullptr);
}

ImportSummary runStringImport(const QList<ExtractedRecord>& records, const ImportTarget& target,
                              const TaskSink& report, BatchState* batch)
{
    QStringList lines;
    lines.reserve(records.size());
    const QString& dataNumber = target.dataNumberText;
    ImportSummary summary;
    const auto fail = [&](const QString& line) {
        report.say(TaskKind::Failed, line);
        return summary;
    };
    const auto failed = [&] {
        addFailureBlock(report, target.source);
        return summary;
    };
    for (const ExtractedRecord& record : records)
        lines.append(stringLine(record, dataNumber));

    const QString path = stringDataPath(target.tdxFolder);
    QByteArray bytes;
    // a dry run's earlier sources have not written what they would have
    const bool pending = target.dryRun && batch && batch->pendingStringData;
    const bool existed = pending || QFileInfo(path).isFile();
    if (pending) {
        bytes = *batch->pendingStringData;
    } else if (existed) {
        // A file not read whole must not be replaced by the new lines and what was read of it.
        Result<QByteArray> read = readFileBytes(path, kMaxStringDataBytes);
        if (!read)
            return fail(read.error()); // it names the file
        bytes = std::move(*read);
    }
    if (lines.isEmpty()) {
        return failed();
    }
    // TongDaXin's reader cuts a longer line short, so it is refused rather than stored cut.
    QStringList fitting;
    fitting.reserve(lines.size());
    TaskBlock refused;
    for (const QString& line : lines) {
        // A "?" written for a character GBK cannot hold would be stored for good; a line end
        // inside a line would add a line of its own.
        QString unencodable;
        const qsizetype size = toGbk(line, &unencodable).size();
        if (!unencodable.isEmpty())
            refused.add(TaskKind::Rejected, u"数据错误 "_s + line + u" GBK 不能表示的字符 "_s + unencodable);
        else if (size > kMaxStringLineBytes || line.contains(u'\r') || line.contains(u'\n'))
            refused.add(TaskKind::Rejected, u"数据错误 "_s + line);
        else
            fitting.append(line);
    }
    report.add(std::move(refused));
    if (fitting.isEmpty()) {
        return failed();
    }
    const QString old = fromGbk(bytes);
    // Writing back text that did not decode would replace other programs' lines with substitutes.
    if (toGbk(old) != bytes) {
        return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u" 文件含有不能按 GBK 读取的字节，未改动"_s);
    }
    const auto [content, changes] = putStringLines(old, fitting, target.dataNumberText.size() + 10);
    if (content.isEmpty()) {
        return failed();
    }
    const QByteArray newBytes = toGbk(content);
    // A file left as it was is not written, and leaves the restore point as it was.
    const bool changesFile = !existed || newBytes != bytes;
    const bool writes = changesFile && !target.dryRun;
    // The restore point holds the change before it is made.
    if (writes && batch) {
        if (const Status begun = batch->restorePoint.begin(target.appFolder, target.tdxFolder); !begun)
            return fail(begun.error());
    }
    if (writes && batch && !batch->backedUp.contains(path)) {
        batch->backedUp.insert(path);
        // a file the batch makes has no backup: its restore point removes it
        if (!QFileInfo(path).isFile())
            batch->created.append(path);
        const QString backup = stringDataBackupPath(target.appFolder);
        if (QFileInfo(path).isFile()) {
            QString note;
            if (const Status made = makeFolders(QFileInfo(backup).path()); !made)
                note = made.error();
            else if (!writeWholeFile(backup, bytes))
                note = u"备份文件出错 "_s + QDir::toNativeSeparators(path);
            if (!note.isEmpty())
                report.say(TaskKind::Failed, note);
        }
    }
    if (target.cancel && target.cancel->load()) {
        summary.cancelled = true;
        return summary;
    }
    if (writes && batch) {
        if (const Status recorded = batch->restorePoint.recordCreated(batch->created, batch->appended); !recorded)
            return fail(recorded.error());
    }
    if (writes) {
        if (const Status written = writeWholeFile(path, newBytes); !written) {
            // the lines it already held are still there
            summary.linesUnchanged = changes.unchanged;
            return fail(written.error());
        }
        if (batch)
            batch->restorePoint.changed();
    }
    if (target.dryRun && batch)
        batch->pendingStringData = newBytes;
    summary.linesUnchanged = changes.unchanged;
    summary.linesAdded = changes.added;
    summary.linesReplaced = changes.replaced;
    if (changesFile)
        summary.filesWritten.append(path);
    if (!existed)
        summary.filesCreated.append(path);
    summary.success = true;
    if (!target.dryRun)
        report.say(TaskKind::Note, u"导入成功 字符串 数据号 "_s + target.dataNumberText + u"\t\t"_s + target.source);
    return summary;
}

} // namespace korvesta
