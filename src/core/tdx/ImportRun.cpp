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
#include <QMap>
#include <QSaveFile>

#include <algorithm>
#include <utility>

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
// every one of them, encoded once at the end. Records of new dates wait in a map so that a long
// run into one file costs no repeated sorting or shifting.
class SeriesUpdate
{
public:
    explicit SeriesUpdate(const QString& path) : m_read(ReadSeries(path))
    {
        m_records = m_read.records;
        const auto byDate = [](const SeriesRecord& a, const SeriesRecord& b) { return a.date < b.date; };
        m_unsorted = !std::is_sorted(m_records.begin(), m_records.end(), byDate);
        std::stable_sort(m_records.begin(), m_records.end(), byDate);
        for (qsizetype i = m_records.size() - 1; i >= 0; --i)
            m_firstOfDate.insert(m_records[i].date, i);
    }

    const SeriesRead& read() const { return m_read; }
    bool changed() const { return m_changed; }

    // The status of the merge, or nullopt when it leaves the content as it was.
    std::optional<MergeStatus> merge(const SeriesRecord& record)
    {
        // The first merge sorts what the file held; a reordered file is a changed one.
        bool same = !m_unsorted;
        m_unsorted = false;
        MergeStatus status = MergeStatus::Replaced;
        if (const auto stored = m_firstOfDate.constFind(record.date); stored != m_firstOfDate.cend()) {
            same = same && m_records[*stored].raw == record.raw;
            m_records[*stored] = record;
        } else if (const auto added = m_added.find(record.date); added != m_added.end()) {
            same = same && added->raw == record.raw;
            *added = record;
        } else {
            same = false;
            status = MergeStatus::Added;
            m_added.insert(record.date, record);
        }
        m_changed = m_changed || !same;
        return same ? std::nullopt : std::optional(status);
    }

    QByteArray encode() const
    {
        QList<SeriesRecord> merged;
        merged.reserve(m_records.size() + m_added.size());
        // The new dates are not among the stored ones, so ties cannot occur.
        auto added = m_added.cbegin();
        for (const SeriesRecord& stored : m_records) {
            for (; added != m_added.cend() && added.key() < stored.date; ++added)
                merged.append(*added);
            merged.append(stored);
        }
        for (; added != m_added.cend(); ++added)
            merged.append(*added);
        return EncodeSeries(merged);
    }

private:
    SeriesRead m_read;
    QList<SeriesRecord> m_records;           // stored records, sorted by date
    QHash<quint32, qsizetype> m_firstOfDate; // date -> first stored record of it
    QMap<quint32, SeriesRecord> m_added;     // records of dates the file did not hold
    bool m_unsorted = false;
    bool m_changed = false;
};

// A line of the run, held back until the write shows whether it is true.
struct PendingLine
{
    QString text;
    QString path;       // the series file a merge line belongs to
    bool wrote = false; // the line reports a change of that file
};

} // namespace

