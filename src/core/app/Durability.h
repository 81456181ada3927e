#pragma once

#include "app/Result.h"

#include <QString>
#include <QStringList>

namespace korvesta {

// Makes already written files durable. On POSIX one filesystem-wide flush covers the lot,
// which is what makes many small atomic replacements affordable.
Status flushFiles(const QStringList& paths);

// Moves a file over another in one step, replacing it when it exists (QFile::rename won't).
Status moveFileOver(const QString& from, const QString& to);

// Gives an existing file a second name on the same volume; fails (it never copies) where the
// file system has no links or the names lie on different volumes.
Status linkFile(const QString& existing, const QString& link);

// Whether a process of that id is running now: a leftover that names a live process may still
// be in use by it.
bool processRunning(qint64 pid);
qint64 currentProcessId();

} // namespace korvesta
