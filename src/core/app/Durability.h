#pragma once

#include <QString>
#include <QStringList>

namespace korvesta {

// Makes already written files durable. On POSIX one filesystem-wide flush covers the lot,
// which is what makes many small atomic replacements affordable.
bool FlushFiles(const QStringList& paths, QString* error = nullptr);

} // namespace korvesta
