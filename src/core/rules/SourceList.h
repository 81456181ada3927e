#pragma once

#include "app/Result.h"

#include <QString>
#include <QStringList>

namespace korvesta {

// A source entry: a local file path, or "【" + note + "】" + address.
namespace SourceEntry {
bool isWeb(const QString& entry);          // first character is 【
bool hasNote(const QString& entry);        // contains 】
QString note(const QString& entry);        // between the first character and the first 】
QString address(const QString& entry);     // after the first 】
QString make(const QString& note, const QString& address);
} // namespace SourceEntry

// Every entry of the list file, vanished local files included.
QStringList readSourceListFile(const QString& appFolder);
// The list file as loaded at start-up: web entries kept, local ones only when the file exists.
// The entries left out come back in hidden, so that a save can keep them.
QStringList loadSourceList(const QString& appFolder, QStringList* hidden = nullptr);
// Fails with "写入失败 " + the path and the reason; the old list file then stays.
Status saveSourceList(const QString& appFolder, const QStringList& entries);

} // namespace korvesta
