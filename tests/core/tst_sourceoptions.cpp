/*
 * Takes import rules from the settings file through fetching or file reading to finished records,
 * both for rules that lack request headers, a JSON path and a file encoding and for rules that set
 * them. A fresh Fixture supplies the settings, catalogue and source files, and a Workbench opened
 * on its program folder does the work. Rules are stored before the Workbench starts and the entry
 * is selected before testImport(). Where a result would depend on the day or on a remote site, the
 * test fixes the clock, replaces the fetcher or runs a local server.
 */
#include "Fixture.h"
#include "HttpTestServer.h"
#include "ScriptedPrompter.h"
#include "Oracles.h"
#include "TestSupport.h"
#include "Workbench.h"
#include "WorkbenchSupport.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "rules/RuleFile.h"
#include "rules/RuleStore.h"

#include <QFileInfo>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// The address is answered by the test's own fetcher, so nothing has to listen on that port. The
// bracketed placeholder is replaced by the clock's day before fetching, here 20160723.
const QString kLegacyWeb = u"【龙虎榜[深]】http://127.0.0.1:9/lhb?d=【时间2】"_s;

// The tags around the first row's text have to be stripped on import, since the expected record
// holds the bare words.
QString legacyPage()
{
    return u"<html><pre>\r\n600000,<b>机构买入</b>,1.5\r\n000001,卖出,2\r\n</pre></html>"_s;
}

} // namespace

class TestSourceOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    ScriptedPrompter m_prompter;

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        // The number 5 comes back as the third field of the string records, and 7 appears in the
        // task log of the batch import.
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        m_prompter = ScriptedPrompter();
        m_prompter.defaultAnswer = true;
        // Waits return at once, so no test spends real time on them.
        setSleeper([](int) {});
    }

    void legacyFilesWorkAsBefore()
    {
        m_fixture->copyLegacyFiles();
        // Both snapshots are taken before the Workbench exists, so they hold the files exactly as
        // copied and any rewrite during the test shows up as a difference.
        const QByteArray settings = readBytes(m_fixture->settings());
        const QString ruleFile = m_fixture->program() + u"/plug/龙虎榜[深].qel"_s;
        const QByteArray exported = readBytes(ruleFile);
        QStringList fetched;

        Workbench bench(m_fixture->program(), m_prompter);
        bench.setClock([] { return QDateTime(QDate(2016, 7, 23), QTime(10, 0)); });
        // The lambda keeps a reference to fetched, which is declared before bench and therefore
        // outlives it.
        bench.setFetcher(test::textFetcher([&fetched](const QString& address, int) {
            fetched << address;
            return legacyPage();
        }));
        bench.startUp();
        QCOMPARE(bench.sources().entries().size(), 2);

        bench.clickEntry(0);
        QVERIFY(bench.testImport());
        QCOMPARE(bench.records(), (QStringList{u"600000|20160722,14534.5|"_s, u"000001|20160725,8.5|"_s}));
        QVERIFY(bench.saveRule());

        bench.clickEntry(1);
        QVERIFY(bench.testImport());
        // The leading field follows the code, 1 for 600000 and 0 for 000001, and the number is
        // written with three decimals, so 1.5 becomes 1.500.
        QCOMPARE(bench.records(), (QStringList{u"1|600000|5|机构买入|1.500"_s, u"0|000001|5|卖出|2.000"_s}));
        QVERIFY(bench.saveRule());
        // no header goes with an old rule's fetch, and the 时间 day is today, Saturday
        QCOMPARE(fetched.last(), u"http://127.0.0.1:9/lhb?d=20160723"_s);
        QVERIFY(bench.taskLog().isEmpty());

        // Saving both rules again leaves the settings byte for byte; no newer key appears.
        QCOMPARE(readBytes(m_fixture->settings()), settings);

        // An old rule file loads without newer fields and exports as the same thirteen lines.
        bench.loadRuleFile(u"龙虎榜[深]"_s);
        QCOMPARE(bench.rule().fixedTime, u"20160722"_s);
        QVERIFY(bench.rule().requestHeaders.isEmpty());
        QVERIFY(bench.rule().jsonPath.isEmpty());
        // Without this, an export that wrote nothing would still pass, because the old file would
        // be compared with its own bytes.
        QFile::remove(ruleFile);
        QVERIFY(bench.exportRule(kLegacyWeb));
        QCOMPARE(readBytes(ruleFile), exported);
    }

    void newKeysAreStoredOnlyWhenSet()
    {
        const QString entry = u"【行情】http://127.0.0.1:9/q"_s;
        ImportRule rule = makeRule(u"1"_s, u"2"_s, {}, u"0"_s);
        rule.source = entry;
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));
        const QByteArray plain = readBytes(m_fixture->settings());
        QVERIFY(!plain.contains("JSON"));
        // Every line ends in a line break, so counting breaks counts lines: 13 here, and 14 once
        // headers are present.
        QCOMPARE(ruleFileText(rule).count(u"\r\n"_s), 13);

        // Brackets, quotes and a line break would all upset an INI value, so they are stored as
        // brace marks. The check below shows the CR LF pair becoming a single {n}, and the
        // comparison of whole rules shows everything being turned back on load.
        rule.requestHeaders = u"Referer: https://q.example/a[1]\r\nCookie: \"sid\"=42"_s;
        rule.jsonPath = u"result.data"_s;
        rule.fileEncoding = u"UTF-8"_s;
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));
        QCOMPARE(*loadRuleFromSettings(m_fixture->settings(), entry), rule);
        QCOMPARE(readIni(m_fixture->settings(), escapeSection(entry), u"请求头"_s),
                 u"Referer: https://q.example/a{ぁ}1{ぃ}{n}Cookie: {“}sid{“}=42"_s);

        // Lines 14 and 15 of a rule file, and a file with headers only stops at 14.
        const auto content = parseRuleFile(ruleFileText(rule) + u"\r\n"_s);
        QVERIFY(content);
        QCOMPARE(content->rule.requestHeaders, rule.requestHeaders);
        QCOMPARE(content->rule.jsonPath, rule.jsonPath);
        ImportRule headersOnly = rule;
        headersOnly.jsonPath.clear();
        QCOMPARE(ruleFileText(headersOnly).count(u"\r\n"_s), 14);

        // Cleared fields are stored empty, so they do not come back.
        rule.requestHeaders.clear();
        rule.jsonPath.clear();
        rule.fileEncoding.clear();
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));
        QCOMPARE(*loadRuleFromSettings(m_fixture->settings(), entry), rule);
    }

    void webJsonSourceWithHeadersAndTradingDay()
    {
        HttpTestServer server;
        // Monday 2 October 2017 is a listed holiday, so the last trading day is Friday 29 September.
        server.addPage(u"/list?day=20170929"_s,
                       uR"({"result":{"page":1,"data":[{"code":"600000","date":"2017-09-29","close":14.5},)"
                       uR"({"code":"000001","date":"2017-09-29","close":11.25}]}})"_s.toUtf8(),
                       200, "application/json");
        const QString entry = u"【行情】"_s + server.url(u"/list?day=【交易日2】"_s);
        // Column numbers refer to the object's keys in sorted order, not the order in the reply:
        // close is 0, code is 1 and date is 2. So "1" takes the code, "2" the date and "0" the
        // value.
        m_fixture->writeRule(entry, u"序列七"_s, u"1"_s, u"2"_s, {}, u"0"_s, QString(), QString());
        ImportRule rule = loadRuleFromSettings(m_fixture->settings(), entry).value();
        rule.requestHeaders = u"Referer: https://quote.example/\r\nCookie: sid=secret42"_s;
        rule.jsonPath = u"result.data"_s;
        rule.dataName = u"序列七"_s;
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));
        // Makes the clock's Monday a holiday. Stepping back from it also passes Sunday and
        // Saturday, which gives 20170929, the only day the server has a page for.
        QVERIFY(writeIni(m_fixture->settings(), u"休市日"_s, u"20171002"_s, u"国庆"_s));
        m_fixture->writeSourceList({entry});

        Workbench bench(m_fixture->program(), m_prompter);
        bench.setClock([] { return QDateTime(QDate(2017, 10, 2), QTime(18, 0)); });
        bench.startUp();
        bench.clickEntry(0);
        // Checked before testImport(), so this single request is the one made by clicking the
        // entry.
        QCOMPARE(server.targets(), QStringList{u"/list?day=20170929"_s});
        // value(0) gives an empty array when no request arrived, so the check fails instead of
        // reading out of range. The line breaks on both sides make sure the header stands as a
        // whole line.
        QVERIFY(server.heads().value(0).contains("\r\nCookie: sid=secret42\r\n"));
        QVERIFY(server.heads().value(0).contains("\r\nReferer: https://quote.example/\r\n"));
        QCOMPARE(bench.testResult(), u"[0]close:14.5 [1]code:600000 [2]date:2017-09-29 "_s);
        QVERIFY(bench.testImport());
        // The dashes are dropped from the date, so 2017-09-29 is recorded as 20170929.
        QCOMPARE(bench.records(), (QStringList{u"600000|20170929,14.5|"_s, u"000001|20170929,11.25|"_s}));

        bench.sources().setTicked(0, true);
        test::batchImport(bench);
        const QString tasks = bench.taskLog().join(u'\n');
        // Besides proving the import, this shows that the log has text in it, without which the
        // search for the cookie value below would pass on nothing.
        QVERIFY(tasks.contains(u"导入成功 序  列 数据号 7"_s));
        QVERIFY(!tasks.contains(u"secret42"_s));
    }

    void badJsonAndBadHeadersAreSaidClearly()
    {
        const QString entry = u"【行情】http://127.0.0.1:9/q"_s;
        m_fixture->writeRule(entry, u"序列七"_s, u"1"_s, u"2"_s, {}, u"0"_s);
        ImportRule rule = loadRuleFromSettings(m_fixture->settings(), entry).value();
        rule.jsonPath = u"result.data"_s;
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));

        Workbench bench(m_fixture->program(), m_prompter);
        // Stands for a site that answers with an error page where the rule expects JSON.
        bench.setFetcher(test::textFetcher([](const QString&, int) { return u"<html>系统繁忙</html>"_s; }));
        bench.startUp(m_fixture->tdx());
        bench.selectSource(entry);
        QVERIFY(bench.taskLog().isEmpty()); // a glance while selecting says nothing yet
        bench.testImport();
        QCOMPARE(bench.taskLog(),
                 QStringList{u"数据错误 JSON无法解析（illegal value，第 2 字节） "_s + entry});

        // A header line without a colon is refused before anything is written; the value is not shown.
        const QByteArray before = readBytes(m_fixture->settings());
        bench.setRequestHeaders(u"Cookie sid=secret42"_s);
        QVERIFY(!bench.saveRule());
        QCOMPARE(m_prompter.messages.last(), u"请求头第 1 行缺少冒号，应为“名称: 值”"_s);
        // The bad header has to go first, or the next refusal could still be about it and not
        // about the encoding.
        bench.setRequestHeaders(QString());
        bench.setFileEncoding(u"latin1"_s);
        QVERIFY(!bench.saveRule());
        QCOMPARE(m_prompter.messages.last(), u"文件编码只能为 GBK、UTF-8 或 自动: latin1"_s);
        QCOMPARE(readBytes(m_fixture->settings()), before);
    }

    void localFileEncoding_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("name");
        QTest::newRow("auto") << u"自动"_s << u"平安银行"_s;
        QTest::newRow("utf-8") << u"UTF-8"_s << u"平安银行"_s;
        // An empty encoding reads the file as GBK. The name's twelve UTF-8 bytes form six whole
        // byte pairs, so none runs into the line break and converting the name alone gives the
        // same text as converting the file.
        QTest::newRow("gbk as before") << QString() << fromGbk(u"平安银行"_s.toUtf8());
    }
    void localFileEncoding()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, name);
        const QString path = m_fixture->root() + u"/data/utf8.txt"_s;
        // The heading row must give no record; only the second row is expected below.
        QVERIFY(writeBytes(path, u"代码|名称\r\n000001|平安银行\r\n"_s.toUtf8()));
        m_fixture->writeRule(path, u"字符串五"_s, u"0"_s, {}, u"1"_s, {});
        ImportRule rule = loadRuleFromSettings(m_fixture->settings(), path).value();
        rule.fileEncoding = encoding;
        rule.dataName = u"字符串五"_s;
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));

        Workbench bench(m_fixture->program(), m_prompter);
        bench.startUp(m_fixture->tdx());
        bench.selectSource(path);
        QVERIFY(bench.testImport());
        // The rule names no number column, so the last field is 0.000.
        QCOMPARE(bench.records(), QStringList{u"0|000001|5|"_s + name + u"|0.000"_s});
    }
};

QTEST_GUILESS_MAIN(TestSourceOptions)
#include "tst_sourceoptions.moc"
