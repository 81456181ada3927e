#pragma once

#include "app/Result.h"

#include <QByteArray>
#include <QString>

class QFileDevice;

namespace korvesta {

// Every byte of file content and every replacing move of ours goes through these (whole files
// through BatchWriter and readFileBytes), so a failure is seen where it happens and a test can
// provoke one.
// Writes all of data; a short count or an error is a failure with its reason.
Status writeAllBytes(QFileDevice& file, const char* data, qint64 size);
// The rest of an open file, at most maxBytes; a failed read is a failure with its reason, never
// fewer bytes.
Result<QByteArray> readAllBytes(QFileDevice& file, qint64 maxBytes);
// Moves a file over another in one step.
Status moveOver(const QString& from, const QString& to);

// Lets tests fail the nth write (short write or full disk) or the nth move from now on; once
// it has struck, everything works again.
enum class WriteFault { None, ShortWrite, DiskFull, FailedMove };
void injectWriteFault(WriteFault fault, int nth = 1);
WriteFault pendingWriteFault(); // None once the fault has struck
// Lets tests fail every read of one file, as a failing disk would; an empty path ends it.
void injectReadFault(const QString& path);

} // namespace korvesta
