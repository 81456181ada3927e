#include "app/Durability.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

Failure failAt(const QString& path, int savedErrno)
{
    return fail(path + u": "_s + qt_error_string(savedErrno));
}

} // namespace

Status flushFiles(const QStringList& paths)
{
    // One syncfs per filesystem makes every written file durable at the cost of one flush.
    // A file that cannot be reached was not flushed, so it is a failure, not a skip.
    QSet<dev_t> flushed;
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info = {};
        if (::stat(native.constData(), &info) != 0)
            return failAt(path, errno);
        if (flushed.contains(info.st_dev))
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return failAt(path, errno);
#ifdef __linux__
        const int rc = ::syncfs(fd);
#else
        const int rc = ::fsync(fd);
#endif
        const int savedErrno = errno;
        ::close(fd);
        if (rc != 0)
            return failAt(path, savedErrno);
#ifdef __linux__
        flushed.insert(info.st_dev);
#endif
    }
    return {};
}

Status moveFileOver(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return fail(qt_error_string(errno));
}

Status linkFile(const QString& existing, const QString& link)
{
    if (::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0)
        return {};
    return fail(qt_error_string(errno));
}

bool processRunning(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // EPERM: it exists but belongs to someone else.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

qint64 currentProcessId()
{
    return qint64(::getpid());
}

} // namespace korvesta
