#pragma once

#include "app/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

class QFile;

namespace korvesta {

// Makes already written files durable. On POSIX one filesystem-wide flush covers the lot,
// which is what makes many small atomic replacements affordable.
Status flushFiles(const QStringList& paths);

// Moves a file over another in one step, replacing it when it exists (QFile::rename won't); a
// folder to a name that is free.
Status moveFileOver(const QString& from, const QString& to);

// Gives an existing file a second name on the same volume; fails (it never copies) where the
// file system has no links or the names lie on different volumes.
Status linkFile(const QString& existing, const QString& link);

// What tells a file's content apart without reading it: which file it is and its size and time
// of last change. A file rewritten in place, or another file moved into its place, stamps differently.
struct FileStamp
{
    quint64 volume = 0;
    quint64 id = 0;
    qint64 size = -1;
    qint64 modified = 0; // in the system's own units
    quint32 links = 1;   // the names the file has; no part of what is compared
    bool operator==(const FileStamp& other) const
    {
        return volume == other.volume && id == other.id && size == other.size && modified == other.modified;
    }
};

// Opens an existing regular file for reading, without waiting on a pipe or a device in its place:
// those are refused, as is anything else that is no regular file. Gives the file's stamp.
Result<FileStamp> openRegularFile(QFile& file, const QString& path);

// Gives a staging file the permissions of the regular file it will replace; nothing when the
// target is no such file.
void keepPermissions(const QString& target, QFile& staged);
// Of a file opened by openRegularFile, and of the file a path names now; nullopt when it cannot be had.
std::optional<FileStamp> fileStamp(QFile& openFile);
std::optional<FileStamp> fileStamp(const QString& path);

// How many bytes may be added in place to a file of this folder that is `length` bytes long, so
// that whatever happens meanwhile (a reader, a killed process, a crash of the system) finds the
// file at its old length or its new one with all of its bytes: 0 where the file system does not
// write a file's new bytes to the disk before its new length, or is not known to.
qint64 wholeAppendRoom(const QString& folder, qint64 length);

enum class AppendFailure {
    Refused, // no regular file with this one name, or not to be opened for writing: nothing written
    Changed, // not the file stamped, or changed since: nothing written
    Failed,  // the write failed, and may have added some of the bytes
};
// Adds the bytes in place at the end of the file at path, which must be a regular file with no
// other name, reached by no symbolic link, and still as it was stamped.
Result<void, AppendFailure> appendToFile(const QString& path, const FileStamp& expected, const char* data,
                                         qint64 size);
// Cuts a file in place back to a length.
Status truncateFile(const QString& path, qint64 length);

// Whether a process of that id is running now: a leftover that names a live process may still
// be in use by it.
bool processRunning(qint64 pid);
qint64 currentProcessId();

} // namespace korvesta
