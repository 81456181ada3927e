#include "CliRunner.h"
#include "FileFaults.h"
#include "Fixture.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "rules/RuleStore.h"
#include "tdx/SeriesFile.h"

#include <QDir>
#include <QRegularExpression>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// Excel's CSV: a header line, two stocks, and a name stock.dat does not list.
const QString kCsv = u"代码,日期,收盘\r\n600000,2016-07-22,14.53\r\n000001,2016-07-22,8.5\r\n平安银行,2016-07-22,9\r\n"_s;

// The first line that starts so; -1 when none does.
qsizetype lineStarting(const QStringList& lines, const QString& prefix)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

// What `import` says it did: a summary per source and the totals, a dry run, the job's result as
// JSON, and warnings when a source gave nothing.
class TestCliImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<Fixture> m_fixture;
    QStringList m_base;
    QString m_csv;
    QString m_strings;

    CliOutput cli(const QStringList& args) { return runCliWith(m_base + args); }
    QString seriesFile(const QString& name) const { return m_fixture->signalsDir() + u"/signals_user_7/"_s + name; }

private slots:
    void init()
    {
        m_fixture = std::make_unique<Fixture>();
        m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
        m_base = QStringList{u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s, m_fixture->tdx(), u"--yes"_s};
        m_csv = m_fixture->writeText(u"data/daily.csv"_s, kCsv);
        m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\r\n"_s, u","_s);
        m_strings = m_fixture->writeText(u"data/reasons.txt"_s, u"600000|机构买入|7\r\n000001|游资卖出|-3\r\n"_s);
        m_fixture->writeRule(m_strings, u"字符串五"_s, u"0"_s, QString(), u"1"_s, u"2"_s);
        m_fixture->writeSourceList({m_csv, m_strings});
    }

    void summaryPerSourceAndTotals_data()
    {
        QTest::addColumn<QString>("csvBefore"); // imported first, when not empty
        QTest::addColumn<QString>("stringsBefore");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("seriesCounts");
        QTest::addColumn<QString>("stringCounts");
        QTest::addColumn<QString>("totals");
        QTest::newRow("first run") << QString() << QString() << 0
                                   << u"2 added, 0 replaced, 0 unchanged, 0 rejected, 2 dropped for an unknown code"_s
                                   << u"2 added, 0 replaced, 0 unchanged, 0 rejected, 0 dropped for an unknown code"_s
                                   << u"2 sources, 0 failed: 4 added, 0 replaced, 0 unchanged, 0 rejected, 2 dropped for an unknown code"_s;
        QTest::newRow("nothing new") << kCsv << u"600000|机构买入|7\r\n000001|游资卖出|-3\r\n"_s << 0
                                     << u"0 added, 0 replaced, 2 unchanged, 0 rejected, 2 dropped for an unknown code"_s
                                     << u"0 added, 0 replaced, 2 unchanged, 0 rejected, 0 dropped for an unknown code"_s
                                     << u"2 sources, 0 failed: 0 added, 0 replaced, 4 unchanged, 0 rejected, 2 dropped for an unknown code"_s;
        QTest::newRow("one value each changed")
            << u"600000,2016-07-22,14.5\r\n000001,2016-07-22,8.5\r\n"_s << u"600000|机构买入|6\r\n"_s << 0
            << u"0 added, 1 replaced, 1 unchanged, 0 rejected, 2 dropped for an unknown code"_s
            << u"1 added, 1 replaced, 0 unchanged, 0 rejected, 0 dropped for an unknown code"_s
            << u"2 sources, 0 failed: 1 added, 2 replaced, 1 unchanged, 0 rejected, 2 dropped for an unknown code"_s;
    }
    void summaryPerSourceAndTotals()
    {
        QFETCH(QString, csvBefore);
        QFETCH(QString, stringsBefore);
        QFETCH(int, code);
        QFETCH(QString, seriesCounts);
        QFETCH(QString, stringCounts);
        QFETCH(QString, totals);
        if (!csvBefore.isEmpty()) {
            m_fixture->writeText(u"data/daily.csv"_s, csvBefore);
            m_fixture->writeText(u"data/reasons.txt"_s, stringsBefore);
            QCOMPARE(cli({u"import"_s, u"--all"_s}).code, 0);
            m_fixture->writeText(u"data/daily.csv"_s, kCsv);
            m_fixture->writeText(u"data/reasons.txt"_s, u"600000|机构买入|7\r\n000001|游资卖出|-3\r\n"_s);
        }
        const CliOutput result = cli({u"import"_s, u"--all"_s});
        QCOMPARE(result.code, code);
        const QStringList lines = result.outLines();
        const QString seriesLine = u"summary "_s + m_csv + u": "_s + seriesCounts;
        const QString stringLine = u"summary "_s + m_strings + u": "_s + stringCounts;
        // each right after its source's lines, the totals after the run's last line
        QVERIFY2(lines.indexOf(seriesLine) > lineStarting(lines, u"导入成功 序  列 "_s), qPrintable(result.out));
        QVERIFY2(lines.indexOf(stringLine) > lineStarting(lines, u"导入成功 字符串 "_s), qPrintable(result.out));
        QVERIFY2(lines.indexOf(seriesLine) < lineStarting(lines, u"导入成功 字符串 "_s), qPrintable(result.out));
        QCOMPARE(lines.last(), u"total: "_s + totals);
        QVERIFY(lines.at(lines.size() - 2).startsWith(u"所有文件导入完成"_s));

        // --quiet: the summaries and the failures only.
        const CliOutput quiet = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        QCOMPARE(quiet.outLines().size(), 3);
        QVERIFY2(quiet.outLines().first().startsWith(u"summary "_s + m_csv), qPrintable(quiet.out));
        QVERIFY(quiet.outLines().last().startsWith(u"total: 2 sources, 0 failed: 0 added, 0 replaced, 4 unchanged"_s));
    }

    // --quiet keeps every line that says something went wrong, whatever its words: here the
    // restore point that could not be renewed, after which nothing is written.
    void quietKeepsEveryFailure()
    {
        QCOMPARE(cli({u"import"_s, u"--all"_s}).code, 0);
        m_fixture->writeText(u"data/daily.csv"_s, u"600000,2016-07-25,15\r\n"_s);
        const InjectedFault held(FileFault::FailedMove, 1, u"/bak/signals.kvstage-"_s);
        const CliOutput quiet = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        QVERIFY(held.struck());
        QCOMPARE(quiet.code, 1);
        QVERIFY2(lineStarting(quiet.outLines(), u"恢复点未能更新"_s) >= 0, qPrintable(quiet.out));
        QVERIFY2(lineStarting(quiet.outLines(), u"新增新数据"_s) < 0, qPrintable(quiet.out));
    }

    void summaryOfFailedAndMissingSources()
    {
        const QString gone = m_fixture->root() + u"/data/gone.csv"_s;
        m_fixture->writeSourceList({gone, m_csv});
        m_fixture->writeText(u"data/daily.csv"_s, u"600000,2016-07-22,1e39\r\n000001,2016-07-22,8.5\r\n"_s);
        const CliOutput quiet = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        QCOMPARE(quiet.code, 1);
        QCOMPARE(quiet.outLines(),
                 (QStringList{u"文件不存在 "_s + gone,
                              u"summary "_s + gone + u": missing"_s,
                              u"数据错误 1e39 "_s + m_csv,
                              u"summary "_s + m_csv + u": 1 added, 0 replaced, 0 unchanged, 1 rejected, 0 dropped for an unknown code"_s,
                              u"total: 2 sources, 1 failed: 1 added, 0 replaced, 0 unchanged, 1 rejected, 0 dropped for an unknown code"_s}));

        // An empty list imports nothing: a scheduled run must not take that for success.
        m_fixture->writeSourceList({});
        const CliOutput none = cli({u"import"_s, u"--all"_s, u"--json"_s});
        QCOMPARE(none.code, 1);
        QCOMPARE(parsedJson(none.out).value(u"ok"_s), QJsonValue(false));
        QVERIFY2(none.err.contains(u"请至少选中一个文件的导入"_s), qPrintable(none.err));
    }

    // Rules that could not be read are no empty rules: the batch says why it cannot start, not
    // how to set each source's separators, and writes nothing.
    void unreadableRulesImportNothing()
    {
        InjectedFault unreadable(FileFault::FailedRead, 1, u"/Korvesta_setup.ini"_s);
        unreadable.repeating();
        const CliOutput result = cli({u"import"_s, u"--all"_s});
        QVERIFY(unreadable.struck());
        QCOMPARE(result.code, 1);
        const QStringList lines = result.outLines();
        QVERIFY2(lineStarting(lines, u"读取出错 "_s + QDir::toNativeSeparators(m_fixture->settings())) >= 0,
                 qPrintable(result.out));
        QVERIFY2(!result.out.contains(u"分隔符"_s) && !result.err.contains(u"分隔符"_s),
                 qPrintable(result.out + result.err));
        QVERIFY(!QFileInfo::exists(seriesFile(u"1_600000.dat"_s)));
    }

    void dryRunWritesNothing()
    {
        QVERIFY(writeBytes(seriesFile(u"1_600000.dat"_s), SeriesRecord::make(20160721, 1.0f).bytes()));
        m_fixture->writeText(u"tdx/T0002/signals/extern_user.txt"_s, u"1|600000|5|机构卖出|6.000\r\n"_s);
        const QMap<QString, QByteArray> before = filesBelow(m_fixture->root());

        const CliOutput dry = cli({u"import"_s, u"--all"_s, u"--dry-run"_s});
        QCOMPARE(dry.code, 0);
        QCOMPARE(filesBelow(m_fixture->root()), before);
        QVERIFY(!QFileInfo::exists(m_fixture->program() + u"/bak"_s));
        const QStringList lines = dry.outLines();
        const QString stringFile = QDir::toNativeSeparators(m_fixture->signalsDir() + u"/extern_user.txt"_s);
        for (const QString& line : {u"新增新数据:\t600000 \t20160722,14.530 "_s, u"新增新数据:\t000001 \t20160722,8.500 "_s,
                                    u"would change "_s + QDir::toNativeSeparators(seriesFile(u"1_600000.dat"_s)),
                                    u"would create "_s + QDir::toNativeSeparators(seriesFile(u"0_000001.dat"_s)),
                                    u"would replace in "_s + stringFile + u": 1|600000|5|机构卖出|6.000 by 1|600000|5|机构买入|7.000"_s,
                                    u"would add to "_s + stringFile + u": 0|000001|5|游资卖出|-3.000"_s,
                                    u"dry run "_s + m_csv + u": 2 to add, 0 to replace, 0 unchanged, 0 rejected, 2 dropped for an unknown code"_s,
                                    u"dry run, nothing written: 2 sources, 0 failed: 3 to add, 1 to replace, 0 unchanged, 0 rejected, 2 dropped for an unknown code"_s})
            QVERIFY2(lines.contains(line), qPrintable(line + u"\n--- in:\n"_s + dry.out));
        // a dry run claims no success and leaves no restore point
        QVERIFY2(lines.filter(u"导入成功"_s).isEmpty(), qPrintable(dry.out));
        QCOMPARE(cli({u"restore"_s}).code, 1);

        // The real run then does what the dry run said.
        const CliOutput real = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        QCOMPARE(real.outLines().last(),
                 u"total: 2 sources, 0 failed: 3 added, 1 replaced, 0 unchanged, 0 rejected, 2 dropped for an unknown code"_s);
    }

    void jsonGivesTheJobResult()
    {
        const QString gone = m_fixture->root() + u"/data/gone.csv"_s;
        m_fixture->writeSourceList({gone, m_csv, m_strings});
        const CliOutput result = cli({u"import"_s, u"--all"_s, u"--json"_s});
        QCOMPARE(result.code, 1);
        const QJsonObject document = parsedJson(result.out);
        QCOMPARE(document.value(u"ok"_s), QJsonValue(false));
        QCOMPARE(document.value(u"dryRun"_s), QJsonValue(false));
        const QJsonArray sources = document.value(u"sources"_s).toArray();
        QCOMPARE(sources.size(), 3);
        QCOMPARE(sources.at(0).toObject(),
                 (QJsonObject{{u"entry"_s, gone},
                              {u"state"_s, u"missing"_s},
                              {u"added"_s, 0},
                              {u"replaced"_s, 0},
                              {u"unchanged"_s, 0},
                              {u"rejected"_s, 0},
                              {u"unknownCodes"_s, 0},
                              {u"filesWritten"_s, QJsonArray()},
                              {u"filesCreated"_s, QJsonArray()},
                              {u"failures"_s, QJsonArray{u"文件不存在 "_s + gone}},
                              {u"warnings"_s, QJsonArray()}}));
        const QJsonObject series = sources.at(1).toObject();
        QCOMPARE(series.value(u"state"_s).toString(), u"imported"_s);
        QCOMPARE(series.value(u"added"_s).toInt(), 2);
        QCOMPARE(series.value(u"unknownCodes"_s).toInt(), 2);
        // in the order of the records
        const QJsonArray created{QDir::toNativeSeparators(seriesFile(u"1_600000.dat"_s)),
                                 QDir::toNativeSeparators(seriesFile(u"0_000001.dat"_s))};
        QCOMPARE(series.value(u"filesCreated"_s).toArray(), created);
        QCOMPARE(series.value(u"filesWritten"_s).toArray(), created);
        QCOMPARE(sources.at(2).toObject().value(u"filesCreated"_s).toArray(),
                 QJsonArray{QDir::toNativeSeparators(m_fixture->signalsDir() + u"/extern_user.txt"_s)});
        QCOMPARE(document.value(u"totals"_s).toObject(),
                 (QJsonObject{{u"sources"_s, 3},
                              {u"failed"_s, 1},
                              {u"added"_s, 4},
                              {u"replaced"_s, 0},
                              {u"unchanged"_s, 0},
                              {u"rejected"_s, 0},
                              {u"unknownCodes"_s, 2}}));

        // Without TongDaXin's catalogue no source is tried: the document says why.
        const CliOutput noFolder = runCliWith({u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s,
                                               m_fixture->root() + u"/nowhere"_s, u"import"_s, u"--all"_s, u"--json"_s});
        QCOMPARE(noFolder.code, 1);
        const QJsonObject failed = parsedJson(noFolder.out);
        QCOMPARE(failed.value(u"ok"_s), QJsonValue(false));
        QVERIFY2(failed.value(u"error"_s).toString().startsWith(u"导入失败 no TongDaXin catalogue "_s), qPrintable(noFolder.out));

        // A log that cannot be written fails the run: the document must not say ok.
        const CliOutput unlogged =
            cli({u"import"_s, m_strings, u"--json"_s, u"--log"_s, m_csv + u"/import.log"_s});
        QCOMPARE(unlogged.code, 1);
        const QJsonObject notLogged = parsedJson(unlogged.out);
        QCOMPARE(notLogged.value(u"ok"_s), QJsonValue(false));
        QVERIFY2(notLogged.value(u"error"_s).toString().startsWith(u"写入失败 "_s), qPrintable(unlogged.out));
    }

    // --quiet keeps the lines that say a rule could not be applied as it is written, with the
    // source's summary after them.
    void quietKeepsWhyARuleWasNotApplied_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<QString>("line");
        QTest::newRow("file encoding") << QString() << u"big5"_s << QString() << u"文件编码无效 big5，按 GBK 读取 "_s;
        QTest::newRow("request header") << u"【序列七】http://127.0.0.1:9/x"_s << QString() << u"Referer"_s
                                        << u"请求头第 1 行"_s;
    }
    void quietKeepsWhyARuleWasNotApplied()
    {
        QFETCH(QString, entry);
        QFETCH(QString, encoding);
        QFETCH(QString, headers);
        QFETCH(QString, line);
        ImportRule rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
        rule.source = entry.isEmpty() ? m_csv : entry;
        rule.listSeparator = u"\r\n"_s;
        rule.dataSeparator = u","_s;
        rule.dataName = u"序列七"_s;
        rule.fileEncoding = encoding;
        rule.requestHeaders = headers;
        QVERIFY(saveRuleToSettings(m_fixture->settings(), m_fixture->tdx(), rule));
        m_fixture->writeSourceList({rule.source});
        const CliOutput quiet = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        const QStringList lines = quiet.outLines();
        const qsizetype at = lineStarting(lines, line);
        QVERIFY2(at >= 0, qPrintable(quiet.out));
        QVERIFY2(lineStarting(lines, u"summary "_s + rule.source) > at, qPrintable(quiet.out));
    }

    void warnsWhyASourceGaveNothing_data()
    {
        QTest::addColumn<QString>("csv");
        QTest::addColumn<QString>("warning");
        QTest::newRow("wrong data separator")
            << u"代码;日期;收盘\r\n600000;2016-07-22;14.53\r\n"_s
            << u"warning: no record: the data separator \",\" occurs in none of the first 3 rows..."_s;
        QTest::newRow("only zero values") << u"600000,2016-07-22,<b>14.53</b>\r\n"_s
                                          << u"warning: every value is 0: cell 2 of row 0 is \"<b>14.53</b>\"..."_s;
    }
    void warnsWhyASourceGaveNothing()
    {
        QFETCH(QString, csv);
        QFETCH(QString, warning);
        m_fixture->writeText(u"data/daily.csv"_s, csv);
        m_fixture->writeSourceList({m_csv});
        const CliOutput result = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        const QStringList lines = result.outLines();
        const QString shown = warning.endsWith(u"..."_s) ? warning.chopped(3) : warning;
        const qsizetype at = lineStarting(lines, shown);
        QVERIFY2(at >= 0, qPrintable(result.out));
        // before the source's summary line
        QVERIFY(lines.at(at + 1).startsWith(u"summary "_s + m_csv) || lines.at(at + 1).startsWith(u"warning: "_s));
        QVERIFY(parsedJson(cli({u"import"_s, u"--all"_s, u"--json"_s}).out)
                    .value(u"sources"_s).toArray().at(0).toObject().value(u"warnings"_s).toArray().size() > 0);
    }

    void warnsOfRecordsTongDaXinDoesNotShow()
    {
        // 30,000 daily records from 1900 on; the import adds the 30,001st.
        QByteArray stored;
        for (int i = 0; i < 30000; ++i)
            stored += seriesRecordBytes(QDate(1900, 1, 1).addDays(i).toString(u"yyyyMMdd"_s).toUInt(), 1);
        const QString file = seriesFile(u"1_600000.dat"_s);
        const QString warning = QDir::toNativeSeparators(file) +
                                u" holds 30001 records; TongDaXin shows only the newest 30000, from 19000102 on"_s;
        m_fixture->writeSourceList({m_csv});
        QVERIFY(writeBytes(file, stored));
        const CliOutput result = cli({u"--quiet"_s, u"import"_s, u"--all"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.outLines().value(0), u"warning: "_s + warning);
        QVERIFY(result.outLines().value(1).startsWith(u"summary "_s + m_csv + u": 2 added"_s));

        QVERIFY(writeBytes(file, stored));
        const QJsonObject json = parsedJson(cli({u"import"_s, u"--all"_s, u"--json"_s}).out);
        QCOMPARE(json.value(u"ok"_s), QJsonValue(true));
        QCOMPARE(json.value(u"sources"_s).toArray().at(0).toObject().value(u"warnings"_s).toArray(), QJsonArray{warning});
    }
};

QTEST_GUILESS_MAIN(TestCliImport)
#include "tst_cliimport.moc"
