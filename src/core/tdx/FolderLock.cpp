/*
 * Locks a TongDaXin folder through a file inside its signals folder, and words a failed lock as a
 * line for the user.
 */
#include "tdx/FolderLock.h"

#include "tdx/DataCatalogue.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta {

QString folderLockPath(const QString& tdxFolder)
{
    return signalsFolder(tdxFolder) + u"/korvesta.lock"_s;
}

// m_lock is built from m_path, so m_path must stay declared before it.
FolderLock::FolderLock(const QString& tdxFolder) : m_path(folderLockPath(tdxFolder)), m_lock(m_path) {}

Status FolderLock::acquire(int waitMs, const std::function<void(const QString&)>& waiting,
                           const std::atomic<bool>* cancel)
{
    // Success here means no lock is held: the lock file's parent folder does not exist.
    if (!QFileInfo(QFileInfo(m_path).path()).isDir())
        return {};
    const QString another = QString::fromUtf16(kAnotherImportRunning);
    const auto told = [&] {
        if (waiting)
            waiting(another);
    };
    const Result<void, LockFailure> locked = m_lock.acquire(waitMs, told, cancel);
    if (locked)
        return {};
    // Every kind but CannotCreate is told as another import running.
    if (locked.errorKind() == LockFailure::CannotCreate)
        return fail(u"写入失败 "_s + locked.error());
    return fail(another + u" 未写入任何文件："_s + locked.error());
}

} // namespace korvesta
