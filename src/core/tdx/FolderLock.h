#pragma once

#include "app/FileLock.h"
#include "app/Result.h"

#include <QString>

#include <atomic>
#include <functional>

namespace korvesta {

QString folderLockPath(const QString& tdxFolder); // tdxFolder/T0002/signals/korvesta.lock

// Keeps a second run of ours out of a TongDaXin folder while one writes there: two imports of
// the same series file, or two new data numbers, would otherwise each overwrite the other's
// work.
class FolderLock
{
public:
    explicit FolderLock(const QString& tdxFolder);

    // Waits at most waitMs; waiting is told once when another run holds the folder. A folder
    // without a signals folder holds nothing of TongDaXin's and needs no lock.
    Status acquire(int waitMs, const std::function<void(const QString& message)>& waiting = {},
                   const std::atomic<bool>* cancel = nullptr);

private:
    QString m_path;
    FileLock m_lock;
};

inline constexpr char16_t kAnotherImportRunning[] = u"另一个导入正在进行…";
// How long a write into a TongDaXin folder waits, by default, while another run holds it.
inline constexpr int kFolderLockWaitMs = kFileLockWaitMs;

} // namespace korvesta
