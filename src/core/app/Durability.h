#pragma once

#include <QString>
#include <QStringList>

class QFileDevice;

namespace korvesta {

// Makes already written files durable. On POSIX one filesystem-wide flush covers the lot,
// which is what makes many small atomic replacements affordable.
bool FlushFiles(const QStringList& paths, QString* error = nullptr);

// Makes the content of one open, written file durable.
bool FlushOpenFile(QFileDevice& file, QString* error = nullptr);

// Moves a file over another in one step, replacing it when it exists (QFile::rename won't).
bool MoveFileOver(const QString& from, const QString& to, QString* error = nullptr);

} // namespace korvesta
