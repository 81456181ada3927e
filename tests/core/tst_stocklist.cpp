/*
 * Runs the daily stock list refresh and the name-to-code lookups against a stock file in a
 * temporary folder. The refresh takes its body from a fake fetcher, so a test controls the answer
 * and can check whether, and for what address, a request was made. Outcomes are compared as text,
 * and the file is then compared byte for byte or read back through the lookup and INI functions.
 * The date stored in the file decides whether a refresh asks again, so tests that need an older or
 * equal date write the file first.
 */
#include "Oracles.h"
#include "app/Gbk.h"
#include "rules/ImportRule.h"
#include "app/Ini.h"
#include "app/StockCodes.h"
#include "extract/StockList.h"

#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

const QString kServer = u"http://127.0.0.1:1"_s;
// Month and day have one digit, so the stored date must read 2016/7/5, without zero filling, to
// count as today.
const QDate kToday(2016, 7, 5);

// Answers with a fixed body and records what was asked.
struct FakeFetcher
{
    QString body;
    QStringList addresses;
    QList<int> limits;

    // The function holds a pointer to this object, so the FakeFetcher must stay alive and in place
    // while it is used. The body is read at call time, which lets a test set it before or after
    // taking the fetcher.
    Fetcher fetcher()
    {
        return [this](const QString& address, int limitMs) {
            addresses.append(address);
            limits.append(limitMs);
            return body;
        };
    }
};

// What a refresh did, or why it failed, as text, so that a comparison shows what came instead.
QString outcome(const Result<StockListRefresh, StockListFailure>& refreshed)
{
    // A failure kind other than NoData reads as a failed write.
    if (!refreshed)
        return refreshed.errorKind() == StockListFailure::NoData ? u"no data"_s : u"write failed"_s;
    switch (*refreshed) {
    case StockListRefresh::Disabled:
        return u"disabled"_s;
    case StockListRefresh::Current:
        return u"current"_s;
    case StockListRefresh::Written:
        return u"written"_s;
    }
    // Reached for a value outside the cases above; the empty text matches no outcome expected
    // below.
    return {};
}

} // namespace

class TestStockList : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // The trailing slash matters: failedWriteIsReported appends a folder name directly to this
    // path.
    QString appFolder() const { return m_tmp->path() + u'/'; }
    QString stockFile() const { return stockListPath(appFolder()); }

