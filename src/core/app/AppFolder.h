#pragma once

#include <QString>

namespace korvesta {

inline constexpr char16_t kAppTitle[] = u"Korvesta";

// The program folder with exactly one trailing separator; the prefix of every file we keep.
QString makeAppFolder(const QString& programFolder);
QString settingsFilePath(const QString& appFolder); // appFolder + "Korvesta_setup.ini"
QString stockListPath(const QString& appFolder);    // appFolder + "stock.dat"
QString sourceListPath(const QString& appFolder);   // appFolder + "文件列表.txt"

} // namespace korvesta
