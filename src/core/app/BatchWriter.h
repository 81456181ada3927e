#pragma once

#include "app/Durability.h"
#include "app/Result.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

namespace korvesta {

// Replaces many files together: every new content goes to a staging file beside its target,
// all of them are flushed once, then each is renamed over its target. A process killed at any
// moment leaves every target old or new, and staging files whose names say who made them, so a
// later run can remove them: the first staging of a process in a folder does (removeLeftovers).
// Staging may happen on several threads at once.
class BatchWriter
{
public:
    struct Failure
    {
        QString path;
        QString reason;
    };

    BatchWriter() = default;
    BatchWriter(const BatchWriter&) = delete; // the staging files have one owner
    BatchWriter& operator=(const BatchWriter&) = delete;
    ~BatchWriter(); // removes the staging files of an uncommitted batch

    // Stages new bytes. Fails with the reason when the staging file cannot be written; nothing
    // of that path is then committed. A target that exists keeps its permissions.
    Status stage(const QString& path, const QByteArray& bytes);
    // Gives the existing file, whose content is `bytes`, the free name `to` as a second name at
    // once: a link is whole from the start, and keeps the old content when the existing file gets
    // its new one by a rename. Where the file system cannot link the two, stages the bytes instead.
    Status linkOrStage(const QString& existing, const QString& to, const QByteArray& bytes);
    // Opens a staging file for content too large to hold, which the caller writes as it comes
    // (through writeAllBytes) and closes before commit(); commit() then moves it like any staged
    // file, and a batch that is not committed removes it. Close the file before the batch ends.
    Status stageOpen(const QString& path, QFile& file);
    // Adds the bytes in place at the end of the file at path, which the caller read as stamped, at
    // the commit (appendToFile). Where the file is no longer one that takes an append in place (a
    // link in its place, a second name), it is replaced by its bytes and these instead.
    Status stageAppend(const QString& path, const FileStamp& stamp, const QByteArray& bytes);
    // Flushes and moves everything staged in staging order, then adds what is to be added and
    // flushes that; returns the paths that failed. A file that could not take all of its bytes is
    // cut back to its old length.
    // `moved`, when given, hears of each target as it is replaced.
    QList<Failure> commit(const std::function<void(const QString& target)>& moved = {});
    bool isEmpty() const;

    // The staging name of a target: target + ".kvstage-" + process id + "-" + random letters.
    static bool isStagingName(QStringView fileName);
    // A fresh staging name for a target that is not a file (a folder moved aside), this process's
    // until it is released, so that removeLeftovers leaves it alone meanwhile.
    static QString claimStagingName(const QString& target);
    static void releaseStagingName(const QString& name);
    // Removes the staging files, and folders, in a folder that no running writer owns: those of
    // killed runs. Touches nothing else, and follows no link. Returns how many it removed.
    static int removeLeftovers(const QString& folder);

private:
    struct Item
    {
        QString target;
        QString temp;
    };
    struct Append
    {
        QString target;
        FileStamp stamp;
        QByteArray bytes;
    };
    void add(const QString& target, const QString& temp);
    QList<Failure> commitAppends(const std::function<void(const QString& target)>& moved);

    mutable QMutex m_mutex;
    QList<Item> m_items;
    QList<Append> m_appends;
};

} // namespace korvesta
