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

bool fail(QString* error, const QString& path, int savedErrno)
{
    if (error)
        *error = path + u": "_s + qt_error_string(savedErrno);
    return false;
}

} // namespace

bool flushFiles(const QStringList& paths, QString* error)
{
    // One syncfs per filesystem makes every written file durable at the cost of one flush.
    // A file that cannot be reached was not flushed, so it is a failure, not a skip.
    QSet<dev_t> flushed;
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info = {};
        if (::stat(native.constData(), &info) != 0)
            return fail(error, path, errno);
        if (flushed.contains(info.st_dev))
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return fail(error, path, errno);
#ifdef __linux__
        const int rc = ::syncfs(fd);
#else
        const int rc = ::fsync(fd);
#endif
        const int savedErrno = errno;
        ::close(fd);
        if (rc != 0)
            return fail(error, path, savedErrno);
#ifdef __linux__
        flushed.insert(info.st_dev);
#endif
    }
    return true;
}

bool moveFileOver(const QString& from, const QString& to, QString* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

bool linkFile(const QString& existing, const QString& link, QString* error)
{
    if (::link(QFile::encodeName(existing).constData(), QFile::encodeName(link).constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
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
