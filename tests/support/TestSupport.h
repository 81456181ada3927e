#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvesta::test {

// Writes bytes to a file, creating its folders; fails the calling test on error.
bool writeBytes(const QString& path, const QByteArray& bytes);
QByteArray readBytes(const QString& path);
// A list file's bytes: every entry in GBK followed by CR LF, then one more CR LF.
QByteArray toGbkLines(const QStringList& lines);

} // namespace korvesta::test
