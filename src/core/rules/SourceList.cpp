#include "rules/SourceList.h"

#include "app/AppFolder.h"
#include "app/FileLock.h"
#include "app/Files.h"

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

Result<QStringList> readSourceListFile(const QString& appFolder)
{
    const Result<QString> text = loadTextFile(sourceListPath(appFolder));
    if (!text)
        return fail(text.error());
    QStringList entries;
    // lines may end in LF alone, as an editor on another system leaves them
    for (QStringView line : QStringView(*text).split(u'\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (!line.isEmpty())
            entries.append(line.toString());
    }
    return entries;
}

bool isShownEntry(const QString& appFolder, const QString& entry)
{
    // a vanished local file drops out; the entry keeps the form the user gave it
    return SourceEntry::isWeb(entry) || fileExists(resolveInAppFolder(appFolder, entry));
}

QStringList shownEntries(const QString& appFolder, const QStringList& entries, QStringList* hidden)
{
    QStringList shown;
    for (const QString& line : entries) {
        if (isShownEntry(appFolder, line))
            shown.append(line);
        else if (hidden)
            hidden->append(line);
    }
    return shown;
}

Status saveSourceList(const QString& appFolder, const QStringList& entries)
{
    QString text;
    for (const QString& entry : entries)
        text += entry + u"\r\n"_s;
    const QString path = sourceListPath(appFolder);
    return writeTextFile(path, text); // the writer names the file and the reason
}

Result<QStringList> updateSourceList(const QString& appFolder,
                                     const std::function<QStringList(const QStringList& now)>& change)
{
    QStringList written;
    const Status updated = whileLocked(sourceListPath(appFolder), [&]() -> Status {
        const Result<QStringList> now = readSourceListFile(appFolder);
        if (!now)
            return fail(now.error());
        written = change(*now);
        return written == *now ? Status() : saveSourceList(appFolder, written);
    });
    if (!updated)
        return fail(updated.error());
    return written;
}

} // namespace korvesta
