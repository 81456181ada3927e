#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace korvesta {

QString stringDataPath(const QString& tdxFolder); // tdxFolder/T0002/signals/extern_user.txt
// All bytes in GBK, nothing added or removed; empty when there is no such file.
QString readWholeFile(const QString& path);

// The content with the line put first and every line that starts with the key removed.
QString putStringLine(const QString& content, const QString& line, const QString& key);
// What putting a run's lines does to the content, by key: the last line of each key of the run
// is new, replaces an older line of its key (the first, if there are several), or equals it.
struct StringLineChanges
{
    QStringList added;
    QList<std::pair<QString, QString>> replaced; // the older line, the line that takes its place
    qsizetype unchanged = 0;
};
struct StringLinesPut
{
    QString content;
    StringLineChanges changes;
};
// All lines of a run put in one pass over the content, as if putStringLine ran for each in order.
StringLinesPut putStringLines(const QString& content, const QStringList& lines, qsizetype keyLength);

} // namespace korvesta
