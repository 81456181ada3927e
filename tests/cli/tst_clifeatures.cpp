#include "CliRunner.h"
#include "FileFaults.h"
#include "Fixture.h"
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "extract/TimeText.h"
#include "tdx/SeriesFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

} // namespace

// The command-line forms of request headers, JSON sources, encodings, machine-readable output,
// dump, the import log and restore.
class TestCliFeatures : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    QStringList m_base;

    CliOutput cli(const QStringList& args) { return runCliWith(m_base + args); }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        m_base = QStringList{u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s, m_fixture->tdx(), u"--yes"_s};
    }

    void headersAreStoredButNeverShown()
    {
        const QString entry = u"【行情】http://127.0.0.1:9/q"_s;
        const CliOutput saved = cli({u"save-rule"_s, entry, u"--header"_s, u"Referer: https://q.example/"_s,
                                     u"--header"_s, u"Cookie: sid=secret42"_s, u"--json-path"_s, u"result.data"_s,
                                     u"--code"_s, u"1"_s, u"--time"_s, u"2"_s, u"--value"_s, u"0"_s,
                                     u"--data-name"_s, u"序列七"_s});
        QCOMPARE(saved.code, 0);
        const CliOutput shown = cli({u"show-rule"_s, entry});
        QVERIFY(shown.out.contains(u"\n请求头=Referer: ***\\r\\nCookie: ***\nJSON路径=result.data\n"_s));
        const QJsonObject json = parsedJson(cli({u"show-rule"_s, entry, u"--json"_s}).out);
        QCOMPARE(json.value(u"requestHeaders"_s).toArray(), (QJsonArray{u"Referer: ***"_s, u"Cookie: ***"_s}));
        QCOMPARE(json.value(u"jsonPath"_s).toString(), u"result.data"_s);
        for (const CliOutput& output : {saved, shown})
            QVERIFY(!(output.out + output.err).contains(u"secret42"_s));

        const CliOutput refused = cli({u"save-rule"_s, entry, u"--header"_s, u"Cookie sid=secret42"_s});
        QCOMPARE(refused.code, 1);
        QCOMPARE(refused.err, u"请求头第 1 行缺少冒号，应为“名称: 值” (--header)\n"_s);
        QCOMPARE(cli({u"save-rule"_s, entry, u"--encoding"_s, u"latin1"_s}).err,
                 u"文件编码只能为 GBK、UTF-8 或 自动: latin1 (--encoding)\n"_s);

        QCOMPARE(cli({u"save-rule"_s, entry, u"--header"_s, QString()}).code, 0);
        QVERIFY(!cli({u"show-rule"_s, entry}).out.contains(u"请求头"_s));
    }

    // An address's password goes to its host; everything printed or logged shows it as ***, and
    // what is printed for an entry names it on the command line. The list and the settings keep it.
    void addressPasswordIsNeverShown_data()
    {
        QTest::addColumn<QStringList>("args"); // ENTRY: the entry as printed; LOG: a log file
        QTest::addColumn<int>("code");
        const QString entry = u"ENTRY"_s;
        QTest::newRow("list") << QStringList{u"list"_s} << 0;
        QTest::newRow("list --json") << QStringList{u"list"_s, u"--json"_s} << 0;
        QTest::newRow("show-rule --json") << QStringList{u"show-rule"_s, entry, u"--json"_s} << 0;
        QTest::newRow("preview") << QStringList{u"preview"_s, entry} << 0;
        QTest::newRow("preview --json") << QStringList{u"preview"_s, entry, u"--json"_s} << 0;
        QTest::newRow("test") << QStringList{u"test"_s, entry} << 1;
        QTest::newRow("test --json") << QStringList{u"test"_s, entry, u"--json"_s} << 1;
        QTest::newRow("import --log") << QStringList{u"import"_s, u"--all"_s, u"--log"_s, u"LOG"_s} << 1;
        QTest::newRow("import --json") << QStringList{u"import"_s, entry, u"--json"_s, u"--log"_s, u"LOG"_s} << 1;
        QTest::newRow("import --dry-run") << QStringList{u"import"_s, u"--all"_s, u"--dry-run"_s} << 1;
        QTest::newRow("save-rule") << QStringList{u"save-rule"_s, entry, u"--value"_s, u"2"_s} << 0;
        QTest::newRow("not listed") << QStringList{u"show-rule"_s, u"【行情】http://kim:secret@127.0.0.1:9/"_s} << 2;
    }
    void addressPasswordIsNeverShown()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        HttpTestServer server; // no pages: every fetch fails with a 404
        const QString entry = u"【行情】"_s + server.url(u"/q"_s).replace(u"://"_s, u"://kim:secret@"_s);
        const CliOutput saved = cli({u"save-rule"_s, entry, u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u"|"_s,
                                     u"--code"_s, u"0"_s, u"--time"_s, u"1"_s, u"--value"_s, u"2"_s,
                                     u"--data-name"_s, u"序列七"_s});
        QCOMPARE(saved.code, 0);
        const QByteArray settings = readBytes(m_fixture->settings());
        const QString log = m_fixture->root() + u"/import.log"_s;
        args.replaceInStrings(u"ENTRY"_s, u"【行情】http://kim:***@127.0.0.1:%1/q"_s.arg(server.port()))
            .replaceInStrings(u"LOG"_s, log);

        const CliOutput run = cli(args);
        QCOMPARE(run.code, code);
        const QString told = run.out + run.err + QString::fromUtf8(readBytes(log));
        QVERIFY2(told.contains(u"http://kim:***@127.0.0.1:"_s), qPrintable(told));
        QVERIFY2(!told.contains(u"secret"_s), qPrintable(told));
        // the list and the rule still name the source by its entry
        QCOMPARE(cli({u"list"_s}).outLines().size(), 1);
        QVERIFY(readBytes(m_fixture->program() + u"/文件列表.txt"_s).contains("kim:secret@"));
        QVERIFY(readBytes(m_fixture->settings()).contains("kim:secret@"));
        if (args.first() != u"save-rule"_s)
            QCOMPARE(readBytes(m_fixture->settings()), settings);
    }

    void jsonFileTestedAsJson()
    {
        const QString path = m_fixture->root() + u"/data/quotes.json"_s;
        QVERIFY(writeBytes(path, uR"({"data":[{"code":"000001","name":"平安银行","close":8.5}]})"_s.toUtf8()));
        QCOMPARE(cli({u"save-rule"_s, path, u"--json-path"_s, u"data"_s, u"--encoding"_s, u"utf-8"_s, u"--code"_s,
                      u"1"_s, u"--string"_s, u"2"_s, u"--value"_s, u"0"_s, u"--data-name"_s, u"字符串五"_s})
                     .code,
                 0);
        const QJsonObject test = parsedJson(cli({u"test"_s, path, u"--json"_s}).out);
        QCOMPARE(test.value(u"ok"_s).toBool(), true);
        QCOMPARE(test.value(u"kind"_s).toString(), u"string"_s);
        const QJsonObject record = test.value(u"records"_s).toArray().first().toObject();
        QCOMPARE(record.value(u"line"_s).toString(), u"0|000001|5|平安银行|8.500"_s);
        QCOMPARE(record.value(u"string"_s).toString(), u"平安银行"_s);

        const CliOutput preview = cli({u"preview"_s, path});
        QVERIFY2(preview.out.contains(u"row 0: [0]close:8.5 [1]code:000001 [2]name:平安银行 \n"_s), qPrintable(preview.out));
        QCOMPARE(parsedJson(cli({u"preview"_s, path, u"--json"_s}).out).value(u"rowCount"_s).toInt(), 1);

        const QJsonObject list = parsedJson(cli({u"list"_s, u"--json"_s}).out);
        QCOMPARE(list.value(u"entries"_s).toArray().first().toObject().value(u"entry"_s).toString(),
                 QDir::toNativeSeparators(path));
        const QJsonArray numbers = parsedJson(cli({u"catalogue"_s, u"--json"_s}).out).value(u"dataNumbers"_s).toArray();
        QCOMPARE(numbers.size(), 2);
        QCOMPARE(numbers.first().toObject(), (QJsonObject{{u"number"_s, 7}, {u"kind"_s, u"series"_s}, {u"name"_s, u"序列七"_s}}));
    }

    // Old files give today's results: the same records, byte for byte, and they stay as they were.
    void legacyFilesImportAsBefore()
    {
        HttpTestServer server;
        const QByteArray page = toGbk(u"<html><pre>\r\n600000,<b>机构买入</b>,1.5\r\n000001,卖出,2\r\n</pre></html>"_s);
        const QDateTime now = QDateTime::currentDateTime();
        for (const QDateTime& day : {now, now.addDays(1)})
            server.addPage(u"/lhb?d="_s + normalizeTime(day, TimeForm::Compact), page);
        m_fixture->copyLegacyFiles(server.url(u"/"_s));
        const QByteArray settings = readBytes(m_fixture->settings());
        const QByteArray list = readBytes(m_fixture->program() + u"/文件列表.txt"_s);

        const CliOutput imported = runCliWith({u"--app-folder"_s, m_fixture->program(), u"import"_s, u"--all"_s});
        QCOMPARE(imported.code, 0);
        QCOMPARE(imported.outLines().filter(u"导入成功 "_s).size(), 2);
        QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s),
                 QByteArray::fromHex("d2a03301001a6346"));
        QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s),
                 QByteArray::fromHex("d5a0330100000841"));
        QCOMPARE(fromGbk(readBytes(m_fixture->signalsDir() + u"/extern_user.txt"_s)),
                 u"0|000001|5|卖出|2.000\r\n1|600000|5|机构买入|1.500\r\n"_s);
        QCOMPARE(readBytes(m_fixture->settings()), settings);
        QCOMPARE(readBytes(m_fixture->program() + u"/文件列表.txt"_s), list);
    }

    void importLogDumpAndRestore()
    {
        const QString series = m_fixture->writeText(u"data/s.txt"_s, u"600000|2016-07-22|14534.5\r\n000001|2016-07-25|8.5\r\n"_s);
        const QString strings = m_fixture->writeText(u"data/t.txt"_s, u"600000|机构买入, \"甲\"|7\r\n"_s);
        m_fixture->writeRule(series, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
        m_fixture->writeRule(strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        m_fixture->writeSourceList({series, strings});
        const QString old = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
        QVERIFY(writeBytes(old, SeriesRecord::make(20160721, 1.0f).bytes()));

        const QString log = m_fixture->root() + u"/logs/import.log"_s;
        QVERIFY(writeBytes(log, "earlier run\r\n"));
        const CliOutput imported = cli({u"import"_s, u"--all"_s, u"--log"_s, log});
        QCOMPARE(imported.code, 0);
        const QStringList logged = QString::fromUtf8(readBytes(log)).split(u"\r\n"_s, Qt::SkipEmptyParts);
        QCOMPARE(logged.first(), u"earlier run"_s);
        QCOMPARE(logged.size(), imported.outLines().size() + 1);
        static const QRegularExpression stamp(u"^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "_s);
        QVERIFY(stamp.match(logged.at(1)).hasMatch());
        QVERIFY(logged.at(1).endsWith(imported.outLines().first()));

        const CliOutput dumped = cli({u"dump"_s, u"7"_s});
        QCOMPARE(dumped.out, u"code,date,value\n000001,20160725,8.500\n600000,20160721,1.000\n600000,20160722,14534.500\n"_s);
        QCOMPARE(cli({u"dump"_s, u"7"_s, u"000001"_s}).outLines().size(), 2);
        QCOMPARE(cli({u"dump"_s, u"5"_s}).out, u"code,text,value\n600000,\"机构买入, \"\"甲\"\"\",7.000\n"_s);
        // the same lines in a string file saved with LF alone
        const QString stringFile = m_fixture->signalsDir() + u"/extern_user.txt"_s;
        const QByteArray written = readBytes(stringFile);
        QVERIFY(writeBytes(stringFile, QByteArray(written).replace("\r\n", "\n")));
        QCOMPARE(cli({u"dump"_s, u"5"_s}).out, u"code,text,value\n600000,\"机构买入, \"\"甲\"\"\",7.000\n"_s);
        QVERIFY(writeBytes(stringFile, written));
        {
            // a string file that could not be read is no empty one
            InjectedFault unreadable(FileFault::FailedRead, 1, u"/extern_user.txt"_s);
            unreadable.repeating();
            const CliOutput failed = cli({u"dump"_s, u"5"_s});
            QCOMPARE(failed.code, 1);
            QVERIFY2(failed.err.contains(u"读取出错 "_s + QDir::toNativeSeparators(stringFile)), qPrintable(failed.err));
        }
        QCOMPARE(cli({u"dump"_s, u"9"_s}).code, 1);
        QCOMPARE(cli({u"dump"_s, u"7"_s, u"60000"_s}).code, 2);

        const CliOutput restored = cli({u"restore"_s});
        QCOMPARE(restored.code, 0);
        QVERIFY(restored.out.contains(u"删除 "_s));
        QCOMPARE(readBytes(old), SeriesRecord::make(20160721, 1.0f).bytes());
        QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s));
        QVERIFY(!QFile::exists(m_fixture->signalsDir() + u"/extern_user.txt"_s));
        QCOMPARE(cli({u"restore"_s}).code, 1);
    }

    void stockNamesFromTdx()
    {
        const QStringList refresh{u"refresh-stocks"_s, u"--from-tdx"_s};
        const CliOutput none = cli(refresh);
        QCOMPARE(none.code, 1);
        QVERIFY(none.err.startsWith(u"no stock name in TongDaXin's code tables ("_s));
        QVERIFY(writeBytes(m_fixture->tdx() + u"/T0002/hq_cache/szm.tnf"_s,
                           codeTableBytes(CodeTableLayout::Older, {{u"000002"_s, u"万  科Ａ"_s}})));
        const CliOutput written = cli(refresh);
        QCOMPARE(written.code, 0);
        QCOMPARE(written.out, u"stock names written to stock.dat from TongDaXin's code tables: 1\n"_s);
        QCOMPARE(fromGbk(readBytes(m_fixture->program() + u"/stock.dat"_s)), u"[名称]\r\n万科Ａ=000002\r\n"_s);
    }

    void checkRepairAndRestore()
    {
        const QString series = m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s;
        const QString strings = m_fixture->signalsDir() + u"/extern_user.txt"_s;
        const QByteArray unsorted = seriesRecordBytes(20160722, 2) + seriesRecordBytes(20160720, 1);
        const QByteArray hiding = "0|000001|5|a|1.000\r\n0|1|5|b|2.000\r\n";
        QVERIFY(writeBytes(series, unsorted));
        QVERIFY(writeBytes(strings, hiding));

        const CliOutput checked = cli({u"check"_s});
        QCOMPARE(checked.code, 1);
        QCOMPARE(checked.outLines().size(), 3);
        QVERIFY(checked.outLines().first().startsWith(u"问题 "_s + QDir::toNativeSeparators(series) + u"：日期不是递增的"_s));
        QCOMPARE(checked.outLines().last(), u"检查完成 "_s + QDir::toNativeSeparators(m_fixture->tdx()) +
                                                u"：2 个问题，其中 2 个可自动修复"_s);
        const QJsonObject json = parsedJson(cli({u"check"_s, u"--json"_s}).out);
        QCOMPARE(json.value(u"ok"_s).toBool(), false);
        QCOMPARE(json.value(u"problems"_s).toArray().at(1).toObject().value(u"kind"_s).toString(),
                 u"hiddenStringLine"_s);

        const CliOutput repaired = cli({u"check"_s, u"--repair"_s});
        QCOMPARE(repaired.code, 0);
        QCOMPARE(repaired.outLines().size(), 3);
        QCOMPARE(readBytes(series), seriesRecordBytes(20160720, 1) + seriesRecordBytes(20160722, 2));
        QCOMPARE(readBytes(strings), "0|000001|5|a|1.000\r\n");
        QCOMPARE(cli({u"check"_s}).code, 0);

        QCOMPARE(cli({u"restore"_s}).code, 0);
        QCOMPARE(readBytes(series), unsorted);
        QCOMPARE(readBytes(strings), hiding);

        // no TongDaXin folder is a failure, not a clean check
        const CliOutput none = runCliWith({u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s,
                                           m_fixture->root() + u"/nothing"_s, u"check"_s});
        QCOMPARE(none.code, 1);
        QVERIFY(none.out.startsWith(u"不是通达信目录 "_s));
    }
};

QTEST_GUILESS_MAIN(TestCliFeatures)
#include "tst_clifeatures.moc"
