/*
 * Drives the commands of korvesta-cli against throwaway folders and checks the exit code, both
 * output streams and the files left on disk. Most tests call cli::run in process through runCli;
 * the last one starts the built program, since it is about the bytes that reach a pipe. The usual
 * path is to lay out a Fixture (catalogue, rule, source list), run one command and compare. Exit
 * code 0 stands for success, 1 for a command that failed and 2 for a wrong call.
 */
#include "Cli.h"
#include "FileFaults.h"
#include "Fixture.h"
#include "HttpTestServer.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "rules/RuleFile.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>

#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

struct Output
{
    int code = 0;
    QString out;
    QString err;
    // Blank lines are dropped here, so a test that cares about them has to compare out itself.
    QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
};

// Puts the program name in front, as in argv, so args starts with the first real argument. No
// input is passed, so a command that asks for confirmation needs --yes among its arguments.
Output runCli(const QStringList& args)
{
    Output result;
    QTextStream out(&result.out);
    QTextStream err(&result.err);
    result.code = cli::run(QStringList{u"korvesta-cli"_s} + args, out, err);
    out.flush();
    err.flush();
    return result;
}

} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data is no test but fills the table
// for the slot of the same name, which then runs once per row. Each test builds its own folder, so
// no files carry over from one to the next.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    void testImportPrintsRecordLines_data();
    void testImportPrintsRecordLines();
    void missingFieldStopsTestImport_data();
    void missingFieldStopsTestImport();
    void failedFetchNamesItsCause_data();
    void failedFetchNamesItsCause();
    void usageErrors_data();
    void usageErrors();
    void createNumberPrintsItsMessage();
    void ruleComesBackThroughRuleFile();
    void failedWritesExitOne_data();
    void failedWritesExitOne();
    void failedReadsWriteNothing_data();
    void failedReadsWriteNothing();
    void exportRuleRefusesUnsafeNote_data();
    void exportRuleRefusesUnsafeNote();
    void demoBatchImport();
    void redirectedOutputIsUtf8();
};

void TestCli::testImportPrintsRecordLines_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("dataName");
    QTest::addColumn<QString>("dataSep");
    QTest::addColumn<QStringList>("indexes"); // code, time, string, value
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("exitCode");

    // The heading row must give no record, and the bare code 1 must come out padded as 000001.
    const QString quotes = u"code|date|close\r\n600000|2016-07-22|14534\r\n1|2016-07-22|8.5"_s;
    // A series record is code, date and value: 2016-07-22 loses its dashes, and the value keeps
    // the text of its cell, 14534 and 8.5.
    QTest::newRow("series") << quotes << u"序列七"_s << u"|"_s << QStringList{u"0"_s, u"1"_s, QString(), u"2"_s}
                            << QStringList{u"600000|20160722,14534|"_s, u"000001|20160722,8.5|"_s} << 0;
    // A string record starts with the market, 1 for 600000 and 0 for 000001, then code and data
    // number 5. The string index points at the date cell, which is copied as it stands, and the
    // value gets three decimals.
    QTest::newRow("string") << quotes << u"字符串五"_s << u"|"_s << QStringList{u"0"_s, QString(), u"1"_s, u"2"_s}
                            << QStringList{u"1|600000|5|2016-07-22|14534.000"_s, u"0|000001|5|2016-07-22|8.500"_s} << 0;
    // With a time index as well, the normalised date goes in front of the string: 20160722 and
    // 2016-07-22 join to 201607222016-07-22.
    QTest::newRow("string with time") << quotes << u"字符串五"_s << u"|"_s
                                      << QStringList{u"0"_s, u"1"_s, u"1"_s, u"2"_s}
                                      << QStringList{u"1|600000|5|201607222016-07-22|14534.000"_s,
                                                     u"0|000001|5|201607222016-07-22|8.500"_s} << 0;
    // The td tags are taken off the first code. Eight digits, 0 and -5 are no stock codes, so one
    // of the four rows is left.
    QTest::newRow("tags, long and non-positive codes")
        << u"<td>600000</td>,20160722,1\r\n12345678,20160722,2\r\n0,20160722,3\r\n-5,20160722,4"_s << u"序列七"_s
        << u","_s << QStringList{u"0"_s, u"1"_s, QString(), u"2"_s}
        << QStringList{u"600000|20160722,1|"_s} << 0;
    // Names are looked up in the stock.dat that the test writes. The third row holds the name as
    // literal backslash-u escapes, which must be decoded before the lookup; the unknown company is
    // dropped.
    QTest::newRow("stock names") << u"x\r\n浦发银行|20160722|1\r\n未知公司|20160722|2\r\n\\u6d66\\u53d1\\u94f6\\u884c|20160722|3"_s
                                 << u"序列七"_s << u"|"_s << QStringList{u"0"_s, u"1"_s, QString(), u"2"_s}
                                 << QStringList{u"600000|20160722,1|"_s, u"600000|20160722,3|"_s} << 0;
    // A time of day after the date is cut off and 2016/7/5 is padded to 20160705. A time alone,
    // 15:30, gives no date, so 600002 is missing from the expected records.
    QTest::newRow("date and time forms")
        << u"600000|2016-7-22 9:05:00|1\r\n600001|2016年7月22日|2\r\n600002|15:30|3\r\n600003|20160722|4\r\n600004|2016/7/5|5"_s
        << u"序列七"_s << u"|"_s << QStringList{u"0"_s, u"1"_s, QString(), u"2"_s}
        << QStringList{u"600000|20160722,1|"_s, u"600001|20160722,2|"_s, u"600003|20160722,4|"_s,
                       u"600004|20160705,5|"_s} << 0;
    // One row has no sample row to check the index against: its record is listed, and the test
    // fails, since a value of 0 from no cell is nothing useful.
    QTest::newRow("value index beyond the row") << u"600000|20160722"_s << u"序列七"_s << u"|"_s
                                                << QStringList{u"0"_s, u"1"_s, QString(), u"5"_s}
                                                << QStringList{u"600000|20160722,0.00|"_s} << 1;
}