QString BackupFolder(const QString& appFolder, int dataNumber)
{
    return QDir::cleanPath(ToQtPath(appFolder) + u"/bak/signals/signals_user_"_s +
                           QString::number(dataNumber));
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

    QHash<QString, SeriesUpdate> files;
    QStringList fileOrder;
    QList<PendingLine> pending;
    const auto handle = [&](QString line) {
        line.remove(u'\r').remove(u'\n');
        const QStringList parts = line.split(u'|');
        if (parts.size() < 2)
            return;
        const QString& code = parts[0];
        const QString& text = parts[1];

        // Only a six-digit code may become a file name, and only a number that fits a record.
        QString recordText;
        std::optional<SeriesRecord> record;
        if (IsStockCode(code) && text.contains(u',')) {
            const std::optional<SeriesRecord> parsed = ParseRecordText(text);
            if (parsed && parsed->date > kEarliestDate) {
                recordText = text.left(8) + u',' + ThreeDecimals(QStringView(text).mid(9).toDouble());
                record = ParseRecordText(recordText);
            }
        }
        if (!record) {
            pending.append({u"数据错误 "_s + text + u' ' + target.source, {}, false});
            return;
        }

        const QString path = SeriesFilePath(target.tdxFolder, target.dataNumber, code);
        auto file = files.find(path);
        if (file == files.end()) {
            file = files.emplace(path, path);
            fileOrder.append(path);
        }
        if (!file->read().error.isEmpty()) {
            pending.append({ErrorLine(0, 0, file->read().error), {}, false});
            return;
        }
        const std::optional<MergeStatus> status = file->merge(*record);
        const QString tail = u":\t"_s + code + u" \t"_s + recordText + u' ';
        pending.append(
            {(status ? MergeStatusText(*status) : u"原数据存在"_s) + tail, path, status.has_value()});
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        handle(lines[i]);
        if (progress)
            progress(i, lines.size());
    }

    // Everything changed is staged and made durable together; a backup keeps the state before
    // the batch first touched the file, so later sources of the batch do not overwrite it.
    BatchWriter writer;
    QHash<QString, QString> stageFailures;
    QHash<QString, QStringList> notes; // folder and backup problems, shown before the file's lines
    QHash<QString, QString> backupOf;
    const QString backupFolder = BackupFolder(target.appFolder, target.dataNumber);
    const QString seriesFolder = SeriesFolder(target.tdxFolder, target.dataNumber);
    bool backupFolderTried = false;
    bool seriesFolderTried = false;
    const auto makeFolder = [&](const QString& folder, bool& tried, const QString& path) {
        QString failed;
        if (!std::exchange(tried, true) && !MakeFolders(folder, &failed))
            notes[path].append(u"创建目录出错 "_s + failed);
    };
    for (const QString& path : std::as_const(fileOrder)) {
        const SeriesUpdate& file = *files.constFind(path);
        if (!file.changed())
            continue;
        if (!batch.backedUp.contains(path)) {
            // Marked even when the copy fails: a later copy would not hold the state before the batch.
            batch.backedUp.insert(path);
            if (file.read().exists) {
                makeFolder(backupFolder, backupFolderTried, path);
                const QString backup = backupFolder + u'/' + QFileInfo(path).fileName();
                if (writer.stageCopy(path, backup))
                    backupOf.insert(backup, path);
                else
                    notes[path].append(u"备份文件出错 "_s + QDir::toNativeSeparators(path));
            }
        }
        makeFolder(seriesFolder, seriesFolderTried, path);
        QString error;
        if (!writer.stage(path, file.encode(), &error))
            stageFailures.insert(path, QDir::toNativeSeparators(path) + u' ' + error);
    }
    for (const BatchWriter::Failure& failure : writer.commit()) {
        if (const auto series = backupOf.constFind(failure.path); series != backupOf.cend())
            notes[*series].append(u"备份文件出错 "_s + QDir::toNativeSeparators(*series));
        else
            stageFailures.insert(failure.path,
                                 QDir::toNativeSeparators(failure.path) + u' ' + failure.reason);
    }

    bool anyDone = false;
    for (const PendingLine& line : std::as_const(pending)) {
        if (!line.path.isEmpty()) {
            for (const QString& note : notes.take(line.path))
                report(note);
        }
        if (line.wrote && stageFailures.contains(line.path)) {
            report(ErrorLine(14, 0, stageFailures.value(line.path)));
            continue;
        }
        report(line.text);
        anyDone = anyDone || !line.path.isEmpty();
    }
    if (!anyDone) {
        AddFailureBlock(report, target.source);
        return false;
    }
    report(u"导入成功 序  列 数据号 "_s + target.dataNumberText + u'\t' + QString::number(lines.size()) +
           u" \t"_s + target.source);
    return true;
}

bool RunStringImport(const QStringList& lines, const ImportTarget& target, const TaskSink& report)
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(newBytes) != newBytes.size() || !file.commit()) {
        report(u"写入失败 "_s + QDir::toNativeSeparators(path) + u' ' + file.errorString());
        return false;
    }
    report(u"导入成功 字符串 数据号 "_s + target.dataNumberText + u"\t\t"_s + target.source);
    return true;
}

} // namespace korvesta
