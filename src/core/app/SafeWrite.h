#pragma once

#include "app/Result.h"

#include <QString>

class QFileDevice;

namespace korvesta {

// Every byte of file content and every replacing move of ours goes through these two (whole
// files through BatchWriter), so a failure is seen where it happens and a test can provoke one.
// Writes all of data; a short count or an error is a failure with its reason.
Status writeAllBytes(QFileDevice& file, const char* data, qint64 size);
// Moves a file over another in one step.
Status moveOver(const QString& from, const QString& to);

// Lets tests fail the nth write (short write or full disk) or the nth move from now on; once
// it has struck, everything works again.
enum class WriteFault { None, ShortWrite, DiskFull, FailedMove };
void injectWriteFault(WriteFault fault, int nth = 1);
WriteFault pendingWriteFault(); // None once the fault has struck

} // namespace korvesta
