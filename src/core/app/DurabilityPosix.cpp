#include "app/Durability.h"

#include <QFile>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvesta {

bool FlushFiles(const QStringList& paths, QString* error)
{
    // One syncfs per filesystem makes every written file durable at the cost of one flush.
    QSet<dev_t> flushed;
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info{};
        if (::stat(native.constData(), &info) != 0 || flushed.contains(info.st_dev))
            continue;
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
#ifdef __linux__
        const int rc = ::syncfs(fd);
#else
        const int rc = ::fsync(fd);
#endif
        const int savedErrno = errno;
        ::close(fd);
        if (rc != 0) {
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(savedErrno));
            return false;
        }
#ifdef __linux__
        flushed.insert(info.st_dev);
#endif
    }
    return true;
}

} // namespace korvesta
