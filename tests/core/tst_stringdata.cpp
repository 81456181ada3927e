/*
 * Checks how lines are put into the text of a user string data file, where the first characters of
 * a line are its key. Putting a line removes the old lines with that key and places the new one at
 * the top. The tests work on text in memory, apart from one that reads a real file, and compare
 * the complete result, line ends included. Putting several lines at once must equal putting them
 * one after another.
 */
#include "Oracles.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "tdx/StringData.h"

#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {
const QString kKey = u"1|600000|12|"_s; // data number "12": 2 + 10 characters
// Starts with kKey, which is what makes it replace the lines of that key.
const QString kNew = u"1|600000|12|20160722新|3.000"_s;
} // namespace

class TestStringData : public QObject
{
    Q_OBJECT
private slots:
    // Backslashes in the given folder become forward slashes, and its trailing one is not doubled.
    void path() { QCOMPARE(stringDataPath(u"C:\\tdx\\"_s), u"C:/tdx/T0002/signals/extern_user.txt"_s); }

    void readWholeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"extern_user.txt"_s);
        // Nothing has been written yet: a missing file reads as empty text and not as an error.
        QCOMPARE(korvesta::readWholeFile(path).value(), QString());
        // line ends stay as they are, a lone LF and a missing last one included
        QVERIFY(test::writeBytes(path, toGbk(u"0|000001|12|平安|1.000\r\nx\ny"_s)));
        QCOMPARE(korvesta::readWholeFile(path).value(), u"0|000001|12|平安|1.000\r\nx\ny"_s);
    }

    // One line put, as a run of one line puts it.
    void putOneLine_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("result");
        QTest::newRow("empty file") << u""_s << kNew << kKey << kNew + u"\r\n"_s;
        // The new line does not take the place of the old one; it moves to the top, and the others
        // keep their order.
        QTest::newRow("replaces and goes first")
            << u"0|000001|12|a|1.000\r\n1|600000|12|old|2.000\r\n0|000002|12|b|0.000\r\n"_s << kNew << kKey
            << kNew + u"\r\n0|000001|12|a|1.000\r\n0|000002|12|b|0.000\r\n"_s;
        QTest::newRow("every line of the key") << u"1|600000|12|a|1.000\r\nz\r\n1|600000|12|b|2.000\r\n"_s
                                               << kNew << kKey << kNew + u"\r\nz\r\n"_s;
        // The key counts at the start of a line only, so the same characters further inside do not
        // remove it.
        QTest::newRow("key inside another line")
            << u"0|000001|12|see 1|600000|12| too|1.000\r\n"_s << kNew << kKey
            << kNew + u"\r\n0|000001|12|see 1|600000|12| too|1.000\r\n"_s;
        QTest::newRow("last line without line end")
            << u"0|000001|12|a|1.000\r\n1|600000|12|old|2.000"_s << kNew << kKey
            << kNew + u"\r\n0|000001|12|a|1.000\r\n"_s;
        // A kept last line without a line end gets one.
        QTest::newRow("other last line without line end")
            << u"0|000001|12|a|1.000"_s << kNew << kKey << kNew + u"\r\n0|000001|12|a|1.000\r\n"_s;
        QTest::newRow("other lines exact")
            << u"0|000001|12|  two  blanks |1.000\r\n\r\n \r\n0|000002|12|\t|0.000\r\n"_s << kNew << kKey
            << kNew + u"\r\n0|000001|12|  two  blanks |1.000\r\n\r\n \r\n0|000002|12|\t|0.000\r\n"_s;
        // Empty lines at the end are dropped, whereas the row above keeps those between other
        // lines.
        QTest::newRow("trailing empty lines") << u"z\r\n\r\n\r\n"_s << kNew << kKey << kNew + u"\r\nz\r\n"_s;
        // A line must be longer than its key to be put. Here both have 12 characters, so the
        // content comes back untouched, without even a line end added to "z".
        QTest::newRow("line no longer than key") << u"z"_s << kKey << kKey << u"z"_s;
        QTest::newRow("key longer than line") << u"z"_s << u"1|6"_s << kKey << u"z"_s;
    }
    void putOneLine()
    {
        QFETCH(QString, content);
        QFETCH(QString, line);
        QFETCH(QString, key);
        QFETCH(QString, result);
        QCOMPARE(korvesta::putStringLines(content, {line}, key.size()).content, result);
    }

    void putStringLines_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("result");
        // Each put goes to the top: a, then b above it, then c, which removes a and lands above b.
        // The result is c, b and the old line of the other key.
        QTest::newRow("reverse order, later duplicate wins")
            << u"0|000009|12|old|1.000\r\n1|600000|12|old|1.000\r\n"_s
            << QStringList{u"1|600000|12|a|1.000"_s, u"0|000001|12|b|2.000"_s, u"1|600000|12|c|3.000"_s}
            << u"1|600000|12|c|3.000\r\n0|000001|12|b|2.000\r\n0|000009|12|old|1.000\r\n"_s;
        QTest::newRow("short lines skipped")
            << u"x"_s << QStringList{u"1|600000|12|"_s, u""_s, u"0|000001|12|b|2.000"_s}
            << u"0|000001|12|b|2.000\r\nx\r\n"_s;
        // With no line left to put, the content is returned as it was; "x" gets no line end.
        QTest::newRow("only short lines") << u"x"_s << QStringList{u"1|600000|12|"_s} << u"x"_s;
        QTest::newRow("nothing") << u"x\r\n"_s << QStringList{} << u"x\r\n"_s;
        // The second content line starts with the key of 000001 and merely contains that of
        // 600000, so the first new line replaces it. The blank lines stay, including the one of
        // two spaces that ends up last.
        QTest::newRow("keys inside text and blank lines")
            << u"\r\n0|000001|12|1|600000|12|\r\n  \r\n0|000001|12|old|0.000"_s
            << QStringList{u"0|000001|12|new|1.000"_s, u"1|600000|12|x|0.000"_s}
            << u"1|600000|12|x|0.000\r\n0|000001|12|new|1.000\r\n\r\n  \r\n"_s;
    }
    // Checks the joint put against the expected text, then repeats it line by line as a second
    // reference. For a short line left(12) is the line itself, so it is no longer than its key and
    // is skipped there as well.
    void putStringLines()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, lines);
        QFETCH(QString, result);
        QCOMPARE(korvesta::putStringLines(content, lines, 12).content, result);
        QString sequential = content;
        for (const QString& line : lines)
            sequential = korvesta::putStringLine(sequential, line, line.left(12));
        QCOMPARE(sequential, result);
    }
};

QTEST_GUILESS_MAIN(TestStringData)
#include "tst_stringdata.moc"
