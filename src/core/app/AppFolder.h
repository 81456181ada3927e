#pragma once

#include <QString>

namespace korvesta {

inline constexpr char16_t kAppTitle[] = u"Korvesta";

// The program folder with exactly one trailing separator; the prefix of every file we keep.
QString makeAppFolder(const QString& programFolder);
QString settingsFilePath(const QString& appFolder); // appFolder + "Korvesta_setup.ini"
QString stockListPath(const QString& appFolder);    // appFolder + "stock.dat"
QString sourceListPath(const QString& appFolder);   // appFolder + "文件列表.txt"

// A drive path ("C:\\x", also "C:x"), a rooted or a network path: one that keeps its meaning
// whatever folder reads it, on every system, so a settings file written on Windows reads the same.
bool isAbsolutePath(const QString& path);
// A path kept in the settings, the list file or a box of the window, in Qt's notation: a
// relative one is read against the program folder, so the folder can move and a run may start
// anywhere (a scheduled task starts in the system folder); an absolute one as it stands.
QString resolveInAppFolder(const QString& appFolder, const QString& path);

} // namespace korvesta
