#pragma once

#include "app/Result.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QString>

#include <atomic>
#include <functional>

namespace korvesta {

enum class LockFailure { Held, CannotCreate };

// A lock file that keeps a second process of ours (or a second job of this one) away while one
// re-reads and replaces a file or writes into a folder. It names the process and host that hold
// it. A lock left behind is taken over when the process it names is not running, when it names
// no process (a run killed between creating and writing it), or when it names this process while
// nothing in this process holds it: under Wine every run gets the same process id, so a killed
// run's lock names the next one.
class FileLock
{
public:
    explicit FileLock(const QString& lockPath);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock(); // releases the lock

    // Waits at most waitMs while a running holder keeps the lock; waiting is told once when it
    // has to wait. Held: the message is the lock file and its holder ("… 由进程 12 (host) 占用");
    // CannotCreate: the lock file and why.
    Result<void, LockFailure> acquire(int waitMs, const std::function<void()>& waiting = {},
                                      const std::atomic<bool>* cancel = nullptr);
    void release();
    bool held() const { return m_held; }

private:
    bool takeOverLeftover();

    QString m_path;
    QString m_key; // the absolute path, by which this process knows the locks it holds
    QLockFile m_lock;
    bool m_held = false;
    QElapsedTimer m_nameless; // since when the lock file has been seen naming no process
};

// How long a rewrite of one of our files waits, by default, while another run holds it.
inline constexpr int kFileLockWaitMs = 30000;
// Replaces a file under its lock, path + ".lock": update gets the lock held and does its own
// re-reading and writing, so that two processes changing the file never lose each other's change.
// A lock that cannot be had fails with "写入失败 " + path + the holder, nothing written.
Status whileLocked(const QString& path, const std::function<Status()>& update, int waitMs = kFileLockWaitMs);

} // namespace korvesta
