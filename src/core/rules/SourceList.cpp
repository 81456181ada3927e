#include "rules/SourceList.h"

#include "app/Files.h"

#include <QDir>
#include "app/AppFolder.h"

using namespace Qt::StringLiterals;

namespace korvesta {

namespace SourceEntry {

bool isWeb(const QString& entry)
{
    return entry.startsWith(u'【');
}

bool hasNote(const QString& entry)
{
    return entry.contains(u'】');
}

QString note(const QString& entry)
{
    const qsizetype close = entry.indexOf(u'】');
    return close < 1 ? QString() : entry.mid(1, close - 1);
}

QString address(const QString& entry)
{
    const qsizetype close = entry.indexOf(u'】');
    return close < 0 ? QString() : entry.mid(close + 1);
}

QString make(const QString& note, const QString& address)
{
    return u'【' + note + u'】' + address;
}

} // namespace SourceEntry

QStringList readSourceListFile(const QString& appFolder)
{
    QStringList entries;
    const QString text = readTextFile(sourceListPath(appFolder)).valueOr(QString());
    // lines may end in LF alone, as an editor on another system leaves them
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            entries.append(line.toString());
    }
    return entries;
}

QStringList loadSourceList(const QString& appFolder, QStringList* hidden)
{
    QStringList entries;
    for (const QString& line : readSourceListFile(appFolder)) {
        // a vanished local file drops out; the entry keeps the form the user gave it
        if (SourceEntry::isWeb(line) || fileExists(toQtPath(line)))
            entries.append(line);
        else if (hidden)
            hidden->append(line);
    }
    return entries;
}

Status saveSourceList(const QString& appFolder, const QStringList& entries)
{
    QString text;
    for (const QString& entry : entries)
        text += entry + u"\r\n"_s;
    const QString path = sourceListPath(appFolder);
    return writeTextFile(path, text); // the writer names the file and the reason
}

} // namespace korvesta
