#pragma once

#include <QByteArray>
#include <QString>

namespace korvesta::test {

// Writes bytes to a file, creating its folders; fails the calling test on error.
bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);

} // namespace korvesta::test
