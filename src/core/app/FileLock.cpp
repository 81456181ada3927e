#include "app/FileLock.h"

#include "app/Durability.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <optional>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// A live holder writes its name right after creating the file; one seen nameless this long
// after first being seen so was left by a run killed in between.
constexpr qint64 kNamelessMs = 100;

// The locks this process holds. Taking, releasing and taking over a lock all happen under the
// one mutex, so a lock that names this process is held by it exactly when it is listed here.
QMutex heldMutex;
QSet<QString>& heldLocks()
{
    static QSet<QString> held;
    return held;
}

// Whom a lock file names: the process id, and the machine by its name and id, on lines 1, 3
// and 4 as QLockFile writes them. nullopt when it names no process.
struct Holder
{
    qint64 pid = 0;
    QString host;
    QByteArray hostId;
};

std::optional<Holder> holderOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    Holder holder;
    bool number = false;
    holder.pid = lines.value(0).trimmed().toLongLong(&number);
    if (!number || holder.pid <= 0)
        return std::nullopt;
    holder.host = QString::fromUtf8(lines.value(2).trimmed());
    holder.hostId = lines.value(3).trimmed();
    return holder;
}

// Only this machine's processes can be asked whether they run. The machine id decides where
// both sides have one: on Windows the name in the file is not the one QSysInfo gives.
bool onThisMachine(const Holder& holder)
{
    const QByteArray ours = QSysInfo::machineUniqueId();
    if (!holder.hostId.isEmpty() && !ours.isEmpty())
        return holder.hostId == ours;
    return holder.host.isEmpty() || holder.host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

} // namespace

FileLock::FileLock(const QString& lockPath)
    : m_path(lockPath), m_key(QFileInfo(lockPath).absoluteFilePath()), m_lock(lockPath)
{
    // A batch may run for minutes: only a holder that is gone makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
    if (!m_held)
        return;
    const QMutexLocker guard(&heldMutex);
    m_lock.unlock();
    heldLocks().remove(m_key);
    m_held = false;
}

bool FileLock::takeOverLeftover()
{
    const std::optional<Holder> holder = holderOf(m_path);
    if (!holder) {
        if (!QFileInfo::exists(m_path))
            return true; // released meanwhile
        if (!m_nameless.isValid()) {
            m_nameless.start();
            return false;
        }
        if (m_nameless.elapsed() < kNamelessMs)
            return false;
    } else {
        m_nameless.invalidate();
        if (!onThisMachine(*holder))
            return false;
        const bool ours = holder->pid == currentProcessId();
        if (ours ? heldLocks().contains(m_key) : processRunning(holder->pid))
            return false;
    }
    // The removal itself fails while a live process has the file open and locked, so a holder
    // that took the lock after the look above keeps it.
    const bool removed = m_lock.removeStaleLockFile();
    m_nameless.invalidate();
    return removed;
}

Result<void, LockFailure> FileLock::acquire(int waitMs, const std::function<void()>& waiting,
                                            const std::atomic<bool>* cancel)
{
    if (m_held)
        return {};
    const QDeadlineTimer deadline(waitMs);
    bool told = false;
    for (;;) {
        {
            const QMutexLocker guard(&heldMutex);
            if (m_lock.tryLock(0)) {
                heldLocks().insert(m_key);
                m_held = true;
                return {};
            }
            if (m_lock.error() != QLockFile::LockFailedError)
                return fail(LockFailure::CannotCreate, QDir::toNativeSeparators(m_path) + u" 不能建立锁文件"_s);
            if (takeOverLeftover())
                continue;
        }
        if (!told && waiting) {
            waiting();
            told = true;
        }
        if (deadline.hasExpired() || (cancel && cancel->load()))
            break;
        QThread::msleep(deadline.isForever() ? 50 : ulong(qBound(qint64(1), deadline.remainingTime(), qint64(50))));
    }
    qint64 pid = 0;
    QString host;
    m_lock.getLockInfo(&pid, &host, nullptr);
    return fail(LockFailure::Held, QDir::toNativeSeparators(m_path) + u" 由进程 "_s + QString::number(pid) + u" ("_s +
                                       host + u") 占用"_s);
}

Status whileLocked(const QString& path, const std::function<Status()>& update, int waitMs)
{
    FileLock lock(path + u".lock"_s);
    if (const Result<void, LockFailure> locked = lock.acquire(waitMs); !locked)
        return fail(u"写入失败 "_s + QDir::toNativeSeparators(path) + u' ' + locked.error());
    return update();
}

} // namespace korvesta
