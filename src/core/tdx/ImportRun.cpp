#include "tdx/ImportRun.h"

#include "extract/Extraction.h"
#include "extract/TextNumber.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Parallel.h"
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
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr double kPrecisionTolerance = 0.0005; // half of the last of three decimals
constexpr qsizetype kMaxStringLineBytes = 254; // in GBK, without the line end

constexpr qint64 kMaxStringDataBytes = qint64(512) << 20;

// Records and lines are worked on the pool in windows of this many, in tasks of the second.
constexpr qsizetype kRecordWindow = qsizetype(1) << 18;
constexpr qsizetype kRecordsPerTask = qsizetype(1) << 12;

// Runs work(at) for every at in [from, to), a window, on the pool in tasks of kRecordsPerTask.
template <typename Work>
void forEachOfWindow(qsizetype from, qsizetype to, const Work& work)
{
    parallelFor((to - from + kRecordsPerTask - 1) / kRecordsPerTask, [&](qsizetype task) {
        const qsizetype end = std::min(to, from + (task + 1) * kRecordsPerTask);
        for (qsizetype at = from + task * kRecordsPerTask; at < end; ++at)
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

// One series file through a run: read once, every record merged in the order of the run,
// written at most once.
struct SeriesWork
{
    QString path;
    QString code;
    // The run's lines about this file, in order: lineCount entries of the run's line order from
    // firstLine on.
    qsizetype firstLine = 0;
    qsizetype lineCount = 0;
    QString error;                // set when the file must not be rewritten
    QStringList notes;            // folder and backup problems, shown before the file's lines
    bool changed = false;
    bool staged = false;
    bool existed = false; // the file was there before the run
    QByteArray pendingBytes; // a dry run: the file as it would be written, for later sources
};

// The folders a run writes into, each made once, with the staging files of killed runs removed
// before the first file is staged there. Called from the threads that stage.
class RunFolders
{
public:
    RunFolders(BatchState& batch) : m_batch(batch) {}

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

private:
    BatchState& m_batch;
    QMutex m_mutex;
    QHash<QString, Status> m_made; // folder → whether it could be made
};

// A line of the run, held back until the write shows whether it is true. Kept small: a history
// import holds millions of them.
struct PendingLine
{
    // Held: unchanged, and already so in the file as stored, so it stays true if the write fails.
    enum Kind : quint8 { Added, Replaced, Unchanged, Held, Text, FileError };
    double value; // the value as the line gave it
    qint32 file;  // index of the series file, or of the text for Text
    quint32 date; // the record's date
    quint32 bits; // the record's value as stored
    Kind kind;
};

struct WriteFailure
{
    WriteStep step = WriteStep::Stage;
    QString reason;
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

// "新增新数据:\t600000 \t20160722,14.534 ", written at once: a history import makes millions.
QString recordTaskLine(QStringView status, QStringView code, quint32 date, double value)
{
    const QString decimals = threeDecimals(value);
    QString line(status.size() + code.size() + decimals.size() + 16, Qt::Uninitialized);
    QChar* out = line.data();
    const auto put = [&out](QStringView text) { out = std::copy(text.begin(), text.end(), out); };
    put(status);
    put(u":\t");
    put(code);
    put(u" \t");
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + date % 10);
        date /= 10;
    } while (date != 0);
    while (count > 0)
        *out++ = QChar(digits[--count]);
    *out++ = u',';
    put(decimals);
    *out++ = u' ';
    line.truncate(out - line.constData());
    return line;
}

// Eight ASCII digits, as isStockDate found them.
quint32 dateNumber(QStringView eightDigits)
{
    quint32 date = 0;
    for (const QChar c : eightDigits)
        date = date * 10 + quint32(c.unicode() - u'0');
    return date;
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
    report(u"导入失败 "_s + source);
    report(u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s);
    report(u"如存有数据，请点击保存规则"_s);
    report(u"如存无数据，请重新设置分割符"_s);
}

ImportSummary runSeriesImport(const QList<ExtractedRecord>& records, const ImportTarget& target,
                              BatchState& batch, const TaskSink& report, const ProgressSink& progress)
{
    ImportSummary summary;
    const auto failed = [&] {
        addFailureBlock(report, target.source);
        summary.failures.append(u"导入失败 "_s + target.source);
        return summary;
    };
    const auto cancelled = [&] { return target.cancel && target.cancel->load(); };
    if (records.isEmpty())
        return failed();

    std::vector<SeriesWork> files;
    QHash<int, qint32> fileOfCode; // six-digit codes are unique as numbers
    QStringList texts;             // lines that are not about a record
    QList<bool> rejections;        // of each text: whether it refuses a record
    std::vector<PendingLine> pending;
    pending.reserve(size_t(records.size()));
    qint32 lastFile = -1;
    const auto addText = [&](const QString& text, bool rejection) {
        pending.push_back({0, qint32(texts.size()), 0, 0, PendingLine::Text});
        texts.append(text);
        rejections.append(rejection);
    };
    // What a record gives depends on it alone, so it is worked out on the pool, a window of
    // records at a time; the files and lines are then taken in the records' order.
    struct Checked
    {
        std::optional<SeriesRecord> record;
        bool imprecise = false;
    };
    const auto check = [](const ExtractedRecord& in) {
        // Only a six-digit code may become a file name, and only a number that fits a record.
        Checked checked;
        const double value = in.valueCell ? in.value : 0;
        if (isStockCode(in.code) && isStockDate(in.time)) {
            const quint32 date = dateNumber(in.time);
            // The record holds what its three-decimal text says, as the task line shows it.
            const double rounded = roundedToThreeDecimals(value);
            if (date > kEarliestSeriesDate && std::isfinite(value) &&
                std::fabs(value) <= double(std::numeric_limits<float>::max()) &&
                std::fabs(rounded) <= double(std::numeric_limits<float>::max())) {
                checked.record = SeriesRecord::make(date, float(rounded));
                checked.imprecise = std::fabs(double(float(rounded)) - rounded) > kPrecisionTolerance;
            }
        }
        return checked;
    };
    const auto handle = [&](const ExtractedRecord& in, const Checked& checked) {
        const std::optional<SeriesRecord>& record = checked.record;
        const double value = in.valueCell ? in.value : 0;
        if (!record) {
            addText(u"数据错误 "_s + recordErrorText(in) + u' ' + target.source, true);
            return;
        }
        const QStringView code = in.code;
        // Written all the same, but TongDaXin will show the float, not the text the source gave.
        if (checked.imprecise)
            addText(u"数值精度 "_s + code.toString() + u' ' + QString::number(record->date) + u' ' +
                        threeDecimals(roundedToThreeDecimals(value)),
                    false);

        // Records of one stock mostly come together: the file of the record before is checked first.
        if (lastFile >= 0 && files[size_t(lastFile)].code == code) {
            ++files[size_t(lastFile)].lineCount;
            pending.push_back({value, lastFile, record->date, record->bits, PendingLine::Unchanged});
            return;
        }
        auto known = fileOfCode.constFind(code.toInt());
        if (known == fileOfCode.cend()) {
            const QString codeText = code.toString();
            files.push_back({seriesFilePath(target.tdxFolder, target.dataNumber, codeText),
                             codeText,
                             0,
                             0,
                             {},
                             {},
                             false,
                             false,
                             false,
                             {}});
            known = fileOfCode.insert(code.toInt(), qint32(files.size() - 1));
        }
        lastFile = *known;
        ++files[size_t(*known)].lineCount;
        pending.push_back({value, *known, record->date, record->bits, PendingLine::Unchanged});
    };
    std::vector<Checked> checked;
    for (qsizetype from = 0; from < records.size(); from += kRecordWindow) {
        const qsizetype to = std::min(from + kRecordWindow, records.size());
        checked.resize(size_t(to - from));
        forEachOfWindow(from, to, [&](qsizetype at) { checked[size_t(at - from)] = check(records[at]); });
        for (qsizetype at = from; at < to; ++at) {
            handle(records[at], checked[size_t(at - from)]);
            if (progress)
                progress(at + 1, records.size());
        }
    }

    // Each file's lines, in order, as one list for all files: counted first, then placed. Four
    // bytes a line: a run holds its records in memory, so never 2^32 of them.
    std::vector<quint32> lineOrder(pending.size() - texts.size());
    {
        std::vector<qsizetype> placed(files.size());
        qsizetype next = 0;
        for (size_t index = 0; index < files.size(); ++index) {
            files[index].firstLine = next;
            next += files[index].lineCount;
        }
        for (size_t at = 0; at < pending.size(); ++at) {
            if (pending[at].kind == PendingLine::Text)
                continue;
            SeriesWork& file = files[size_t(pending[at].file)];
            lineOrder[size_t(file.firstLine + placed[size_t(pending[at].file)]++)] = quint32(at);
        }
    }

    // Files do not depend on each other: each is read, merged and staged on its own, on as many
    // threads as there are cores. Everything changed is made durable together at the commit; a
    // backup keeps the state before the batch first touched the file, so later sources of the
    // batch do not overwrite it.
    BatchWriter writer;
    RunFolders folders(batch);
    const QString backupFolder = korvesta::backupFolder(target.appFolder, target.dataNumber);
    const QString seriesFolder = korvesta::seriesFolder(target.tdxFolder, target.dataNumber);
    QHash<qint32, WriteFailure> stageFailures;
    QMutex failuresMutex;
    const auto mergeFile = [&](qsizetype index) {
        if (cancelled())
            return;
        SeriesWork& file = files[size_t(index)];
        // Only read here: the pending files of a dry run are added after the files are merged.
        const auto pendingFile = target.dryRun ? std::as_const(batch.pendingSeries).constFind(file.path)
                                               : batch.pendingSeries.cend();
        Result<SeriesRead> stored = pendingFile != batch.pendingSeries.cend()
                                        ? Result<SeriesRead>(SeriesRead{true, {}, decodeSeries(*pendingFile)})
                                        : readSeries(file.path);
        if (!stored) {
            file.error = stored.error();
            for (qsizetype k = 0; k < file.lineCount; ++k)
                pending[lineOrder[size_t(file.firstLine + k)]].kind = PendingLine::FileError;
            return;
        }
        SeriesRead& read = *stored;
        SeriesMerge merge(std::move(read.records));
        for (qsizetype k = 0; k < file.lineCount; ++k) {
            PendingLine& line = pending[lineOrder[size_t(file.firstLine + k)]];
            const SeriesRecord record{line.date, line.bits};
            const std::optional<MergeStatus> status = merge.merge(record);
            line.kind = !status ? (merge.holds(record) ? PendingLine::Held : PendingLine::Unchanged)
                        : *status == MergeStatus::Replaced ? PendingLine::Replaced
                                                           : PendingLine::Added;
        }
        file.changed = merge.changed();
        if (!file.changed)
            return;
        file.existed = read.exists;
        if (target.dryRun) {
            file.staged = true;
            if (target.keepPendingSeries)
                file.pendingBytes = merge.encode();
            return;
        }
        const bool firstChange = folders.firstBackup(file.path);
        // A file the batch makes has no backup: its restore point removes it.
        if (firstChange && !read.exists)
            folders.markCreated(file.path);
        if (firstChange && read.exists) {
            // Marked even when the backup fails: a later one would not hold the state before the batch.
            if (const Status made = folders.prepare(backupFolder); !made)
                file.notes.append(made.error());
            const QString backup = backupFolder + u'/' + QFileInfo(file.path).fileName();
            if (!writer.stageLink(file.path, backup, read.bytes))
                file.notes.append(u"备份文件出错 "_s + QDir::toNativeSeparators(file.path));
        }
        read.bytes = QByteArray();
        if (const Status made = folders.prepare(seriesFolder); !made)
            file.notes.append(made.error());
        if (const Status staged = writer.stage(file.path, merge.encode()); staged) {
            file.staged = true;
        } else {
            const QMutexLocker lock(&failuresMutex);
            stageFailures.insert(qint32(index),
                                 {WriteStep::Stage, QDir::toNativeSeparators(file.path) + u' ' + staged.error()});
        }
    };
    parallelFor(qsizetype(files.size()), mergeFile);
    for (SeriesWork& file : files) {
        if (!file.pendingBytes.isEmpty())
            batch.pendingSeries.insert(file.path, std::exchange(file.pendingBytes, {}));
    }

    // A folder that could not be made is told once, before the first file that needed it.
    QSet<QString> toldFolders;
    for (SeriesWork& file : files) {
        QStringList notes;
        for (const QString& note : std::as_const(file.notes)) {
            if (note.startsWith(u"创建目录出错 "_s)) {
                if (toldFolders.contains(note))
                    continue;
                toldFolders.insert(note);
            }
            notes.append(note);
        }
        file.notes = notes;
    }

    QHash<QString, qint32> fileOfPath;
    QHash<QString, qint32> backupOf;
    for (qint32 index = 0; index < qint32(files.size()); ++index) {
        if (!files[size_t(index)].changed)
            continue;
        fileOfPath.insert(files[size_t(index)].path, index);
        backupOf.insert(backupFolder + u'/' + QFileInfo(files[size_t(index)].path).fileName(), index);
    }
    // Cancelled before the commit: the staged files go with the writer, nothing is replaced.
    if (cancelled()) {
        summary.cancelled = true;
        return summary;
    }
    for (const BatchWriter::Failure& failure : target.dryRun ? QList<BatchWriter::Failure>() : writer.commit()) {
        if (const auto series = fileOfPath.constFind(failure.path); series != fileOfPath.cend())
            stageFailures.insert(*series,
                                 {WriteStep::Replace, QDir::toNativeSeparators(failure.path) + u' ' + failure.reason});
        else if (const auto backedUp = backupOf.constFind(failure.path); backedUp != backupOf.cend())
            files[size_t(*backedUp)].notes.append(u"备份文件出错 "_s +
                                                  QDir::toNativeSeparators(files[size_t(*backedUp)].path));
    }

    static const QString kReplaced = mergeStatusText(MergeStatus::Replaced);
    static const QString kAdded = mergeStatusText(MergeStatus::Added);
    static const QString kUnchanged = u"原数据存在"_s;
    const auto statusOf = [](const PendingLine& line) -> const QString& {
        return line.kind == PendingLine::Replaced ? kReplaced : line.kind == PendingLine::Added ? kAdded : kUnchanged;
    };
    // The record lines are made on the pool a window at a time and reported in their order:
    // making them is most of the work of reporting a history import.
    std::vector<QString> made;
    const auto makeLines = [&](qsizetype from) {
        const qsizetype to = std::min<qsizetype>(from + kRecordWindow, qsizetype(pending.size()));
        // The lines of the window before are let go here, on the pool, as their places are reused.
        made.resize(size_t(to - from));
        forEachOfWindow(from, to, [&](qsizetype at) {
            const PendingLine& line = pending[size_t(at)];
            if (line.kind == PendingLine::Text || line.kind == PendingLine::FileError ||
                (line.kind != PendingLine::Held && stageFailures.contains(line.file))) {
                made[size_t(at - from)] = QString();
                return;
            }
            made[size_t(at - from)] =
                recordTaskLine(statusOf(line), files[size_t(line.file)].code, line.date, line.value);
        });
    };

    bool anyDone = false;
    for (qsizetype at = 0; at < qsizetype(pending.size()); ++at) {
        if (at % kRecordWindow == 0)
            makeLines(at);
        const PendingLine& line = pending[size_t(at)];
        if (line.kind == PendingLine::Text) {
            report(texts[line.file]);
            if (rejections[line.file])
                ++summary.rejected;
            continue;
        }
        SeriesWork& file = files[size_t(line.file)];
        if (line.kind == PendingLine::FileError) {
            report(errorLine(0, 0, file.error));
            summary.failures.append(errorLine(0, 0, file.error));
            continue;
        }
        for (const QString& note : std::exchange(file.notes, {})) {
            report(note);
            summary.failures.append(note);
        }
        // A file that could not be written is still as it was read: of its records only those it
        // already held are found unchanged, as if each record had been written on its own.
        if (const auto failed = stageFailures.constFind(line.file);
            failed != stageFailures.cend() && line.kind != PendingLine::Held) {
            report(errorLine(int(failed->step), 0, failed->reason));
            summary.failures.append(errorLine(int(failed->step), 0, failed->reason));
            continue;
        }
        ++(line.kind == PendingLine::Replaced ? summary.replaced
           : line.kind == PendingLine::Added  ? summary.added
                                              : summary.unchanged);
        report(made[size_t(at % kRecordWindow)]);
        anyDone = true;
    }
    for (qint32 index = 0; index < qint32(files.size()); ++index) {
        const SeriesWork& file = files[size_t(index)];
        if (file.staged && !stageFailures.contains(index)) {
            summary.filesWritten.append(file.path);
            if (!file.existed)
                summary.filesCreated.append(file.path);
        }
    }
    if (!anyDone)
        return failed();
    summary.success = true;
    if (!target.dryRun)
        report(u"导入成功 序  列 数据号 "_s + target.dataNumberText + u'\t' + QString::number(records.size()) +
           u" \t"_s + target.source);
    return summary;
}

ImportSummary runSeriesImport(const RecordFeed& feed, const ImportTarget& target, BatchState& batch,
                              const TaskSink& report)
{
    QList<ExtractedRecord> records;
    for (QList<ExtractedRecord> piece; feed(piece);)
        records += std::move(piece);
    return runSeriesImport(records, target, batch, report);
}

ImportSummary runStringImport(const QList<ExtractedRecord>& records, const ImportTarget& target,
                              const TaskSink& report, BatchState* batch)
{
    QStringList lines;
    lines.reserve(records.size());
    const QString& dataNumber = target.dataNumberText;
    ImportSummary summary;
    const auto fail = [&](const QString& line) {
        report(line);
        summary.failures.append(line);
        return summary;
    };
    const auto failed = [&] {
        addFailureBlock(report, target.source);
        summary.failures.append(u"导入失败 "_s + target.source);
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
    } else if (const QFileInfo info(path); info.isFile()) {
        // An unread file must not be replaced by the new lines alone.
        QFile file(path);
        if (info.size() > kMaxStringDataBytes) {
            return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u" 文件过大"_s);
        }
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u' ' + file.errorString());
        }
        bytes = file.readAll();
    }
    if (lines.isEmpty()) {
        return failed();
    }
    // TongDaXin's reader cuts a longer line short, so it is refused rather than stored cut.
    QStringList fitting;
    fitting.reserve(lines.size());
    for (const QString& line : lines) {
        // A "?" written for a character GBK cannot hold would be stored for good; a line end
        // inside a line would add a line of its own.
        QString unencodable;
        const qsizetype size = toGbk(line, &unencodable).size();
        if (!unencodable.isEmpty()) {
            report(u"数据错误 "_s + line + u" GBK 不能表示的字符 "_s + unencodable);
            ++summary.rejected;
        } else if (size > kMaxStringLineBytes || line.contains(u'\r') || line.contains(u'\n')) {
            report(u"数据错误 "_s + line);
            ++summary.rejected;
        } else
            fitting.append(line);
    }
    if (fitting.isEmpty()) {
        return failed();
    }
    const QString old = fromGbk(bytes);
    // Writing back text that did not decode would replace other programs' lines with substitutes.
    if (toGbk(old) != bytes) {
        return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u" 文件含有不能按 GBK 读取的字节，未改动"_s);
    }
    const QString content = putStringLines(old, fitting, target.dataNumberText.size() + 10);
    if (content.isEmpty()) {
        return failed();
    }
    const QByteArray newBytes = toGbk(content);
    const StringLineChanges changes = compareStringLines(old, fitting, target.dataNumberText.size() + 10);
    bool madeNow = false;
    if (!target.dryRun && batch && !batch->backedUp.contains(path)) {
        batch->backedUp.insert(path);
        // a file the batch makes has no backup: its restore point removes it
        madeNow = !QFileInfo(path).isFile();
        const QString backup = stringDataBackupPath(target.appFolder);
        if (QFileInfo(path).isFile()) {
            QString note;
            if (const Status made = makeFolders(QFileInfo(backup).path()); !made)
                note = made.error();
            else if (!writeWholeFile(backup, bytes))
                note = u"备份文件出错 "_s + QDir::toNativeSeparators(path);
            if (!note.isEmpty()) {
                report(note);
                summary.failures.append(note);
            }
        }
    }
    if (target.cancel && target.cancel->load()) {
        summary.cancelled = true;
        return summary;
    }
    if (!target.dryRun) {
        if (const Status written = writeWholeFile(path, newBytes); !written) {
            // the lines it already held are still there
            summary.unchanged = changes.unchanged;
            return fail(written.error());
        }
    }
    if (madeNow)
        batch->created.append(path);
    if (target.dryRun && batch)
        batch->pendingStringData = newBytes;
    summary.added = changes.added.size();
    summary.replaced = changes.replaced.size();
    summary.unchanged = changes.unchanged;
    summary.linesAdded = changes.added;
    summary.linesReplaced = changes.replaced;
    summary.filesWritten.append(path);
    if (!existed)
        summary.filesCreated.append(path);
    summary.success = true;
    if (!target.dryRun)
        report(u"导入成功 字符串 数据号 "_s + target.dataNumberText + u"\t\t"_s + target.source);
    return summary;
}

} // namespace korvesta
