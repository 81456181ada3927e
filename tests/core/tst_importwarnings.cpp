/*
 * Runs whole imports into a scratch folder and checks both the files written and the messages
 * reported. One test feeds numbers a float may not hold, the other text lines at and past the
 * length limit. Messages come back through m_report, which appends to m_lines, so a second import
 * inside one test has to clear that list first.
 */
#include "Oracles.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "tdx/ImportRun.h"
#include "tdx/SeriesFile.h"
#include "tdx/StringData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

// Values and texts TongDaXin cannot show as the source gave them.
class TestImportWarnings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    ImportTarget m_target;
    QStringList m_lines;
    TaskSink m_report = [this](TaskBlock&& lines) { m_lines += lines.lines(); };

private slots:
    void init()
    {
        // Each row starts from an empty target; a .dat file left by an earlier row would otherwise
        // still be there when the bytes are counted.
        const QString root = m_dir.path() + u"/case"_s;
        QVERIFY(QDir(root).removeRecursively());
        m_target = {root + u"/tdx"_s, root + u"/app/"_s, 5, u"5"_s, u"源"_s};
        QVERIFY(QDir().mkpath(root + u"/tdx/T0002/signals"_s));
        m_lines.clear();
    }

    void precisionWarning_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("warning");
        QTest::newRow("large value") << u"600000|20160722,123456789.12|"_s
                                     << u"数值精度 600000 20160722 123456789.120"_s;
        // Floats near 1234567 lie 0.125 apart, so .891 is lost; near 12345 they lie about 0.001
        // apart and three decimals survive.
        QTest::newRow("seven digits")
            << u"600000|20160722,1234567.891|"_s << u"数值精度 600000 20160722 1234567.891"_s;
        QTest::newRow("fits a float") << u"600000|20160722,12345.678|"_s << QString();
        QTest::newRow("small") << u"600000|20160722,0.1|"_s << QString();
    }
    void precisionWarning()
    {
        QFETCH(QString, line);
        QFETCH(QString, warning);
        BatchState batch;
        QVERIFY(runSeriesImport(seriesRecords({line}), m_target, batch, m_report));
        // the record is written whatever the warning
        QCOMPARE(test::readBytes(m_target.tdxFolder + u"/T0002/signals/signals_user_5/1_600000.dat"_s).size(),
                 8);
        // A warning comes first and pushes the new-data line to index 1, giving three lines
        // instead of two.
        QCOMPARE(m_lines.size(), warning.isEmpty() ? 2 : 3);
        if (!warning.isEmpty()) {
            QCOMPARE(m_lines.first(), warning);
            QVERIFY(m_lines.at(1).startsWith(u"新增新数据:\t600000 \t20160722,"_s));
        }
    }

    void longStringLinesAreRefused()
    {
        // 11 bytes, then 118 two-byte characters, then 7 bytes make 254, which is stored; the next
        // text comes to 255 and is refused. The line end is not counted.
        const QString fits = u"1|600000|5|"_s + QString(118, u'长') + u"a|1.000"_s;
        const QString tooLong = u"0|000001|5|"_s + QString(119, u'长') + u"|2.000"_s;
        QCOMPARE(toGbk(fits).size(), 254);
        QCOMPARE(toGbk(tooLong).size(), 255);
        QVERIFY(runStringImport(stringRecords({fits, tooLong}), m_target, m_report));
        QCOMPARE(m_lines.first(), u"数据错误 "_s + tooLong);
        QCOMPARE(m_lines.last(), u"导入成功 字符串 数据号 5\t\t源"_s);
        QCOMPARE(test::readBytes(stringDataPath(m_target.tdxFolder)), toGbk(fits + u"\r\n"_s));

        // nothing left to write: the file stays as it was
        m_lines.clear();
        QVERIFY(!runStringImport(stringRecords({tooLong}), m_target, m_report));
        QCOMPARE(m_lines.value(1), u"导入失败 源"_s);
        QCOMPARE(test::readBytes(stringDataPath(m_target.tdxFolder)), toGbk(fits + u"\r\n"_s));
    }
};

QTEST_GUILESS_MAIN(TestImportWarnings)
#include "tst_importwarnings.moc"
