#include "app/Durability.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <algorithm>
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
#ifdef __linux__
    // One syncfs per filesystem makes every written file durable at the cost of one flush. The
    // files of a batch lie in a few folders, so each folder is looked at once, not each file; a
    // file that went missing meanwhile fails its move instead.
    QSet<QString> folders;
    QSet<dev_t> flushed;
    for (const QString& path : paths) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = slash < 0 ? u"."_s : path.first(std::max<qsizetype>(slash, 1));
        if (folders.contains(folder))
            continue;
        folders.insert(folder);
        const QByteArray native = QFile::encodeName(folder);
        struct stat info = {};
        if (::stat(native.constData(), &info) != 0)
            return failAt(path, errno);
        if (flushed.contains(info.st_dev))
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return failAt(path, errno);
        const int rc = ::syncfs(fd);
        const int savedErrno = errno;
        ::close(fd);
        if (rc != 0)
            return failAt(path, savedErrno);
        flushed.insert(info.st_dev);
    }
#else
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return failAt(path, errno);
        const int rc = ::fsync(fd);
        const int savedErrno = errno;
        ::close(fd);
        if (rc != 0)
            return failAt(path, savedErrno);
    }
#endif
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

namespace {

FileStamp stampOf(const struct stat& info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

} // namespace

Result<FileStamp> openRegularFile(QFile& file, const QString& path)
{
    // Opened without blocking, so a pipe with no writer is refused instead of waited on.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(qt_error_string(errno));
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int savedErrno = errno;
        ::close(fd);
        return fail(qt_error_string(savedErrno));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(u"不是普通文件"_s);
    }
    // reads wait for the disk again; the flags it was opened with are known
    ::fcntl(fd, F_SETFL, O_RDONLY);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return stampOf(info);
}

void keepPermissions(const QString& target, QFile& staged)
{
    // A replaced file keeps its mode: a read-only series file stays read-only.
    struct stat info = {};
    if (::lstat(QFile::encodeName(target).constData(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(staged.handle(), info.st_mode & 0777);
}

std::optional<FileStamp> fileStamp(QFile& openFile)
{
    struct stat info = {};
    if (openFile.handle() < 0 || ::fstat(openFile.handle(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
}

std::optional<FileStamp> fileStamp(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return stampOf(info);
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
