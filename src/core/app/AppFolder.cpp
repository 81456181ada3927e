/*
 * Builds the paths of the program's own files by plain concatenation onto the prefix from
 * makeAppFolder, and resolves other paths against that prefix unless they are absolute.
 */
#include "app/AppFolder.h"

#include "app/Files.h"

using namespace Qt::StringLiterals;

namespace korvesta {

QString makeAppFolder(const QString& programFolder)
{
    // an empty folder stays empty so that names resolve in the working folder, not the root
    if (programFolder.isEmpty())
        return {};
    QString folder = programFolder;
    folder.replace(u'\\', u'/');
    // Every trailing separator goes before one is added back: "C:\app\\" gives "C:/app/", and a
    // bare "/" shrinks to nothing, then becomes "/" again.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    return folder + u'/';
}

QString settingsFilePath(const QString& appFolder)
{
    return appFolder + QString::fromUtf16(kAppTitle) + u"_setup.ini"_s;
}

QString stockListPath(const QString& appFolder)
{
    return appFolder + u"stock.dat"_s;
}

QString sourceListPath(const QString& appFolder)
{
    return appFolder + u"文件列表.txt"_s;
}

bool isAbsolutePath(const QString& path)
{
    const QString qtPath = toQtPath(path);
    // isLetter() accepts letters of any script, so the bound of 128 keeps drives to ASCII.
    const bool drive = qtPath.size() >= 2 && qtPath.at(0).isLetter() && qtPath.at(0).unicode() < 128 &&
                       qtPath.at(1) == u':';
    return drive || qtPath.startsWith(u'/');
}

QString resolveInAppFolder(const QString& appFolder, const QString& path)
{
    if (path.isEmpty())
        return {};
    // Joined to an empty folder, "a.txt" would turn into the rooted "/a.txt".
    if (isAbsolutePath(path) || appFolder.isEmpty())
        return cleanQtPath(path);
    return cleanQtPath(toQtPath(appFolder) + u'/' + path);
}

} // namespace korvesta
