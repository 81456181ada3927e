#pragma once

#include "app/Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <thread>
#include <utility>

namespace korvesta {

// What a batch leaves to undo it: the backups of the files it replaced (under appFolder/bak/signals,
// by their path below TongDaXin's signals folder) and a record of the files it created.
QString backupTree(const QString& appFolder);        // appFolder/bak/signals
QString createdRecordPath(const QString& appFolder); // appFolder/bak/signals/created.lst

// A file a batch added records to in place, with its length before the batch and after: the
// restore point holds no copy of it, since its old bytes are the first of its new ones.
struct AppendedFile
{
    QString path;
    qint64 oldLength = 0;
    qint64 newLength = 0;
    bool operator==(const AppendedFile&) const = default;
};

// Writes the record: the TongDaXin folder the batch wrote, then each created file by its path
// below the signals folder, then each file added to in place with its two lengths. Replaces the
// record whole.
Status writeCreatedRecord(const QString& appFolder, const QString& tdxFolder, const QStringList& createdPaths,
                          const QList<AppendedFile>& appended = {});

// The restore point a batch makes as it goes, for any writer of TongDaXin's files under the
// folder lock: begun before the first change is staged, with every backup in it and every created
// file recorded before the commit that moves them in. The last batch's restore point stays whole
// until this batch has changed something; only then is it let go, so a batch that changes nothing
// leaves the one it found.
class NewRestorePoint
{
public:
    NewRestorePoint() = default;
    NewRestorePoint(const NewRestorePoint&) = delete;
    NewRestorePoint& operator=(const NewRestorePoint&) = delete;
    ~NewRestorePoint(); // finish()

    // Before the first backup is staged: the restore point there is set aside in one move and an
    // empty one begun in its place. When it cannot be set aside (a file in it held open), nothing
    // may be written. Called again, it gives the first call's result.
    Status begin(const QString& appFolder, const QString& tdxFolder);
    bool begun() const { return m_begun; }
    // Before a commit: the files created so far, and those added to in place, are recorded,
    // durably; the commit must not happen when this fails.
    Status recordCreated(const QStringList& createdPaths, const QList<AppendedFile>& appended = {});
    // A commit changed a file: the restore point set aside is let go, removed on a thread of its
    // own while the batch goes on.
    void changed();
    // The end of the batch: one that changed nothing puts back the restore point it found; the
    // removal of the one let go has ended.
    void finish();

private:
    QString m_appFolder;
    QString m_tdxFolder;
    QString m_setAside; // the last batch's restore point, while this batch has changed nothing
    std::thread m_removal; // of the last batch's restore point, once it is let go
    bool m_begun = false;
    bool m_changed = false;
    Status m_began;
    qsizetype m_recorded = -1;
};

// A file to put back: from its backup, or, for one added to in place, from its own first bytes.
struct FileRestore
{
    QString backup; // empty when the file itself holds what is put back
    QString target;
    qint64 length = -1;      // of a file added to in place: its length before the batch, what is put back
    qint64 addedLength = -1; // and after it: without a backup, the file must be no longer to be put back
    bool operator==(const FileRestore&) const = default;
};

struct RestorePlan
{
    QString tdxFolder;            // where the batch wrote
    QList<FileRestore> restores;  // in the order of their paths
    QStringList removals;         // files the batch created that still exist
    QStringList refused;                         // record lines that name no file of the signals folder
    QString error; // the record of created files could not be read: nothing may be undone
    bool isEmpty() const { return restores.isEmpty() && removals.isEmpty() && error.isEmpty(); }
    QStringList lines() const; // what will be done, one line each
    bool operator==(const RestorePlan&) const = default;
};

// The restore point of the last batch; tdxFolder stands in when an older batch left no record.
RestorePlan readRestorePlan(const QString& appFolder, const QString& tdxFolder);
bool hasRestorePoint(const QString& appFolder);

// Puts every backup back in one atomic batch, then removes the created files, then clears the
// restore point so it is not applied twice; one that was not applied whole stays, to be tried
// again. The task lines say what was done and each file that was not. Under the folder lock, with
// a plan read under it.
struct RestoreOutcome
{
    bool ok = true;
    QStringList lines;
};
RestoreOutcome applyRestorePlan(const RestorePlan& plan, const QString& appFolder);

} // namespace korvesta