void TestCli::testImportPrintsRecordLines()
{
    QFETCH(QString, source);
    QFETCH(QString, dataName);
    QFETCH(QString, dataSep);
    QFETCH(QStringList, indexes);
    QFETCH(QStringList, expected);
    QFETCH(int, exitCode);

    Fixture fixture;
    // Each entry is number, kind and name; kind 1 is a series and 0 a string. The rule names its
    // data by this name, which decides the record format.
    fixture.writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    fixture.writeText(u"program/stock.dat"_s, u"[名称]\r\n浦发银行=600000\r\n"_s);
    const QString entry = fixture.writeText(u"data/source.txt"_s, source);
    // The four indexes go in as code, time, string and value; a null string leaves that field of
    // the rule unset.
    fixture.writeRule(entry, dataName, indexes[0], indexes[1], indexes[2], indexes[3], u"\r\n"_s, dataSep);
    fixture.writeSourceList({entry});

    const Output result = runCli({u"--app-folder"_s, fixture.program(), u"test"_s, entry});
    QCOMPARE(result.code, exitCode);
    // The whole output is compared, so a record too many fails the test as well as a missing one.
    QCOMPARE(result.outLines(), expected);
}

void TestCli::missingFieldStopsTestImport_data()
{
    QTest::addColumn<QString>("listSep");
    QTest::addColumn<QString>("dataSep");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // Each row leaves one required field empty and fills the other two, so the message can come
    // from that field alone.
    QTest::newRow("list separator") << QString() << u"|"_s << u"0"_s << u"请设置列表分隔符"_s;
    QTest::newRow("data separator") << u"\r\n"_s << QString() << u"0"_s << u"请设置数据分隔符"_s;
    QTest::newRow("code index") << u"\r\n"_s << u"|"_s << QString() << u"请设置代码序号"_s;
}

void TestCli::missingFieldStopsTestImport()
{
    QFETCH(QString, listSep);
    QFETCH(QString, dataSep);
    QFETCH(QString, code);
    QFETCH(QString, message);

    Fixture fixture;
    fixture.writeCatalogue({{7, 1, u"序列七"_s}});
    const QString entry = fixture.writeText(u"data/a.txt"_s, u"x\r\n600000|20160722|1"_s);
    fixture.writeRule(entry, u"序列七"_s, code, u"1"_s, QString(), u"2"_s, listSep, dataSep);
    fixture.writeSourceList({entry});

    const Output result = runCli({u"--app-folder"_s, fixture.program(), u"test"_s, entry});
    QCOMPARE(result.code, 1);
    // The refusal goes to the error stream and no record line may come before it, even though the
    // data has a good row.
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(message), qPrintable(result.err));
    // Beside the cause the entry must be named, so a user with many sources knows which rule to
    // complete.
    QVERIFY2(result.err.contains(u"导入失败 "_s + entry), qPrintable(result.err));
}

