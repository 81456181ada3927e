#pragma once

#include <QString>
#include <QStringList>

namespace korvesta {

// Makes already written files durable. On POSIX one filesystem-wide flush covers the lot,
// which is what makes many small atomic replacements affordable.
bool flushFiles(const QStringList& paths, QString* error = nullptr);

// Moves a file over another in one step, replacing it when it exists (QFile::rename won't).
bool moveFileOver(const QString& from, const QString& to, QString* error = nullptr);

// Gives an existing file a second name on the same volume; fails (it never copies) where the
// file system has no links or the names lie on different volumes.
bool linkFile(const QString& existing, const QString& link, QString* error = nullptr);

// Whether a process of that id is running now: a leftover that names a live process may still
// be in use by it.
bool processRunning(qint64 pid);
qint64 currentProcessId();

} // namespace korvesta
