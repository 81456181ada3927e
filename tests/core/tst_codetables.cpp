/*
 * Checks how stock names are turned into codes from TongDaXin's code tables, alone and together
 * with stock.dat. A fresh folder with one table per market is written before each test, and the
 * tests then ask a StockCodeMap, merge the tables into stock.dat, or run a whole import whose
 * source gives names instead of codes. The expected codes all follow from the three tables in
 * init(), so a change there touches every test here.
 */
#include "FakeTdxWindows.h"
#include "Fixture.h"
#include "ScriptedPrompter.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/AppFolder.h"
#include "app/Gbk.h"
#include "tdx/CodeTables.h"

#include <QFile>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

// Stock names from TongDaXin's own code tables, where stock.dat does not name a stock.
class TestCodeTables : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;

    // Writes one table file in the given record layout. The tail is put behind the last record as
    // it stands, to give a file whose size is no whole number of records.
    void writeTable(const QString& name, CodeTableLayout layout, const QList<std::pair<QString, QString>>& stocks,
                    const QByteArray& tail = {})
    {
        QVERIFY(writeBytes(codeTableFolder(m_fixture->tdx()) + u'/' + name, codeTableBytes(layout, stocks) + tail));
    }

private slots:
    // Qt Test calls this before every test and every data row, so a stock.dat written by one test
    // is not there for the next.
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        // Both layouts, all three markets; Shanghai's 000001 is an index, Shenzhen's a bank.
        writeTable(u"shm.tnf"_s, CodeTableLayout::Older,
                   {{u"600000"_s, u"浦发银行"_s}, {u"000001"_s, u"上证指数"_s}, {u"600001"_s, u"同名"_s}});
        writeTable(u"szs.tnf"_s, CodeTableLayout::Newer,
                   {{u"000001"_s, u"平安银行"_s}, {u"000002"_s, u"万  科Ａ"_s}, {u"000005"_s, u"同名"_s},
                    {u"000006"_s, u"九个汉字的名称正好"_s}},
                   "part of a record");
        // Beijing's table holds a single stock, which is enough to tell its market digit 2 in the
        // file name checked in the import test.
        writeTable(u"bjm.tnf"_s, CodeTableLayout::Older, {{u"920001"_s, u"北证一号"_s}});
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("Shanghai, older table") << u"浦发银行"_s << u"600000"_s;
        QTest::newRow("Shenzhen, newer table") << u"平安银行"_s << u"000001"_s;
        QTest::newRow("Beijing") << u"北证一号"_s << u"920001"_s;
        // The table writes this name with two blanks and a full-width letter. It is found without
        // the blanks and with a plain letter, so names are brought to one form on both sides
        // before they are compared.
        QTest::newRow("blanks and a full-width letter") << u"万科A"_s << u"000002"_s;
        QTest::newRow("as the table writes it") << u"万  科Ａ"_s << u"000002"_s;
        // Nine characters of two GBK bytes each use all 18 bytes, so no zero byte ends the name; a
        // reader looking for one would run into the next field.
        QTest::newRow("a name filling its 18 bytes") << u"九个汉字的名称正好"_s << u"000006"_s;
        // as in stock.dat, the first of a doubled name: Shanghai's table comes first
        QTest::newRow("in two tables") << u"同名"_s << u"600001"_s;
        // its file name would say Shenzhen, and 0_000001.dat is 平安银行's
        QTest::newRow("code of another market's file") << u"上证指数"_s << QString();
        QTest::newRow("not listed") << u"无此股"_s << QString();
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        StockCodeMap map = stockCodeMap(makeAppFolder(m_fixture->program()), m_fixture->tdx());
        QCOMPARE(map.lookup(name), code);
    }

    void stockDatFirstAndTablesReadOnce()
    {
        QVERIFY(writeBytes(m_fixture->program() + u"/stock.dat"_s, toGbk(u"[名称]\r\n平安银行=000009\r\n万科 A=000008\r\n"_s)));
        int reads = 0;
        // The tables are handed over as a function, so that they are read only when a name is not
        // in stock.dat. The counter shows when that happens.
        StockCodeMap map(makeAppFolder(m_fixture->program()), [&] {
            ++reads;
            return readCodeTables(m_fixture->tdx());
        });
        // The table says 000001 for this name; stock.dat's 000009 wins.
        QCOMPARE(map.lookup(u"平安银行"_s), u"000009"_s);
        // stock.dat matches names as the tables do
        QCOMPARE(map.lookup(u"万科Ａ"_s), u"000008"_s);
        QCOMPARE(reads, 0);
        QCOMPARE(map.lookup(u"浦发银行"_s), u"600000"_s);
        QCOMPARE(map.lookup(u"无此股"_s), QString());
        QCOMPARE(map.lookup(u"北证一号"_s), u"920001"_s);
        // Three names went past stock.dat, one of them in no table, and the tables were still read
        // once: a miss does not cause another reading.
        QCOMPARE(reads, 1);
    }

    void writtenIntoStockDat()
    {
        const QString app = makeAppFolder(m_fixture->program());
        QVERIFY(writeBytes(m_fixture->program() + u"/stock.dat"_s, toGbk(u"[名称]\r\n平安银行=000009\r\n旧名=600010\r\n"_s)));
        const Result<qsizetype> written = addStockNames(app, readCodeTables(m_fixture->tdx()));
        QVERIFY(written);
        // Two names from Shanghai without the index, three from Shenzhen without its second use of
        // a doubled name, and one from Beijing. The name whose code is replaced counts like the
        // new ones.
        QCOMPARE(*written, qsizetype(6));
        const QString stored = fromGbk(readBytes(m_fixture->program() + u"/stock.dat"_s));
        // a name already there gets the table's code; blanks go, as they go from the service's names
        for (const QString& line : {u"平安银行=000001"_s, u"旧名=600010"_s, u"万科Ａ=000002"_s, u"同名=600001"_s})
            QVERIFY2(stored.contains(line + u"\r\n"_s), qPrintable(stored));
        QVERIFY(!stored.contains(u"上证指数"_s));
        // what stock.dat now says is what the tables said
        StockCodeMap map(app);
        // This map was given no tables, so the answer can come from stock.dat alone.
        QCOMPARE(map.lookup(u"万科A"_s), u"000002"_s);
    }

    void sourceWithNamesImportsWithoutStockDat()
    {
        m_fixture->writeCatalogue({{7, 1, u"序列七"_s}});
        const QString source = m_fixture->writeText(u"data/names.txt"_s, u"万科A|2016-07-22|8.5\r\n北证一号|2016-07-22|3\r\n"_s);
        m_fixture->writeRule(source, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeSourceList({source});
        // Without this check a stock.dat left by the set-up could supply the codes, and the test
        // would no longer prove that the tables do.
        QVERIFY(!QFile::exists(m_fixture->program() + u"/stock.dat"_s));
        ScriptedPrompter prompter;
        FakeTdxWindows windows;
        Workbench bench(m_fixture->program(), prompter);
        // The fake windows go in before start-up, so that nothing here reaches a real TongDaXin.
        bench.setTdxWindows(&windows);
        bench.startUp(m_fixture->tdx());
        bench.sources().setTicked(0, true);
        const ImportJobResult result = test::batchImport(bench);
        QVERIFY(result.sources.size() == 1 && result.sources.first().added() == 2);
        // The file name carries the market digit and the code found for the name: 0 for Shenzhen,
        // 2 for Beijing.
        QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/0_000002.dat"_s), seriesRecordBytes(20160722, 8.5f));
        QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/2_920001.dat"_s), seriesRecordBytes(20160722, 3));
    }
};

QTEST_GUILESS_MAIN(TestCodeTables)
#include "tst_codetables.moc"
