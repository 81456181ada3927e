/*
 * Puts itself between the program and its file operations and makes a chosen one fail. Each
 * override asks strikes() whether this call is the one; if not, it passes the call on to the base
 * class. The counters are atomic because calls may come from several threads.
 */
#include "FileFaults.h"

#include <QFileDevice>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace korvesta::test {

InjectedFault::InjectedFault(FileFault fault, int nth, QString onPath)
    : m_fault(fault), m_onPath(std::move(onPath)), m_countdown(nth)
{
    // The destructor sets nullptr, not whatever was installed before, so two of these cannot be
    // nested.
    setFileOperations(this);
}

InjectedFault::~InjectedFault()
{
    setFileOperations(nullptr);
}

// Only calls of the right kind and path use up the countdown. With nth 2 the first takes it from 2
// to 1 and passes, the second finds 1 and strikes; after that the answer is m_repeating.
bool InjectedFault::strikes(FileFault kind, const QString& path)
{
    // The two write faults share one count, as do the two read faults: callers name either of the
    // pair, and m_fault decides later what the failure looks like.
    const bool write = kind == FileFault::ShortWrite || kind == FileFault::DiskFull;
    const bool read = kind == FileFault::FailedRead || kind == FileFault::ShortRead;
    const bool sameKind = kind == m_fault ||
                          (write && (m_fault == FileFault::ShortWrite || m_fault == FileFault::DiskFull)) ||
                          (read && (m_fault == FileFault::FailedRead || m_fault == FileFault::ShortRead));
    if (!sameKind || (!m_onPath.isEmpty() && !path.contains(m_onPath)))
        return false;
    if (m_struck.load())
        return m_repeating;
    if (m_countdown.fetch_sub(1) != 1)
        return false;
    return !m_struck.exchange(true) || m_repeating;
}

Result<qint64> InjectedFault::read(QFileDevice& file, const QString& path, char* data, qint64 maxSize)
{
    if (!strikes(FileFault::FailedRead, path))
        return FileOperations::read(file, path, data, maxSize);
    if (m_fault == FileFault::FailedRead)
        return fail(qt_error_string(EIO));
    // what a file cut short under the reader gives: less than asked, then its end
    const Result<qint64> got = FileOperations::read(file, path, data, maxSize / 2);
    // At the end of the file the next read finds nothing more, as if the file stopped here.
    if (got)
        file.seek(file.size());
    return got;
}

Result<qint64> InjectedFault::write(QFileDevice& file, const char* data, qint64 size)
{
    if (!strikes(FileFault::ShortWrite, file.fileName()))
        return FileOperations::write(file, data, size);
    // what a device that took only part of the bytes, or a full disk, leaves behind
    const Result<qint64> written = FileOperations::write(file, data, size / 2);
    if (m_fault == FileFault::DiskFull)
        return fail(qt_error_string(ENOSPC));
    return written;
}

Result<void, AppendFailure> InjectedFault::append(const QString& path, const FileStamp& expected,
                                                  const QByteArray& bytes)
{
    if (!strikes(FileFault::ShortWrite, path))
        return FileOperations::append(path, expected, bytes);
    // the file takes part of the bytes, then the device or the disk gives up
    if (const Result<void, AppendFailure> half = FileOperations::append(path, expected, bytes.first(bytes.size() / 2));
        !half)
        return half;
    return fail(AppendFailure::Failed, qt_error_string(m_fault == FileFault::DiskFull ? ENOSPC : EIO));
}

Status InjectedFault::flush(const QStringList& paths)
{
    // The paths are joined so that onPath can match any of them; the whole flush counts as one
    // operation.
    if (strikes(FileFault::FailedFlush, paths.join(u'\n')))
        return fail(qt_error_string(EIO));
    return FileOperations::flush(paths);
}

Status InjectedFault::move(const QString& from, const QString& to)
{
    // A move is matched by its target, not by the file it starts from.
    if (strikes(FileFault::FailedMove, to))
        return fail(qt_error_string(EACCES));
    return FileOperations::move(from, to);
}

Status InjectedFault::remove(const QString& path)
{
    if (strikes(FileFault::FailedRemove, path))
        return fail(qt_error_string(EPERM));
    return FileOperations::remove(path);
}

} // namespace korvesta::test
