#include "app/Durability.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#endif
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
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, quint32(info.st_nlink)};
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

namespace {

#ifdef __linux__
// Whether the mount of the folder's ext file system writes data after the metadata that makes it
// part of a file (data=writeback); unknown counts as so.
bool writesDataLate(const QByteArray& folder)
{
    struct stat info = {};
    if (::stat(folder.constData(), &info) != 0)
        return true;
    QFile mounts(u"/proc/self/mountinfo"_s);
    if (!mounts.open(QIODevice::ReadOnly))
        return true;
    const QByteArray device = QByteArray::number(major(info.st_dev)) + ':' + QByteArray::number(minor(info.st_dev));
    bool found = false;
    // "id parent major:minor root mount-point options [optional…] - type source super-options"
    for (const QByteArray& line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || fields.at(2) != device)
            continue;
        found = true;
        const qsizetype dash = fields.indexOf("-");
        if (dash < 0 || dash + 3 >= fields.size() || fields.at(dash + 3).split(',').contains("data=writeback"))
            return true;
    }
    return !found;
}

// Whether the folder's file system puts a file's added bytes on the disk no later than its new
// length, so that a crash shows either the old length or the new one with its bytes.
bool keepsAppendsWhole(const QByteArray& folder)
{
    struct statfs fs = {};
    if (::statfs(folder.constData(), &fs) != 0)
        return false;
    switch (quint32(fs.f_type)) {
    case 0x58465342: // XFS: the length on disk grows when the data written is
    case 0x9123683E: // btrfs: copy on write, the new length comes with the new extent
    case 0x01021994: // tmpfs: nothing outlives a crash
        return true;
    case 0xEF53: // ext2/3/4: data before metadata, unless mounted otherwise
        return !writesDataLate(folder);
    default:
        return false;
    }
}
#endif

// A write of at most this many bytes that stays inside one aligned block of them is copied into
// the file in one step, and the new length is set after it: a killed process leaves all of it or
// none, and a reader never sees the new length without the bytes (the kernel copies a write a
// page at a time and can stop between pages).
constexpr qint64 kWholeWriteBlock = 4096;

} // namespace

qint64 wholeAppendRoom(const QString& folder, qint64 length)
{
#ifdef __linux__
    static QMutex mutex;
    static QHash<QString, bool> known;
    bool whole = false;
    {
        const QMutexLocker lock(&mutex);
        const auto found = known.constFind(folder);
        if (found != known.cend()) {
            whole = *found;
        } else {
            whole = keepsAppendsWhole(QFile::encodeName(folder));
            known.insert(folder, whole);
        }
    }
    if (whole && length >= 0)
        return kWholeWriteBlock - length % kWholeWriteBlock;
#else
    Q_UNUSED(folder);
    Q_UNUSED(length);
#endif
    return 0;
}

Result<void, AppendFailure> appendToFile(const QString& path, const FileStamp& expected, const char* data, qint64 size)
{
    // No link followed and no wait on a pipe put in the file's place; on a regular file the flag
    // changes nothing.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(AppendFailure::Refused, qt_error_string(errno));
    struct stat info = {};
    if (::fstat(fd, &info) != 0) {
        const int savedErrno = errno;
        ::close(fd);
        return fail(AppendFailure::Refused, qt_error_string(savedErrno));
    }
    // another name would see the bytes change under it
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        return fail(AppendFailure::Refused, u"不是只有一个名字的普通文件"_s);
    }
    if (stampOf(info) != expected) {
        ::close(fd);
        return fail(AppendFailure::Changed, u"文件在读取后被改动"_s);
    }
    for (qint64 done = 0; done < size;) {
        const ssize_t wrote = ::pwrite(fd, data + done, size_t(size - done), off_t(expected.size + done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            const int savedErrno = wrote < 0 ? errno : ENOSPC;
            ::close(fd);
            return fail(AppendFailure::Failed, qt_error_string(savedErrno));
        }
        done += wrote;
    }
    if (::close(fd) != 0)
        return fail(AppendFailure::Failed, qt_error_string(errno));
    return {};
}

Status truncateFile(const QString& path, qint64 length)
{
    if (::truncate(QFile::encodeName(path).constData(), off_t(length)) == 0)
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
