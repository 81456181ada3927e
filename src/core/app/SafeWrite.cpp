/*
 * Routes file reads, writes and moves through one replaceable FileOperations object and turns
 * short counts into failures. The free functions fetch that object at each call, so readAllBytes
 * looks it up again for every chunk. ReadCheck keeps the stamp taken at opening and compares it
 * later, through the open handle or through the path.
 */
#include "app/SafeWrite.h"

#include <QFile>
#include <QFileDevice>

#include <atomic>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

FileOperations& systemOperations()
{
    static FileOperations operations;
    return operations;
}

// Borrowed, not owned: whoever sets it keeps the object alive until another value is set. Null
// selects the system's own.
std::atomic<FileOperations*> g_operations{nullptr};

} // namespace

Result<qint64> FileOperations::read(QFileDevice& file, const QString&, char* data, qint64 maxSize)
{
    const qint64 got = file.read(data, maxSize);
    // A count of zero or more is not enough: an error set on the file also fails the read.
    if (got < 0 || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return got;
}

Result<qint64> FileOperations::write(QFileDevice& file, const char* data, qint64 size)
{
    const qint64 written = file.write(data, size);
    if (written < 0 || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return written;
}

Status FileOperations::flush(const QStringList& paths)
{
    return flushFiles(paths);
}

Status FileOperations::move(const QString& from, const QString& to)
{
    return moveFileOver(from, to);
}

Result<void, AppendFailure> FileOperations::append(const QString& path, const FileStamp& expected,
                                                   const QByteArray& bytes)
{
    return appendToFile(path, expected, bytes.constData(), bytes.size());
}

Status FileOperations::remove(const QString& path)
{
    QFile file(path);
    if (file.remove())
        return {};
    return fail(file.errorString());
}

FileOperations& fileOperations()
{
    FileOperations* const set = g_operations.load();
    return set ? *set : systemOperations();
}

void setFileOperations(FileOperations* operations)
{
    g_operations = operations;
}

Status writeAllBytes(QFileDevice& file, const char* data, qint64 size)
{
    const Result<qint64> written = fileOperations().write(file, data, size);
    if (!written)
        return fail(written.error());
    // Not retried: if 60 of 100 bytes are taken, the call fails and those 60 stay written.
    if (*written != size)
        return fail(u"只写入了 "_s + QString::number(*written) + u" / "_s + QString::number(size) + u" 字节"_s);
    return {};
}

Status moveOver(const QString& from, const QString& to)
{
    return fileOperations().move(from, to);
}

Status readAllBytes(QFileDevice& file, const QString& path, char* data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const Result<qint64> got = fileOperations().read(file, path, data + done, size - done);
        if (!got)
            return fail(got.error());
        // Without this check a file that ends early would loop forever. For size 100, reads of 60
        // and 40 succeed; 60 then 0 fails.
        if (*got == 0)
            return fail(u"只读到 "_s + QString::number(done) + u" / "_s + QString::number(size) + u" 字节"_s);
        done += *got;
    }
    return {};
}

Status ReadCheck::open(QFile& file, const QString& path)
{
    Result<FileStamp> opened = openRegularFile(file, path);
    if (!opened)
        return fail(opened.error());
    // Reached only after a successful open; a failed one leaves the earlier stamp in place.
    m_opened = *opened;
    return {};
}

Status ReadCheck::unchanged(QFile& file) const
{
    if (fileStamp(file) != m_opened)
        return fail(u"文件在读取时被改动"_s);
    return {};
}

Status ReadCheck::stillAt(const QString& path) const
{
    if (fileStamp(path) != m_opened)
        return fail(u"文件在读取时被替换"_s);
    return {};
}

} // namespace korvesta
