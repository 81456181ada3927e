#pragma once

#include "extract/Extraction.h"
#include "tdx/RestorePoint.h"
#include "tdx/TaskLog.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

namespace korvesta {

// Where one import run writes and what it quotes in its lines.
struct ImportTarget
{
    QString tdxFolder;
    QString appFolder;
    int dataNumber = 0;
    QString dataNumberText; // 数据号 as shown; its length sets the key length of string lines
    QString source;         // the source entry, quoted in messages
    // Checked between files and before anything is committed: a cancelled run writes nothing.
    const std::atomic<bool>* cancel = nullptr;
    // Everything up to the commit: the lines and counts as they would be, nothing written, no
    // backup, no folder made. The success line is left out, since nothing was imported.
    bool dryRun = false;
    // A dry run whose later sources write this data number too: they must compare with the
    // files as this run would have left them, so those are kept for them.
    bool keepPendingSeries = false;
};

// What one run wrote, besides what its lines tell. A series run's records are counted by the kinds
// of its lines (TaskKind::Added, …); string data has no line per record, so its lines are here.
struct ImportSummary
{
    bool success = false; // the success line was reported
    bool cancelled = false;
    QStringList filesWritten;
    QStringList filesCreated; // of filesWritten, those that were not there before
    // String data: the lines put into the file that hold a new key, the older lines replaced, and
    // how many lines the file held as they were.
    QStringList linesAdded;
    QList<std::pair<QString, QString>> linesReplaced; // the older line, the new one
    qsizetype linesUnchanged = 0;
    QStringList warnings; // what TongDaXin will not show of what was written
    explicit operator bool() const { return success; }
};

// Lasts one batch: a series file is backed up once, before the batch first changes it.
struct BatchState
{
    NewRestorePoint restorePoint; // begun by the first change; finish() it when the batch ends
    QSet<QString> backedUp;
    QStringList created;        // files the batch made, for its restore point, in the order made
    QList<AppendedFile> appended; // files it added to in place, with their lengths
    QSet<QString> appendedUnsaved; // of those, the ones no later source has backed up yet
    QHash<QString, bool> swept; // folders cleared of staging files that killed runs left
    // A dry run: extern_user.txt as the batch would have left it, so its later sources compare
    // with that.
    std::optional<QByteArray> pendingStringData;
    // The same for the series files its sources changed, when a later source writes them too.
    QHash<QString, QByteArray> pendingSeries;
};

using ProgressSink = std::function<void(qsizetype done, qsizetype count)>;

QString backupFolder(const QString& appFolder, int dataNumber); // appFolder/bak/signals/signals_user_N
QString stringDataBackupPath(const QString& appFolder);         // appFolder/bak/signals/extern_user.txt
// "导入失败 " + source, the failure, and three lines of advice.
void addFailureBlock(const TaskSink& report, const QString& source);

// The records of a run, handed over a piece at a time in their order: each call puts the next
// piece into `into` in place of the one before (letting that go is the feed's work) and returns
// false once there are none left, or the line that says why the rest cannot be had, and the run
// then writes nothing. A history import need not hold its source's records all at once.
using RecordFeed = std::function<Result<bool>(QList<ExtractedRecord>& into)>;

// Merges series records into their stock files: each file read once and written at most once,
// lines reported per record as if written one after another. A record whose time is not an
// eight-digit date after 19600101, or whose value does not fit a float, gets "数据错误 ". Nothing
// is reported before the feed has ended. A record is kept in a few bytes, and so is its line.
ImportSummary runSeriesImport(const RecordFeed& feed, const ImportTarget& target, BatchState& batch,
                              const TaskSink& report);
// The same over records at hand, with progress from 1 to their number.
ImportSummary runSeriesImport(const QList<ExtractedRecord>& records, const ImportTarget& target, BatchState& batch,
                              const TaskSink& report, const ProgressSink& progress = {});
// Puts the string lines of the records into extern_user.txt in one write. With a batch, the file
// as it was before the batch first changed it is kept in the backup tree.
ImportSummary runStringImport(const QList<ExtractedRecord>& records, const ImportTarget& target, const TaskSink& report,
                     BatchState* batch = nullptr);

} // namespace korvesta
