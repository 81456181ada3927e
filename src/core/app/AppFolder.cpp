#include "app/AppFolder.h"

using namespace Qt::StringLiterals;

namespace korvesta {

QString makeAppFolder(const QString& programFolder)
{
    // an empty folder stays empty so that names resolve in the working folder, not the root
    if (programFolder.isEmpty())
        return {};
    QString folder = programFolder;
    folder.replace(u'\\', u'/');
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

} // namespace korvesta
