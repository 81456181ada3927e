#include "tdx/ImportRun.h"

#include "extract/TextNumber.h"

#include "app/BatchWriter.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/StockCodes.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

constexpr quint32 kEarliestDate = 19600101;
constexpr qint64 kMaxStringDataBytes = qint64(512) << 20;

QString ErrorLine(int step, int errorNumber, const QString& reason)
{
    return u"错误行:\t"_s + QString::number(step) + u" 错误号:\t"_s + QString::number(errorNumber) +
           u" 详细:\t"_s + reason;
}

// One series file through a run: read once, each record merged as if the file were written after
// every one of them, encoded once at the end. The records stay sorted, so a merge is a binary
// search and, for the usual newest day, an append.
class SeriesUpdate
{
public:
    SeriesUpdate(QString path, QString code) : m_path(std::move(path)), m_code(std::move(code))
    {
        SeriesRead read = ReadSeries(m_path);
        m_exists = read.exists;
        m_bytes = std::move(read.bytes);
        m_error = read.error;
        m_records = std::move(read.records);
        const auto byDate = [](const SeriesRecord& a, const SeriesRecord& b) { return a.date < b.date; };
        m_unsorted = !std::is_sorted(m_records.begin(), m_records.end(), byDate);
        std::stable_sort(m_records.begin(), m_records.end(), byDate);
    }

    const QString& path() const { return m_path; }
    const QString& code() const { return m_code; }
    bool exists() const { return m_exists; }
    // The file as read, for its backup: the file is not read a second time.
    const QByteArray& bytesAsRead() const { return m_bytes; }
    const QString& error() const { return m_error; }
    bool changed() const { return m_changed; }

    // The status of the merge, or nullopt when it leaves the content as it was.
    std::optional<MergeStatus> merge(const SeriesRecord& record)
    {
        // The first merge sorts what the file held; a reordered file is a changed one.
        bool same = !m_unsorted;
        m_unsorted = false;
        MergeStatus status = MergeStatus::Replaced;
        const auto at = std::lower_bound(m_records.begin(), m_records.end(), record.date,
                                         [](const SeriesRecord& r, quint32 date) { return r.date < date; });
        if (at != m_records.end() && at->date == record.date) {
            same = same && *at == record;
            *at = record;
        } else {
            same = false;
            status = MergeStatus::Added;
            m_records.insert(at, record);
        }
        m_changed = m_changed || !same;
        return same ? std::nullopt : std::optional(status);
    }

    QByteArray encode() const { return EncodeSeries(m_records); }

private:
    QString m_path;
    QString m_code;
    bool m_exists = false;
    QByteArray m_bytes;
    QString m_error;
    QList<SeriesRecord> m_records; // sorted by date, equal dates in file order
    bool m_unsorted = false;
    bool m_changed = false;
};

// A line of the run, held back until the write shows whether it is true. Kept small: a history
// import holds millions of them.
struct PendingLine
{
    enum Kind : quint8 { Added, Replaced, Unchanged, Text };
    qint32 file;  // index of the series file, or of the text for Text
    quint32 date; // the record's date
    double value; // the value as the line gave it
    Kind kind;
};

struct WriteFailure
{
    int step = 0; // 13 the new content could not be written, 14 it could not replace the file
    QString reason;
};

QString RecordLineText(quint32 date, double value)
{
    return QString::number(date) + u',' + ThreeDecimals(value);
}

} // namespace

QString BackupFolder(const QString& appFolder, int dataNumber)
{
    return QDir::cleanPath(ToQtPath(appFolder) + u"/bak/signals/signals_user_"_s +
                           QString::number(dataNumber));
}

QString StringDataBackupPath(const QString& appFolder)
{
    return QDir::cleanPath(ToQtPath(appFolder) + u"/bak/signals/extern_user.txt"_s);
}

void AddFailureBlock(const TaskSink& report, const QString& source)
{
    report(u"导入失败 "_s + source);
    report(u"请检查分割符是否设置正确，设置完毕后请点击测试导入按钮，查看上框是否存有数据 "_s);
    report(u"如存有数据，请点击保存规则"_s);
    report(u"如存无数据，请重新设置分割符"_s);
}

