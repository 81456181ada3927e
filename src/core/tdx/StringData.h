#pragma once

#include <QString>
#include <QStringList>

namespace korvesta {

QString stringDataPath(const QString& tdxFolder); // tdxFolder/T0002/signals/extern_user.txt
// All bytes in GBK, nothing added or removed; empty when there is no such file.
QString readWholeFile(const QString& path);

// The content with the line put first and every line that starts with the key removed.
QString putStringLine(const QString& content, const QString& line, const QString& key);
// All lines of a run put in one pass, as if putStringLine ran for each in order.
QString putStringLines(const QString& content, const QStringList& lines, qsizetype keyLength);

} // namespace korvesta
