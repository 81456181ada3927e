#pragma once

#include "app/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvesta {

// What a batch leaves to undo it: the backups of the files it replaced (under appFolder/bak/signals,
// by their path below TongDaXin's signals folder) and a record of the files it created.
QString backupTree(const QString& appFolder);        // appFolder/bak/signals
QString createdRecordPath(const QString& appFolder); // appFolder/bak/signals/created.lst

// Writes the record: the TongDaXin folder the batch wrote, then each created file by its path
// below the signals folder. Replaces the record whole.
Status writeCreatedRecord(const QString& appFolder, const QString& tdxFolder, const QStringList& createdPaths);

struct RestorePlan
{
    QString tdxFolder;                           // where the batch wrote
    QList<std::pair<QString, QString>> restores; // backup → the file it puts back
    QStringList removals;                        // files the batch created that still exist
    QStringList refused;                         // record lines that name no file of the signals folder
    bool isEmpty() const { return restores.isEmpty() && removals.isEmpty(); }
    QStringList lines() const; // what will be done, one line each
};

// The restore point of the last batch; tdxFolder stands in when an older batch left no record.
RestorePlan readRestorePlan(const QString& appFolder, const QString& tdxFolder);
bool hasRestorePoint(const QString& appFolder);

// Puts every backup back in one atomic batch, then removes the created files, then empties the
// restore point so it is not applied twice. The task lines of what was done and what failed.
struct RestoreOutcome
{
    bool ok = true;
    QStringList lines;
};
RestoreOutcome applyRestorePlan(const RestorePlan& plan, const QString& appFolder);

} // namespace korvesta
