#pragma once

#include "app/Result.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace korvesta {

// A source entry: a local file path, or "【" + note + "】" + address.
namespace SourceEntry {
bool isWeb(const QString& entry);          // first character is 【
bool hasNote(const QString& entry);        // contains 】
QString note(const QString& entry);        // between the first character and the first 】
QString address(const QString& entry);     // after the first 】
QString make(const QString& note, const QString& address);
} // namespace SourceEntry

// Every entry of the list file, vanished local files included. A missing file holds none; one
// that cannot be read fails ("读取出错 …"), since a list written from it would lose its entries.
Result<QStringList> readSourceListFile(const QString& appFolder);
// Whether the window shows an entry of the list file: a web entry, or a local one whose file
// exists (a relative one in the program folder).
bool isShownEntry(const QString& appFolder, const QString& entry);
// Of a list file's entries, those the window shows; the others come back in hidden, so that a
// save can keep them.
QStringList shownEntries(const QString& appFolder, const QStringList& entries, QStringList* hidden = nullptr);
// Fails with "写入失败 " + the path and the reason; the old list file then stays.
Status saveSourceList(const QString& appFolder, const QStringList& entries);
// Changes the list file under its lock: change gets the entries it holds now and returns those
// it is to hold, and the file is written when they differ. Another run's change made meanwhile is
// thus never lost. The entries the file holds afterwards; on failure (the file cannot be read,
// locked or written) it is as it was.
Result<QStringList> updateSourceList(const QString& appFolder,
                                     const std::function<QStringList(const QStringList& now)>& change);

} // namespace korvesta
