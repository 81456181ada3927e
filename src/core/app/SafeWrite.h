#pragma once

#include "app/Durability.h"
#include "app/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFile;
class QFileDevice;

namespace korvesta {

// The operations on file content that every reader and writer of ours makes through the
// functions below. The system's own are in force; a test puts in others to fail any one of
// them, on any thread (setFileOperations).
class FileOperations
{
public:
    virtual ~FileOperations() = default;
    // The count of bytes read, 0 at the end of the file; path names the file opened.
    virtual Result<qint64> read(QFileDevice& file, const QString& path, char* data, qint64 maxSize);
    // The count of bytes the file took.
    virtual Result<qint64> write(QFileDevice& file, const char* data, qint64 size);
    // Makes written files durable.
    virtual Status flush(const QStringList& paths);
    // Moves a file or a folder over another in one step.
    virtual Status move(const QString& from, const QString& to);
    // Adds bytes in place at the end of a file still as stamped (appendToFile).
    virtual Result<void, AppendFailure> append(const QString& path, const FileStamp& expected, const QByteArray& bytes);
    virtual Status remove(const QString& path);
};
FileOperations& fileOperations();
// Puts operations in force until they are set back to nullptr, the system's own. Not while a
// reader or writer is at work.
void setFileOperations(FileOperations* operations);

// Every byte of file content and every replacing move of ours goes through these (whole
// files through BatchWriter), so a failure is seen where it happens and a test can provoke one.
// Writes all of data; a short count or an error is a failure with its reason.
Status writeAllBytes(QFileDevice& file, const char* data, qint64 size);
Status moveOver(const QString& from, const QString& to);
// Reads exactly size bytes of the file opened from path; an error or an end before them is a
// failure with its reason.
Status readAllBytes(QFileDevice& file, const QString& path, char* data, qint64 size);

// Whether a file opened and stamped then is still what it was: a file rewritten while it was
// read must not pass for what was read. Whole files are read so by readFileBytes (Files.h).
class ReadCheck
{
public:
    // Opens the path, a regular file only, and stamps it.
    Status open(QFile& file, const QString& path);
    std::optional<FileStamp> opened() const { return m_opened; }
    // The open file was not changed in place.
    Status unchanged(QFile& file) const;
    // And the path still names it: no other file was moved into its place meanwhile. A reader of
    // our own files, which are replaced whole, has read the old one whole and may go on.
    Status stillAt(const QString& path) const;

private:
    std::optional<FileStamp> m_opened;
};

} // namespace korvesta
