#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace korvesta {

// Every byte of file content and every replacing move of ours goes through these two, so a
// failure is seen where it happens and a test can provoke one.
// Writes all of data; a short count or an error is a failure with its reason.
bool writeAllBytes(QFileDevice& file, const char* data, qint64 size, QString* reason = nullptr);
// Moves a file over another in one step.
bool moveOver(const QString& from, const QString& to, QString* reason = nullptr);

// Replaces a whole file: the bytes go to a staging file beside it, which is flushed to disk,
// checked and only then moved over the old one. On failure the old file is untouched and
// reason says why. Through a symbolic link the file it points to is replaced; the mode of the
// old file is kept.
bool replaceFileContents(const QString& path, const QByteArray& bytes, QString* reason = nullptr);

// Lets tests fail the nth write (short write or full disk) or the nth move from now on; once
// it has struck, everything works again.
enum class WriteFault { None, ShortWrite, DiskFull, FailedMove };
void injectWriteFault(WriteFault fault, int nth = 1);
WriteFault pendingWriteFault(); // None once the fault has struck

} // namespace korvesta
