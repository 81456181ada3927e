#include "ImportLog.h"

#include "app/FileLock.h"
#include "app/Files.h"
#include "app/SafeWrite.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace korvesta::cli {

namespace {

// How long a time read for the log stands for the lines that follow.
constexpr qint64 kLogStampMs = 20;
// Lines are gathered to about this size before they are written.
constexpr qsizetype kWriteChunk = qsizetype(256) << 10;
constexpr qsizetype kCopyChunk = qsizetype(1) << 20;

// Appends the bytes of `from`, from offset on, to `to`, read as every file of ours is: a read
// that fails or ends early fails the copy, which would otherwise lose the old log's lines. The
// count copied goes to copied.
Status copyInto(QFile& to, const QString& from, qint64 offset, qint64* copied = nullptr)
{
    const Result<qint64> read = readFilePieces(from, offset, kCopyChunk, [&to](QByteArrayView piece) {
        return writeAllBytes(to, piece.data(), piece.size());
    });
    if (!read)
        return fail(read.error());
    if (copied)
        *copied = *read;
    return {};
}

// Closes a written staging file; the reason when a write or the close failed.
Status closeWritten(QFile& file)
{
    file.flush();
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return {};
}

} // namespace

ImportLog::ImportLog(const QString& path, Clock now)
    : m_path(QFileInfo(path).absoluteFilePath()), m_now(std::move(now))
{
    const QFileInfo info(m_path);
    m_target = info.isSymLink() ? info.symLinkTarget() : m_path;
    if (QFileInfo(m_target).isDir()) {
        failWith(u"是一个目录"_s);
        return;
    }
    if (Status opened = m_writer.stageOpen(m_target, m_file); !opened) {
        failWith(opened.error());
        return;
    }
    m_buffer.reserve(kWriteChunk + 4096);
    const QFileInfo old(m_target);
    if (!old.isFile())
        return;
    m_hadOld = true;
    m_oldModified = old.lastModified();
    if (Status copied = copyInto(m_file, m_target, 0, &m_oldSize); !copied)
        failWith(copied.error());
}

const QByteArray& ImportLog::stamp()
{
    if (!m_sinceStamp.isValid() || m_sinceStamp.elapsed() >= kLogStampMs) {
        m_stamp = m_now().toString(u"yyyy-MM-dd HH:mm:ss "_s).toUtf8();
        m_sinceStamp.start();
    }
    return m_stamp;
}

void ImportLog::add(const QString& line)
{
    if (!m_error.isEmpty() || m_finished)
        return;
    m_buffer += stamp();
    m_buffer += line.toUtf8();
    m_buffer += "\r\n";
    if (m_buffer.size() >= kWriteChunk)
        writeBuffer();
}

void ImportLog::add(const TaskBlock& lines)
{
    if (!m_error.isEmpty() || m_finished)
        return;
    // One time for the block: its lines were told together.
    for (const QByteArray& piece : lines.utf8(TaskKinds::all(), stamp(), "\r\n")) {
        if (m_buffer.size() + piece.size() < kWriteChunk) {
            m_buffer += piece;
            continue;
        }
        writeBuffer();
        write(piece);
    }
}

void ImportLog::write(QByteArrayView bytes)
{
    if (!m_error.isEmpty())
        return;
    if (Status written = writeAllBytes(m_file, bytes.data(), bytes.size()); !written)
        failWith(written.error());
}

void ImportLog::writeBuffer()
{
    if (m_buffer.isEmpty())
        return;
    write(m_buffer);
    m_buffer.resize(0); // keeps its capacity for the next lines
}

void ImportLog::failWith(const QString& reason)
{
    if (!m_error.isEmpty())
        return;
    m_error = u"写入失败 "_s + QDir::toNativeSeparators(m_path) + u' ' + reason;
    m_buffer = QByteArray();
    // the staging file goes with the batch, which is never committed now
    m_file.close();
}

Status ImportLog::finish()
{
    if (!m_finished) {
        m_finished = true;
        writeBuffer();
        if (m_error.isEmpty()) {
            if (Status closed = closeWritten(m_file); !closed)
                failWith(closed.error());
        }
        // Another run may put its log in place at the same moment: the look at the log and its
        // replacement are one step under the log's lock, or one run's lines would be lost.
        FileLock lock(m_target + u".lock"_s);
        if (m_error.isEmpty()) {
            if (const Result<void, LockFailure> locked = lock.acquire(kFileLockWaitMs); !locked)
                failWith(locked.error());
        }
        if (m_error.isEmpty() && changedSinceCopied()) {
            if (Status rebuilt = rebuildOnChangedLog(); !rebuilt)
                failWith(rebuilt.error());
        } else if (m_error.isEmpty()) {
            if (const QList<BatchWriter::Failure> failures = m_writer.commit(); !failures.isEmpty())
                failWith(failures.constFirst().reason);
        }
    }
    if (!m_error.isEmpty())
        return fail(m_error);
    return {};
}

bool ImportLog::changedSinceCopied() const
{
    const QFileInfo now(m_target);
    if (!now.isFile())
        return m_hadOld;
    return !m_hadOld || now.size() != m_oldSize || now.lastModified() != m_oldModified;
}

Status ImportLog::rebuildOnChangedLog()
{
    // Another run wrote the log while this one ran (or it was moved away): what it holds now is
    // kept, and this run's lines follow it.
    BatchWriter writer;
    QFile file;
    if (Status opened = writer.stageOpen(m_target, file); !opened)
        return opened;
    Status copied = QFileInfo(m_target).isFile() ? copyInto(file, m_target, 0) : Status{};
    if (copied)
        copied = copyInto(file, m_file.fileName(), m_oldSize);
    if (Status closed = closeWritten(file); copied && !closed)
        copied = closed;
    if (!copied)
        return copied;
    if (const QList<BatchWriter::Failure> failures = writer.commit(); !failures.isEmpty())
        return fail(failures.constFirst().reason);
    return {};
}

} // namespace korvesta::cli