bool RunSeriesImport(const QStringList& lines, const ImportTarget& target, BatchState& batch,
                     const TaskSink& report, const ProgressSink& progress)
{
    if (lines.isEmpty()) {
        AddFailureBlock(report, target.source);
        return false;
    }

    std::vector<SeriesUpdate> files;
    QHash<int, qint32> fileOfCode; // six-digit codes are unique as numbers
    QStringList texts;             // lines that are not about a record
    std::vector<PendingLine> pending;
    pending.reserve(size_t(lines.size()));
    const auto addText = [&](const QString& text) {
        pending.push_back({qint32(texts.size()), 0, 0, PendingLine::Text});
        texts.append(text);
    };
    const auto handle = [&](const QString& line) {
        QString cleaned;
        QStringView view(line);
        if (view.contains(u'\r') || view.contains(u'\n')) {
            cleaned = line;
            cleaned.remove(u'\r').remove(u'\n');
            view = cleaned;
        }
        const qsizetype bar = view.indexOf(u'|');
        if (bar < 0)
            return;
        const QStringView code = view.first(bar);
        QStringView text = view.sliced(bar + 1);
        if (const qsizetype end = text.indexOf(u'|'); end >= 0)
            text.truncate(end);

        // Only a six-digit code may become a file name, and only a number that fits a record.
        std::optional<SeriesRecord> record;
        double value = 0;
        if (IsStockCode(code) && text.contains(u',')) {
            const std::optional<RecordTextParts> parts = ReadRecordText(text);
            if (parts && parts->date > kEarliestDate) {
                value = parts->value;
                // The record holds what its three-decimal text says, as the task line shows it.
                const double rounded = RoundedToThreeDecimals(value);
                if (std::fabs(rounded) <= double(std::numeric_limits<float>::max()))
                    record = SeriesRecord::make(parts->date, float(rounded));
            }
        }
        if (!record) {
            addText(u"数据错误 "_s + text.toString() + u' ' + target.source);
            return;
        }

        auto known = fileOfCode.constFind(code.toInt());
        if (known == fileOfCode.cend()) {
            const QString codeText = code.toString();
            files.emplace_back(SeriesFilePath(target.tdxFolder, target.dataNumber, codeText), codeText);
            known = fileOfCode.insert(code.toInt(), qint32(files.size() - 1));
        }
        SeriesUpdate& file = files[size_t(*known)];
        if (!file.error().isEmpty()) {
            addText(ErrorLine(0, 0, file.error()));
            return;
        }
        const std::optional<MergeStatus> status = file.merge(*record);
        const PendingLine::Kind kind = !status                              ? PendingLine::Unchanged
                                       : *status == MergeStatus::Replaced ? PendingLine::Replaced
                                                                           : PendingLine::Added;
        pending.push_back({*known, record->date, value, kind});
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        handle(lines[i]);
        if (progress)
            progress(i, lines.size());
    }

    // Everything changed is staged and made durable together; a backup keeps the state before
    // the batch first touched the file, so later sources of the batch do not overwrite it.
    BatchWriter writer;
    QHash<qint32, WriteFailure> stageFailures;
    QHash<qint32, QStringList> notes; // folder and backup problems, shown before the file's lines
    QHash<QString, qint32> backupOf;
    QHash<QString, qint32> fileOfPath;
    const QString backupFolder = BackupFolder(target.appFolder, target.dataNumber);
    const QString seriesFolder = SeriesFolder(target.tdxFolder, target.dataNumber);
    bool backupFolderTried = false;
    bool seriesFolderTried = false;
    const auto makeFolder = [&](const QString& folder, bool& tried, qint32 file) {
        QString failed;
        if (!std::exchange(tried, true) && !MakeFolders(folder, &failed))
            notes[file].append(u"创建目录出错 "_s + failed);
    };
    for (qint32 index = 0; index < qint32(files.size()); ++index) {
        const SeriesUpdate& file = files[size_t(index)];
        if (!file.changed())
            continue;
        const QString& path = file.path();
        fileOfPath.insert(path, index);
        if (!batch.backedUp.contains(path)) {
            // Marked even when the copy fails: a later copy would not hold the state before the batch.
            batch.backedUp.insert(path);
            if (file.exists()) {
                makeFolder(backupFolder, backupFolderTried, index);
                const QString backup = backupFolder + u'/' + QFileInfo(path).fileName();
                if (writer.stage(backup, file.bytesAsRead()))
                    backupOf.insert(backup, index);
                else
                    notes[index].append(u"备份文件出错 "_s + QDir::toNativeSeparators(path));
            }
        }
        makeFolder(seriesFolder, seriesFolderTried, index);
        QString error;
        if (!writer.stage(path, file.encode(), &error))
            stageFailures.insert(index, {13, QDir::toNativeSeparators(path) + u' ' + error});
    }
    for (const BatchWriter::Failure& failure : writer.commit()) {
        if (const auto series = backupOf.constFind(failure.path); series != backupOf.cend())
            notes[*series].append(u"备份文件出错 "_s + QDir::toNativeSeparators(files[size_t(*series)].path()));
        else
            stageFailures.insert(fileOfPath.value(failure.path),
                                 {14, QDir::toNativeSeparators(failure.path) + u' ' + failure.reason});
    }

    // A file that could not be written is still as it was read: of its records only those it
    // already held are found unchanged, as if each record had been written on its own.
    QHash<qint32, QHash<quint32, SeriesRecord>> heldBefore;
    const auto wasHeld = [&](qint32 file, const PendingLine& line) {
        auto held = heldBefore.find(file);
        if (held == heldBefore.end()) {
            held = heldBefore.insert(file, {});
            const QList<SeriesRecord> records = ReadSeries(files[size_t(file)].path()).records;
            const auto byDate = [](const SeriesRecord& a, const SeriesRecord& b) { return a.date < b.date; };
            // An unsorted file changes with any merge, so it holds nothing unchanged.
            if (std::is_sorted(records.begin(), records.end(), byDate)) {
                for (const SeriesRecord& record : records) {
                    if (!held->contains(record.date))
                        held->insert(record.date, record);
                }
            }
        }
        const auto record = held->constFind(line.date);
        return record != held->cend() &&
               *record == SeriesRecord::make(line.date, float(RoundedToThreeDecimals(line.value)));
    };

    bool anyDone = false;
    for (const PendingLine& line : pending) {
        if (line.kind == PendingLine::Text) {
            report(texts[line.file]);
            continue;
        }
        for (const QString& note : notes.take(line.file))
            report(note);
        if (const auto failed = stageFailures.constFind(line.file);
            failed != stageFailures.cend() && (line.kind != PendingLine::Unchanged || !wasHeld(line.file, line))) {
            report(ErrorLine(failed->step, 0, failed->reason));
            continue;
        }
        const QString status = line.kind == PendingLine::Unchanged ? u"原数据存在"_s
                               : line.kind == PendingLine::Replaced ? MergeStatusText(MergeStatus::Replaced)
                                                                    : MergeStatusText(MergeStatus::Added);
        report(status + u":\t"_s + files[size_t(line.file)].code() + u" \t"_s +
               RecordLineText(line.date, line.value) + u' ');
        anyDone = true;
    }
    if (!anyDone) {
        AddFailureBlock(report, target.source);
        return false;
    }
    report(u"导入成功 序  列 数据号 "_s + target.dataNumberText + u'\t' + QString::number(lines.size()) +
           u" \t"_s + target.source);
    return true;
}