void TestCli::failedFetchNamesItsCause_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("what");
    // the error page holds rows a rule would take as data
    QTest::newRow("404 page like data") << u"/gone"_s << u"服务器没有给出数据 HTTP 404"_s;
    QTest::newRow("redirect loop") << u"/loop"_s << u"重定向次数过多（循环重定向？） HTTP 302"_s;
    // the rows that came are not imported: the page was cut
    QTest::newRow("cut between chunks") << u"/cut"_s << u"内容不完整：服务器在回答结束前断开了连接 HTTP 200"_s;
}

void TestCli::failedFetchNamesItsCause()
{
    QFETCH(QString, path);
    QFETCH(QString, what);
    HttpTestServer server;
    server.addPage(u"/gone"_s, "600000|20160722|1\r\n", 404, "text/plain");
    // The page redirects to itself, so following it would have no end; the client has to give up
    // and report the last status, 302.
    server.addRedirect(u"/loop"_s, server.url(u"/loop"_s));
    // The chunk is complete: hex 13 is 19 bytes, the 17 characters of the row and its line end.
    // What is lacking is the closing chunk of length 0, the one sign that the answer was cut.
    server.addRaw(u"/cut"_s, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n600000|20160722|1\r\n\r\n");
    Fixture fixture;
    fixture.writeCatalogue({{7, 1, u"序列七"_s}});
    // The entry carries a note in front of the address; the message checked below gives the
    // address without it.
    const QString entry = u"【日线】"_s + server.url(path);
    fixture.writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    fixture.writeSourceList({entry});

    const Output result = runCli({u"--app-folder"_s, fixture.program(), u"test"_s, entry});
    QCOMPARE(result.code, 1);
    QVERIFY(result.out.isEmpty());
    // The line end is part of the comparison, so nothing may follow the status on that line.
    QVERIFY2(result.err.contains(u"网页读取失败 "_s + server.url(path) + u' ' + what + u'\n'), qPrintable(result.err));
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{u"frobnicate"_s};
    QTest::newRow("test without entry") << QStringList{u"test"_s};
    QTest::newRow("option without value") << QStringList{u"--app-folder"_s};
    QTest::newRow("import with nothing") << QStringList{u"import"_s};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    Fixture fixture;
    // Prepending twice builds the list back to front: the folder first, then the option before it.
    // The row that starts with an option stays as it is, since a value after --app-folder would
    // remove the very mistake it tests.
    if (!args.isEmpty() && !args.first().startsWith(u"--"_s))
        args.prepend(fixture.program()), args.prepend(u"--app-folder"_s);
    QCOMPARE(runCli(args).code, 2);
}

void TestCli::createNumberPrintsItsMessage()
{
    Fixture fixture;
    // Numbers 1 and 7 are taken, so the first free one is 2, which the command must pick when no
    // --number is given.
    fixture.writeCatalogue({{1, 0, u"一"_s}, {7, 1, u"序列七"_s}});
    fixture.writeSourceList({u"【日线】http://x"_s, u"【新】http://x"_s});
    const QStringList base = {u"--app-folder"_s, fixture.program(), u"--tdx-folder"_s, fixture.tdx()};
    const Output automatic = runCli(base + QStringList{u"create-number"_s, u"【日线】http://x"_s, u"--type"_s, u"series"_s});
    QCOMPARE(automatic.code, 0);
    QCOMPARE(automatic.out, u"创建数据名：日线\r\n数据号：2\r\n类型：序列\r\n请重新登录通达信。\n"_s);
    // Number 7 belongs to a series and a string is asked for: the two kinds share one range of
    // numbers, so it still counts as used.
    const Output taken = runCli(base + QStringList{u"create-number"_s, u"【新】http://x"_s, u"--type"_s, u"string"_s,
                                                   u"--number"_s, u"7"_s});
    QCOMPARE(taken.code, 1);
    QCOMPARE(taken.out, u"创建失败 新 数据号 7 已被使用\n"_s);
    // Series come before strings, whatever their numbers, and the refused 新 has left no entry
    // behind.
    QCOMPARE(runCli(base + QStringList{u"catalogue"_s}).outLines(),
             (QStringList{u"2\t序列\t日线"_s, u"7\t序列\t序列七"_s, u"1\t字符串\t一"_s}));

    // a catalogue cut inside an entry is named, and left as it is
    const QString path = fixture.signalsDir() + u"/datacfg.dat"_s;
    // The file's length has to be a multiple of 60 bytes; taking off 13, as from 180 to 167,
    // leaves the last entry incomplete.
    const QByteArray cut = readBytes(path).chopped(13);
    QVERIFY(writeBytes(path, cut));
    const Output partial = runCli(base + QStringList{u"create-number"_s, u"--name"_s, u"再"_s, u"--type"_s, u"series"_s});
    QCOMPARE(partial.code, 1);
    QCOMPARE(partial.out, u"创建失败 再 数据号文件不完整 "_s + QDir::toNativeSeparators(path) + u" 长度 "_s +
                              QString::number(cut.size()) + u" 字节，不是 60 字节的整数倍\n"_s);
    // Appending to a cut file would shift the new entry off the 60-byte grid, so the command must
    // leave the bytes alone.
    QCOMPARE(readBytes(path), cut);
}

// Takes one rule the whole way round: saved by options, shown, exported to a rule file, and read
// from that file for a new web source, which must then show the same fields.
void TestCli::ruleComesBackThroughRuleFile()
{
    Fixture fixture;
    fixture.writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    const QString app = fixture.program();
    const QString daily = u"【日线】http://127.0.0.1:9/a?d=【时间2】"_s;
    // The separators are passed as typed escapes, backslash and letter, not as control characters,
    // and show-rule prints them in the same form. --yes answers the command's questions
    // beforehand.
    const Output saved = runCli({u"--app-folder"_s, app, u"--tdx-folder"_s, fixture.tdx(), u"--yes"_s, u"save-rule"_s,
                                 daily, u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u"\\t"_s, u"--code"_s, u"0"_s,
                                 u"--time"_s, u"1"_s, u"--value"_s, u"2"_s, u"--start"_s, u" <table id=\"q\">"_s,
                                 u"--end"_s, u"</table>(1)"_s, u"--filter"_s, u"<[^>]+>"_s, u"--time-start"_s,
                                 u"更新：[日]"_s, u"--time-end"_s, u"\\r\\n"_s, u"--data-name"_s, u"序列七"_s});
    QCOMPARE(saved.code, 0);
    // The space in front of the table tag and the (1) after its end tag must survive. No string
    // index was given, so its line is shown with an empty value. The same list serves for the
    // second entry further down.
    const QStringList expected = {u"列表分隔符=\\r\\n"_s, u"数据分隔符=\\t"_s, u"数据号=序列七"_s,
                                  u"代码序号=0"_s, u"时间序号=1"_s, u"字符串序号="_s, u"数值序号=2"_s,
                                  u"起点= <table id=\"q\">"_s, u"终点=</table>(1)"_s, u"过滤字符=<[^>]+>"_s,
                                  u"时间起点=更新：[日]"_s, u"时间终点=\\r\\n"_s};
    QCOMPARE(runCli({u"--app-folder"_s, app, u"show-rule"_s, daily}).outLines(), expected);

    // An entry missing from the source list is a wrong call, hence 2 and not 1.
    QCOMPARE(runCli({u"--app-folder"_s, app, u"export-rule"_s, u"【周线】http://127.0.0.1:9/b"_s}).code, 2); // not listed
    fixture.writeSourceList({daily});
    const Output exported = runCli({u"--app-folder"_s, app, u"export-rule"_s, daily});
    QVERIFY2(exported.err.contains(u"导出配置 日线"_s), qPrintable(exported.err));
    // The rule file is named after the entry's note, 日线, and that name is what --rule-file takes
    // below.
    QCOMPARE(runCli({u"--app-folder"_s, app, u"rule-files"_s}).outLines(), QStringList{u"日线"_s});

    const QString weekly = u"【周线】http://127.0.0.1:9/b"_s;
    // Note and address are given apart; the command joins them into the entry held in weekly.
    const Output added = runCli({u"--app-folder"_s, app, u"--yes"_s, u"add-web"_s, u"周线"_s, u"http://127.0.0.1:9/b"_s,
                                 u"--rule-file"_s, u"日线"_s, u"--data-name"_s, u"序列七"_s});
    QCOMPARE(added.code, 0);
    QCOMPARE(runCli({u"--app-folder"_s, app, u"show-rule"_s, weekly}).outLines(), expected);
    // The new entry goes in front of the one already listed.
    QCOMPARE(runCli({u"--app-folder"_s, app, u"list"_s}).outLines(), (QStringList{weekly, daily}));
}

// The note becomes the name of the rule file, so a note that is no plain file name must be
// refused: the first two rows could lead out of the rule folder, and the colon is refused on every
// system, not just on Windows.
void TestCli::exportRuleRefusesUnsafeNote_data()
{
    QTest::addColumn<QString>("note");
    QTest::newRow("parent folder") << u".."_s;
    QTest::newRow("path") << u"../evil"_s;
    QTest::newRow("Windows-invalid") << u"a:b"_s;
}

void TestCli::exportRuleRefusesUnsafeNote()
{
    QFETCH(QString, note);
    Fixture fixture;
    const QString entry = u"【"_s + note + u"】http://127.0.0.1:9/a"_s;
    fixture.writeSourceList({entry});
    const Output exported = runCli({u"--app-folder"_s, fixture.program(), u"export-rule"_s, entry});
    QCOMPARE(exported.code, 1);
    QVERIFY2(exported.err.contains(u"nothing written"_s), qPrintable(exported.err));
    QVERIFY2(!exported.err.contains(u"导出配置"_s), qPrintable(exported.err));
    // The search covers the whole fixture, not just the program folder, as a bad note could place
    // the file elsewhere. Hidden files are included because a note of two dots gives a name that
    // starts with a dot.
    QDirIterator files(fixture.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // next() moves on and returns the path, and filePath() then names that same file in the
    // failure message.
    while (files.hasNext())
        QVERIFY2(!files.next().endsWith(u".qel"_s), qPrintable(files.filePath()));
}

void TestCli::failedWritesExitOne_data()
{
    // A folder where the file would go: the write fails for any user, root included.
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("path"); // the file the failure must name
    const QString web = u"【日线】http://127.0.0.1:9/a"_s;
    // The rule file 周 is a good one, written by the test, so the command gets past reading it and
    // fails at the settings.
    QTest::newRow("add-web, settings") << u"Korvesta_setup.ini"_s
                                       << QStringList{u"add-web"_s, u"周线"_s, u"http://127.0.0.1:9/b"_s, u"--rule-file"_s, u"周"_s,
                                                      u"--data-name"_s, u"序列七"_s}
                                       << u"Korvesta_setup.ini"_s;
    QTest::newRow("add-source, list file") << u"文件列表.txt"_s << QStringList{u"add-source"_s, u"data/a.txt"_s}
                                           << u"文件列表.txt"_s;
    QTest::newRow("export-rule, rule file") << u"plug/日线.qel"_s << QStringList{u"export-rule"_s, web}
                                            << u"日线.qel"_s;
}

void TestCli::failedWritesExitOne()
{
    QFETCH(QString, blocked);
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    Fixture fixture;
    fixture.writeCatalogue({{7, 1, u"序列七"_s}});
    fixture.writeText(u"program/data/a.txt"_s, u"600000|20160722|1\r\n"_s);
    // When the list file is the blocked one it must not exist yet, or the folder of that name
    // could not be made.
    if (blocked != u"文件列表.txt")
        fixture.writeSourceList({u"【日线】http://127.0.0.1:9/a"_s});
    ImportRule rule = makeRule(u"0"_s, u"1"_s, QString(), u"2"_s);
    rule.source = u"【周】http://127.0.0.1:9/b"_s;
    fixture.writeText(u"program/plug/周.qel"_s, ruleFileText(rule) + u"\r\n"_s);
    // Creates the folder under the file's own name, along with missing parents such as plug.
    QVERIFY(QDir().mkpath(fixture.program() + u'/' + blocked));
    const QString before = QDir::currentPath();
    QDir::setCurrent(fixture.program()); // add-source takes the path as typed there
    // The working folder belongs to the whole process. The guard puts it back even when a failed
    // check returns early, so later tests are not affected.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
    const Output result =
        runCli(QStringList{u"--app-folder"_s, fixture.program(), u"--tdx-folder"_s, fixture.tdx(), u"--yes"_s} + args);
    QCOMPARE(result.code, 1);
    // Which stream a command reports to is not the point here, so both are searched for the
    // failure and the file's name.
    const QString all = result.out + result.err;
    QVERIFY2(all.contains(u"写入失败 "_s) && all.contains(path), qPrintable(all));
}

void TestCli::failedReadsWriteNothing_data()
{
    QTest::addColumn<QString>("unreadable");
    QTest::addColumn<QStringList>("args");
    QTest::newRow("save-rule, settings")
        << u"Korvesta_setup.ini"_s
        << QStringList{u"save-rule"_s, u"【周】http://127.0.0.1:9/b"_s, u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s,
                       u"|"_s, u"--code"_s, u"0"_s, u"--time"_s, u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s, u"序列七"_s};
    QTest::newRow("add-source, list file") << u"文件列表.txt"_s << QStringList{u"add-source"_s, u"data/a.txt"_s};
    // An entry cannot be looked up in a list that was not read: a failure, not a usage error.
    QTest::newRow("preview, list file") << u"文件列表.txt"_s << QStringList{u"preview"_s, u"data/b.txt"_s};
    QTest::newRow("import ENTRY, list file") << u"文件列表.txt"_s << QStringList{u"import"_s, u"data/b.txt"_s};
    // An unread rule is no empty one to export.
    QTest::newRow("export-rule, settings") << u"Korvesta_setup.ini"_s
                                           << QStringList{u"export-rule"_s, u"【日线】http://127.0.0.1:9/a"_s};
}

// A settings or list file that cannot be read must not be rewritten from what little was read:
// the other rules and entries would be gone.
void TestCli::failedReadsWriteNothing()
{
    QFETCH(QString, unreadable);
    QFETCH(QStringList, args);
    Fixture fixture;
    fixture.writeCatalogue({{7, 1, u"序列七"_s}});
    const QStringList entries{u"【日线】http://127.0.0.1:9/a"_s, fixture.writeText(u"program/data/b.txt"_s, u"x"_s)};
    fixture.writeText(u"program/data/a.txt"_s, u"600000|20160722|1\r\n"_s);
    fixture.writeSourceList(entries);
    // Both entries get a rule, so a rewrite from an unread settings file would show as lost
    // content.
    for (const QString& entry : entries)
        fixture.writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    const QString path = fixture.program() + u'/' + unreadable;
    // Holds path and content of the files before the run; the comparison at the end thus notices a
    // changed, a new and a missing file alike.
    const QMap<QString, QByteArray> before = filesBelow(fixture.program());
    const QString current = QDir::currentPath();
    QDir::setCurrent(fixture.program());
    InjectedFault failing(FileFault::FailedRead, 1, u'/' + unreadable);
    failing.repeating();
    const auto restore = qScopeGuard([&] { QDir::setCurrent(current); });
    // --yes is given so that the command cannot stop at an unanswered question; what stops it has
    // to be the failed read.
    const Output result =
        runCli(QStringList{u"--app-folder"_s, fixture.program(), u"--tdx-folder"_s, fixture.tdx(), u"--yes"_s} + args);
    QCOMPARE(result.code, 1);
    QVERIFY2(result.err.contains(u"读取出错 "_s + QDir::toNativeSeparators(path)), qPrintable(result.err));
    QCOMPARE(filesBelow(fixture.program()), before);
}

void TestCli::demoBatchImport()
{
    // The demo names its files the Windows way, relative to its program folder; a scheduled run
    // starts in another folder.
    QTemporaryDir dir;
    QVERIFY(copyDemo(dir.path()));
    const QString app = dir.path() + u"/program"_s;
    const QString signalDir = dir.path() + u"/tdx/T0002/signals"_s;
    // The backslashes are part of the names in the demo's list, and the output must repeat them
    // unchanged on every system.
    const QString daily = u"data\\日线收盘.txt"_s;
    const QString board = u"data\\龙虎榜.txt"_s;
    QVERIFY(QDir(dir.path()).mkpath(u"elsewhere"_s));
    const WorkingFolder elsewhere(dir.path() + u"/elsewhere"_s);

    // No --tdx-folder is given: the demo's own setup has to lead to its tdx folder, even though
    // the run starts elsewhere.
    const Output result = runCli({u"--app-folder"_s, app, u"import"_s, u"--all"_s});
    QCOMPARE(result.code, 0);
    QStringList lines = result.outLines();
    // Guards the two takeLast calls below, which need a line each.
    QVERIFY(lines.size() > 2);
    // The totals are the sums of the two summaries: 5 and 2 added, 1 and 2 dropped.
    QCOMPARE(lines.takeLast(),
             u"total: 2 sources, 0 failed: 7 added, 0 replaced, 0 unchanged, 0 rejected, 3 dropped for an unknown code"_s);
    // The elapsed time differs from run to run, so just the text before it is checked. With both
    // closing lines taken off, the per-source lines are left for the comparison.
    QVERIFY2(lines.takeLast().startsWith(u"所有文件导入完成，共计对 2 个文件执行导入,共计耗时 "_s), qPrintable(result.out));
    const QStringList expected = {
        u"新增新数据:\t600000 \t20160722,14.530 "_s,
        u"新增新数据:\t000001 \t20160722,8.500 "_s,
        u"新增新数据:\t300322 \t20160722,22.010 "_s,
        u"新增新数据:\t920001 \t20160722,12.300 "_s,
        u"新增新数据:\t600000 \t20160725,14.610 "_s,
        u"导入成功 序  列 数据号 5\t5 \t"_s + daily,
        u"summary "_s + daily + u": 5 added, 0 replaced, 0 unchanged, 0 rejected, 1 dropped for an unknown code"_s,
        u"导入成功 字符串 数据号 12\t\t"_s + board,
        u"summary "_s + board + u": 2 added, 0 replaced, 0 unchanged, 0 rejected, 2 dropped for an unknown code"_s,
    };
    QCOMPARE(lines, expected);

    // The file already held the record of 20160721; the two imported days must follow it in date
    // order. File names are market and code, with 1 for 600000, 0 for 000001 and 300322, and 2 for
    // 920001.
    QCOMPARE(readBytes(signalDir + u"/signals_user_5/1_600000.dat"_s),
             seriesRecordBytes(20160721, 14.2f) + seriesRecordBytes(20160722, 14.53f) + seriesRecordBytes(20160725, 14.61f));
    QCOMPARE(readBytes(signalDir + u"/signals_user_5/0_000001.dat"_s), seriesRecordBytes(20160722, 8.5f));
    QCOMPARE(readBytes(signalDir + u"/signals_user_5/0_300322.dat"_s), seriesRecordBytes(20160722, 22.01f));
    QCOMPARE(readBytes(signalDir + u"/signals_user_5/2_920001.dat"_s), seriesRecordBytes(20160722, 12.3f));
    // Two of these four rows are new, as the summary says. The others, among them one of data
    // number 7, were there before and must outlive the import.
    QCOMPARE(fromGbk(readBytes(signalDir + u"/extern_user.txt"_s)),
             u"0|000001|12|20160722游资卖出|-356.250\r\n1|600000|12|20160722机构买入|1234.500\r\n"
             u"0|000004|12|20160721机构买入|88.000\r\n1|600000|7|其他数据号的行|1.000\r\n"_s);

    // TongDaXin reads what the demo wrote as it was written.
    const Output checked = runCli({u"--app-folder"_s, app, u"check"_s});
    QCOMPARE(checked.code, 0);
    QCOMPARE(checked.outLines(), QStringList{u"检查完成 "_s + QDir::toNativeSeparators(dir.path() + u"/tdx"_s) +
                                             u"：通达信按原样读取全部数据"_s});

    // The batch's restore point puts the file back as it was before the batch.
    QCOMPARE(runCli({u"--app-folder"_s, app, u"--yes"_s, u"restore"_s}).code, 0);
    QCOMPARE(readBytes(signalDir + u"/signals_user_5/1_600000.dat"_s), seriesRecordBytes(20160721, 14.2f));
}

void TestCli::redirectedOutputIsUtf8()
{
    // A log file or pipe gets UTF-8 whatever the system's code page; a console gets Unicode text.
    Fixture fixture;
    fixture.writeCatalogue({{7, 1, u"序列七"_s}});
    QProcess cli;
    // A real process is needed: runCli writes to strings and would bypass the choice between pipe
    // and console.
    cli.start(QStringLiteral(KORVESTA_CLI),
              {u"--app-folder"_s, fixture.program(), u"--tdx-folder"_s, fixture.tdx(), u"catalogue"_s});
    QVERIFY2(cli.waitForFinished(60000), qPrintable(cli.errorString()));
    QCOMPARE(cli.exitCode(), 0);
    // Raw bytes are compared, so a carriage return or a byte order mark in the output would fail
    // too.
    QCOMPARE(cli.readAllStandardOutput(), u"7\t序列\t序列七\n"_s.toUtf8());
    QCOMPARE(cli.readAllStandardError(), QByteArray());
}

// Sets up a core application without a GUI, so the tests need no display.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
