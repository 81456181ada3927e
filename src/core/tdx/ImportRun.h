#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace korvesta {

// Where one import run writes and what it quotes in its lines.
struct ImportTarget
{
    QString tdxFolder;
    QString appFolder;
    int dataNumber = 0;
    QString dataNumberText; // 数据号 as shown; its length sets the key length of string lines
    QString source;         // the source entry, quoted in messages
};

// Lasts one batch: a series file is backed up once, before the batch first changes it.
struct BatchState
{
    QSet<QString> backedUp;
    QStringList created;        // files the batch made, for its restore point, in the order made
    QHash<QString, bool> swept; // folders cleared of staging files that killed runs left
};

using TaskSink = std::function<void(const QString& line)>; // lines in the order they happen
using ProgressSink = std::function<void(qsizetype done, qsizetype count)>;

QString backupFolder(const QString& appFolder, int dataNumber); // appFolder/bak/signals/signals_user_N
QString stringDataBackupPath(const QString& appFolder);         // appFolder/bak/signals/extern_user.txt
void addFailureBlock(const TaskSink& report, const QString& source);

// Merges series lines ("code|date,value|") into their stock files: each file read once and
// written at most once, lines reported per record as if written one after another. Returns
// whether the success line was reported.
bool runSeriesImport(const QStringList& lines, const ImportTarget& target, BatchState& batch,
                     const TaskSink& report, const ProgressSink& progress = {});
// Merges string lines into extern_user.txt in one write. With a batch, the file as it was before
// the batch first changed it is kept in the backup tree.
bool runStringImport(const QStringList& lines, const ImportTarget& target, const TaskSink& report,
                     BatchState* batch = nullptr);

} // namespace korvesta
