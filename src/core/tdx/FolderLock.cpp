#include "tdx/FolderLock.h"

#include "tdx/DataCatalogue.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta {

QString folderLockPath(const QString& tdxFolder)
{
    return signalsFolder(tdxFolder) + u"/korvesta.lock"_s;
}

FolderLock::FolderLock(const QString& tdxFolder) : m_path(folderLockPath(tdxFolder)), m_lock(m_path)
{
    // A batch may run for minutes: only a holder that is gone makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

FolderLock::~FolderLock()
{
    if (m_held)
        m_lock.unlock();
}

Status FolderLock::acquire(int waitMs, const std::function<void(const QString&)>& waiting,
                           const std::atomic<bool>* cancel)
{
    if (m_held || !QFileInfo(QFileInfo(m_path).path()).isDir())
        return {};
    const QDeadlineTimer deadline(waitMs);
    bool told = false;
    for (;;) {
        if (m_lock.tryLock(0)) {
            m_held = true;
            return {};
        }
        if (m_lock.error() != QLockFile::LockFailedError)
            return fail(u"写入失败 "_s + QDir::toNativeSeparators(m_path) + u" 不能建立锁文件"_s);
        if (!told && waiting) {
            waiting(QString::fromUtf16(kAnotherImportRunning));
            told = true;
        }
        if (deadline.hasExpired() || (cancel && cancel->load()))
            break;
        if (m_lock.tryLock(int(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime()))))) {
            m_held = true;
            return {};
        }
    }
    qint64 pid = 0;
    QString host;
    QString app;
    m_lock.getLockInfo(&pid, &host, &app);
    return fail(QString::fromUtf16(kAnotherImportRunning) + u" 未写入任何文件："_s + QDir::toNativeSeparators(m_path) +
                u" 由进程 "_s + QString::number(pid) + u" ("_s + host + u") 占用"_s);
}

} // namespace korvesta
