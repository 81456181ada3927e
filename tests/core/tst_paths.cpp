/*
 * Checks how paths written with either kind of slash become the ones the program uses, comparing
 * strings, so the folders named need not exist. The first two tests build complete file paths from
 * a typed TongDaXin or program folder, and the third resolves a stored path against the program
 * folder. The results differ at the end: makeAppFolder leaves one closing slash for names to be
 * appended to, while resolveInAppFolder drops it.
 */
#include "app/Files.h"
#include "app/AppFolder.h"
#include "tdx/DataCatalogue.h"
#include "tdx/ImportRun.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

// Folders typed the Windows way name the same files on every system, so these cases run
// unchanged on Linux and on Windows and compare in Qt's notation.
class TestPaths : public QObject
{
    Q_OBJECT
private slots:
    void tdxFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("signalsFolder");
        QTest::newRow("drive") << u"C:\\new_tdx"_s << u"C:/new_tdx/T0002/signals"_s;
        QTest::newRow("trailing backslash") << u"C:\\new_tdx\\"_s << u"C:/new_tdx/T0002/signals"_s;
        QTest::newRow("mixed and doubled") << u"C:/new_tdx\\\\"_s << u"C:/new_tdx/T0002/signals"_s;
        // The root's slash must survive without being doubled: D:T0002 would be relative to the
        // current folder of drive D.
        QTest::newRow("drive root") << u"D:\\"_s << u"D:/T0002/signals"_s;
        // The parent step is worked out on the text, so tdx disappears before T0002 is appended.
        QTest::newRow("parent step") << u"C:\\tdx\\..\\通达信"_s << u"C:/通达信/T0002/signals"_s;
        // The two leading slashes mark a network share and must stay, although doubled slashes
        // elsewhere are reduced to one.
        QTest::newRow("unc") << u"\\\\server\\share\\tdx\\"_s << u"//server/share/tdx/T0002/signals"_s;
        QTest::newRow("relative") << u"demo\\tdx"_s << u"demo/tdx/T0002/signals"_s;
    }
    void tdxFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, signalsFolder);
        QCOMPARE(catalogueFilePath(typed), signalsFolder + u"/datacfg.dat"_s);
        QCOMPARE(stringDataPath(typed), signalsFolder + u"/extern_user.txt"_s);
        // The number 5 goes into the folder name, and the function itself puts 1_ before the code
        // 600000.
        QCOMPARE(seriesFilePath(typed, 5, u"600000"_s), signalsFolder + u"/signals_user_5/1_600000.dat"_s);
    }

    void programFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("appFolder");
        QTest::newRow("drive") << u"C:\\Korvesta"_s << u"C:/Korvesta/"_s;
        QTest::newRow("trailing backslashes") << u"C:\\Korvesta\\\\"_s << u"C:/Korvesta/"_s;
        QTest::newRow("unc") << u"\\\\server\\share\\k\\"_s << u"//server/share/k/"_s;
    }
    void programFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, appFolder);
        QCOMPARE(makeAppFolder(typed), appFolder);
        // Both functions get the finished folder from makeAppFolder, whose closing slash separates
        // it from the name.
        QCOMPARE(settingsFilePath(makeAppFolder(typed)), appFolder + u"Korvesta_setup.ini"_s);
        QCOMPARE(backupFolder(makeAppFolder(typed), 5), appFolder + u"bak/signals/signals_user_5"_s);
    }

    // A stored path keeps its meaning when it is absolute on any system; a relative one lies in
    // the program folder, whatever folder the run started in.
    void storedPaths_data()
    {
        QTest::addColumn<QString>("appFolder");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("resolved");
        const QString app = u"C:/Korvesta/demo/program/"_s;
        QTest::newRow("file in a subfolder") << app << u"data\\日线收盘.txt"_s << u"C:/Korvesta/demo/program/data/日线收盘.txt"_s;
        QTest::newRow("slashes") << app << u"data/a.csv"_s << u"C:/Korvesta/demo/program/data/a.csv"_s;
        // The dot steps are resolved after joining: data is entered and left again, so a.csv lies
        // directly in the program folder.
        QTest::newRow("dot steps") << app << u".\\data\\..\\a.csv"_s << u"C:/Korvesta/demo/program/a.csv"_s;
        // A relative path may climb out of the program folder; it is not confined to it.
        QTest::newRow("sibling folder") << app << u"..\\tdx"_s << u"C:/Korvesta/demo/tdx"_s;
        QTest::newRow("sibling, trailing backslash") << app << u"..\\tdx\\"_s << u"C:/Korvesta/demo/tdx"_s;
        QTest::newRow("unix program folder") << u"/home/me/program/"_s << u"..\\tdx"_s << u"/home/me/tdx"_s;
        QTest::newRow("unc program folder") << u"//server/share/k/"_s << u"data\\a.csv"_s << u"//server/share/k/data/a.csv"_s;
        QTest::newRow("drive path") << app << u"D:\\new_tdx"_s << u"D:/new_tdx"_s;
        QTest::newRow("drive path, slashes") << app << u"D:/new_tdx/"_s << u"D:/new_tdx"_s;
        // On Windows this means a folder relative to drive D's current one. It is neither absolute
        // nor relative to the program folder, and comes back unchanged.
        QTest::newRow("drive relative") << app << u"D:tdx"_s << u"D:tdx"_s;
        // A rooted path without a drive does not borrow C: from the program folder.
        QTest::newRow("rooted") << app << u"\\tdx"_s << u"/tdx"_s;
        QTest::newRow("unix absolute") << app << u"/home/me/tdx"_s << u"/home/me/tdx"_s;
        QTest::newRow("unc") << app << u"\\\\server\\share\\tdx"_s << u"//server/share/tdx"_s;
        // An unset path must not turn into the program folder itself.
        QTest::newRow("empty stays empty") << app << QString() << QString();
        // With no base the path stays relative; a slash put in front would move it to the root.
        QTest::newRow("no program folder") << QString() << u"data\\a.csv"_s << u"data/a.csv"_s;
    }
    void storedPaths()
    {
        QFETCH(QString, appFolder);
        QFETCH(QString, stored);
        QFETCH(QString, resolved);
        QCOMPARE(resolveInAppFolder(appFolder, stored), resolved);
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