bool RunStringImport(const QStringList& lines, const ImportTarget& target, const TaskSink& report,
                     BatchState* batch)
{
    const QString path = StringDataPath(target.tdxFolder);
    QByteArray bytes;
    if (const QFileInfo info(path); info.isFile()) {
        // An unread file must not be replaced by the new lines alone.
        QFile file(path);
        if (info.size() > kMaxStringDataBytes) {
            report(u"写入失败 "_s + QDir::toNativeSeparators(path) + u" 文件过大"_s);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            report(u"写入失败 "_s + QDir::toNativeSeparators(path) + u' ' + file.errorString());
            return false;
        }
        bytes = file.readAll();
    }
    if (lines.isEmpty()) {
        AddFailureBlock(report, target.source);
        return false;
    }
    const QString old = fromGbk(bytes);
    // Writing back text that did not decode would replace other programs' lines with substitutes.
    if (toGbk(old) != bytes) {
        report(u"写入失败 "_s + QDir::toNativeSeparators(path) + u" 文件含有不能按 GBK 读取的字节，未改动"_s);
        return false;
    }
    const QString content = PutStringLines(old, lines, target.dataNumberText.size() + 10);
    if (content.isEmpty()) {
        AddFailureBlock(report, target.source);
        return false;
    }
    const QByteArray newBytes = toGbk(content);
    if (batch && !batch->backedUp.contains(path)) {
        batch->backedUp.insert(path);
        const QString backup = StringDataBackupPath(target.appFolder);
        QString folderFailed;
        if (QFileInfo(path).isFile() &&
            (!MakeFolders(QFileInfo(backup).path(), &folderFailed) || !WriteWholeFile(backup, bytes)))
            report(folderFailed.isEmpty() ? u"备份文件出错 "_s + QDir::toNativeSeparators(path)
                                          : u"创建目录出错 "_s + folderFailed);
    }
    if (QString error; !WriteWholeFile(path, newBytes, &error)) {
        report(error);
        return false;
    }
    report(u"导入成功 字符串 数据号 "_s + target.dataNumberText + u"\t\t"_s + target.source);
    return true;
}

} // namespace korvesta
