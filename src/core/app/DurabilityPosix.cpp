#include "app/Durability.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

bool Fail(QString* error, const QString& path, int savedErrno)
{
    if (error)
        *error = path + u": "_s + qt_error_string(savedErrno);
    return false;
}

} // namespace

bool FlushFiles(const QStringList& paths, QString* error)
{
    // One syncfs per filesystem makes every written file durable at the cost of one flush.
    // A file that cannot be reached was not flushed, so it is a failure, not a skip.
    QSet<dev_t> flushed;
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info = {};
        if (::stat(native.constData(), &info) != 0)
            return Fail(error, path, errno);
        if (flushed.contains(info.st_dev))
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return Fail(error, path, errno);
#ifdef __linux__
        const int rc = ::syncfs(fd);
#else
        const int rc = ::fsync(fd);
#endif
        const int savedErrno = errno;
        ::close(fd);
        if (rc != 0)
            return Fail(error, path, savedErrno);
#ifdef __linux__
        flushed.insert(info.st_dev);
#endif
    }
    return true;
}

bool FlushOpenFile(QFileDevice& file, QString* error)
{
    if (::fsync(file.handle()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

bool MoveFileOver(const QString& from, const QString& to, QString* error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = qt_error_string(errno);
    return false;
}

} // namespace korvesta