private slots:
    // Qt Test calls this before every test function and every data row. Replacing the pointer
    // deletes the previous folder, so no row sees the stock file of another.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void shortDate_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("single digits") << QDate(2016, 7, 5) << u"2016/7/5"_s;
        QTest::newRow("two digits") << QDate(2026, 12, 22) << u"2026/12/22"_s;
    }
    void shortDate()
    {
        QFETCH(QDate, date);
        QFETCH(QString, text);
        QCOMPARE(shortDateText(date), text);
    }

    // An empty server address turns the refresh off before anything is fetched or written.
    void noServerNoRequest()
    {
        FakeFetcher fake;
        QCOMPARE(outcome(refreshStockList(appFolder(), QString(), kToday, fake.fetcher())), u"disabled"_s);
        QVERIFY(fake.addresses.isEmpty());
        QVERIFY(!QFile::exists(stockFile()));
    }

    // A stored date equal to today ends the refresh without a request, although the fetcher has a
    // usable body. The last argument, true in the second call, asks in spite of the date.
    void sameDayNoRequest()
    {
        QVERIFY(writeIni(stockFile(), u"设置"_s, u"更新时间"_s, u"2016/7/5"_s));
        FakeFetcher fake;
        fake.body = u"['600000','浦发银行']"_s;
        QCOMPARE(outcome(refreshStockList(appFolder(), kServer, kToday, fake.fetcher())), u"current"_s);
        QVERIFY(fake.addresses.isEmpty());

        QCOMPARE(outcome(refreshStockList(appFolder(), kServer, kToday, fake.fetcher(), true)), u"written"_s);
        // The list holds exactly one address, so the first refresh added none.
        QCOMPARE(fake.addresses,
                 QStringList{kServer + u"/hqzx/quote.aspx?type=2&market=0&page=1&count=6000"_s});
        QCOMPARE(fake.limits, QList<int>{10000});
        QCOMPARE(lookupStockCode(appFolder(), u"浦发银行"_s), u"600000"_s);
    }

    // A record starts with a bracket directly followed by a quote. The second row has quotes but
    // no bracket, and the error page has a bracket followed by a letter, so neither gives a
    // record.
    void bodyWithoutRecordsWritesNothing_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("empty") << QString();
        QTest::newRow("no record start") << u"'600000','浦发银行'"_s;
        QTest::newRow("error page") << u"<html>404 [not found]</html>"_s;
    }
    void bodyWithoutRecordsWritesNothing()
    {
        QFETCH(QString, body);
        // The date is one day before kToday, so a request is made. The bytes must stay as they
        // were, date included; a new date would keep later refreshes of that day from asking
        // again.
        const QByteArray before = toGbk(u"[设置]\r\n更新时间=2016/7/4\r\n"_s);
        QVERIFY(test::writeBytes(stockFile(), before));
        FakeFetcher fake;
        fake.body = body;
        QCOMPARE(outcome(refreshStockList(appFolder(), kServer, kToday, fake.fetcher())), u"no data"_s);
        QCOMPARE(fake.addresses.size(), 1);
        QCOMPARE(test::readBytes(stockFile()), before);
    }

    void writesAllNamesAtOnce()
    {
        // The old list has a comment line, a name whose code changes from 600001 to 600000, and a
        // name that the fetched body lacks. The comment and the missing name must survive the
        // refresh.
        const QString before =
            u"; kept\r\n[名称]\r\n浦发银行=600001\r\n老股票=000009\r\n\r\n[设置]\r\n更新时间=2016/7/4\r\n"_s;
        QVERIFY(test::writeBytes(stockFile(), toGbk(before)));
        FakeFetcher fake;
        // code and name are the first and third fields between quotes
        fake.body = u"var d=[[ '600000','浦发 银行','10.1'],['000001','平安银行'],"
                    u"['60000','短代码'],['000002'],['ABCDEF','字母'],['000004','ST 新股']];"_s;

        // what writing each name on its own would leave
        const QString expectedPath = m_tmp->filePath(u"expected.dat"_s);
        // Both files start from the same bytes. The later byte comparison therefore also covers
        // the order of new keys, the blank line and the line ends, not just the values.
        QVERIFY(test::writeBytes(expectedPath, toGbk(before)));
        // Three of the six records count. 60000 has five digits, 000002 has no name and ABCDEF is
        // not made of digits. Blanks inside names are removed, so "ST 新股" is stored as "ST新股".
        for (const auto& [name, code] : {std::pair{u"浦发银行"_s, u"600000"_s},
                                         {u"平安银行"_s, u"000001"_s},
                                         {u"ST新股"_s, u"000004"_s}})
            QVERIFY(writeIni(expectedPath, u"名称"_s, name, code));
        QVERIFY(writeIni(expectedPath, u"设置"_s, u"更新时间"_s, u"2016/7/5"_s));

        QCOMPARE(outcome(refreshStockList(appFolder(), kServer, kToday, fake.fetcher())), u"written"_s);
        QCOMPARE(test::readBytes(stockFile()), test::readBytes(expectedPath));
        QCOMPARE(lookupStockCode(appFolder(), u"浦发银行"_s), u"600000"_s);
        QCOMPARE(lookupStockCode(appFolder(), u"老股票"_s), u"000009"_s);
        // The key was written with capital letters; the lookup ignores ASCII letter case.
        QCOMPARE(lookupStockCode(appFolder(), u"st新股"_s), u"000004"_s);
        QCOMPARE(readIni(stockFile(), u"名称"_s, u"短代码"_s), QString());
        QCOMPARE(readIni(stockFile(), u"名称"_s, u"字母"_s), QString());

        // the next start of the same day asks nothing
        QCOMPARE(outcome(refreshStockList(appFolder(), kServer, kToday, fake.fetcher())), u"current"_s);
        // Still one request: the second refresh found the date that the first one wrote.
        QCOMPARE(fake.addresses.size(), 1);
    }

    // Names that would damage the INI file if written as keys. "[设置]" would read as a section
    // header, ";注释" as a comment, "A=B" would be cut at the equals sign, and a line feed would
    // start a new line.
    void nameThatCannotBeKeyIsLeftOut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("header") << u"[设置]"_s;
        QTest::newRow("comment") << u";注释"_s;
        QTest::newRow("equals sign") << u"A=B"_s;
        QTest::newRow("line feed") << u"甲\n[名称]"_s;
        QTest::newRow("not in GBK") << u"\uFFFD银行"_s;
        QTest::newRow("tab") << u"\t乙"_s;
    }
    void nameThatCannotBeKeyIsLeftOut()
    {
        QFETCH(QString, name);
        FakeFetcher fake;
        // The bad name comes first, so the test also shows that the records after it are still
        // taken.
        fake.body = u"['600000','"_s + name + u"'],['000001','平安银行']"_s;
        QCOMPARE(outcome(refreshStockList(appFolder(), kServer, kToday, fake.fetcher())), u"written"_s);
        // the names after it are still found, and the file holds nothing of it
        QCOMPARE(lookupStockCode(appFolder(), u"平安银行"_s), u"000001"_s);
        QCOMPARE(readIni(stockFile(), u"设置"_s, u"更新时间"_s), shortDateText(kToday));
        // The raw bytes are searched for the code, so a remnant under a mangled key would be found
        // too. Digits have the same bytes in GBK as in ASCII.
        QVERIFY(!test::readBytes(stockFile()).contains("600000"));
    }

    // The folder "missing" does not exist, so the list cannot be saved although the body is good.
    // The error must carry a text besides its kind.
    void failedWriteIsReported()
    {
        FakeFetcher fake;
        fake.body = u"['600000','浦发银行']"_s;
        const Result<StockListRefresh, StockListFailure> refreshed =
            refreshStockList(appFolder() + u"missing/"_s, kServer, kToday, fake.fetcher());
        QCOMPARE(outcome(refreshed), u"write failed"_s);
        QVERIFY(!refreshed.error().isEmpty());
    }

    // A stored value counts as a code if it is six ASCII digits; 60000 and the full-width digits
    // give an empty result. Of two equal names the first wins, so 重复 gives 000003 and not 000004.
    void lookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("code");
        QTest::newRow("listed") << u"浦发银行"_s << u"600000"_s;
        QTest::newRow("ASCII letter case") << u"abc"_s << u"000001"_s;
        QTest::newRow("first duplicate") << u"重复"_s << u"000003"_s;
        QTest::newRow("not listed") << u"无此股"_s << QString();
        QTest::newRow("five digits") << u"短"_s << QString();
        QTest::newRow("full-width digits") << u"全角"_s << QString();
        QTest::newRow("in another section") << u"设置项"_s << QString();
    }
    void lookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, code);
        // "ABC = 000001" has blanks around the equals sign and must still be found as abc.
        QVERIFY(test::writeBytes(stockFile(),
                                 toGbk(u"[名称]\r\n浦发银行=600000\r\nABC = 000001\r\n"
                                       u"重复=000003\r\n重复=000004\r\n短=60000\r\n全角=６０００００\r\n"
                                       u"[设置]\r\n设置项=600001\r\n"_s)));
        // The direct lookup and the map must agree on every row.
        QCOMPARE(lookupStockCode(appFolder(), name), code);
        StockCodeMap map(appFolder());
        QCOMPARE(map.lookup(name), code);
    }

    // A missing stock file gives an empty code, the same answer as an unknown name.
    void lookupWithoutStockList()
    {
        QCOMPARE(lookupStockCode(appFolder(), u"浦发银行"_s), QString());
        StockCodeMap map(appFolder());
        QCOMPARE(map.lookup(u"浦发银行"_s), QString());
    }

    // A map keeps the list it has read: after the file changes to 600009 it still answers 600000.
    // A new map is needed to see the change.
    void mapReadsOnce()
    {
        QVERIFY(writeIni(stockFile(), u"名称"_s, u"浦发银行"_s, u"600000"_s));
        StockCodeMap map(appFolder());
        QCOMPARE(map.lookup(u"浦发银行"_s), u"600000"_s);
        QVERIFY(writeIni(stockFile(), u"名称"_s, u"浦发银行"_s, u"600009"_s));
        QCOMPARE(map.lookup(u"浦发银行"_s), u"600000"_s);
        QCOMPARE(StockCodeMap(appFolder()).lookup(u"浦发银行"_s), u"600009"_s);
    }
};

QTEST_GUILESS_MAIN(TestStockList)
#include "tst_stocklist.moc"
