/*
 * Runs korvesta-cli as a user would and checks what it prints, its exit code and the files it
 * leaves behind. Before each test, init builds a fresh Fixture with a catalogue of two data
 * numbers and one CSV file, and the cli helper puts that fixture's folders in front of the command
 * under test. Many tests store a rule with save-rule or writeRule first, then have show-rule,
 * test, preview or import read it back, so a later command sees what the earlier one left on disk.
 * The exit codes follow one scheme here: 0 for success, 1 for work refused or failed, 2 for wrong
 * usage or an entry not in the source list. Tests of web entries serve their pages from an
 * HttpTestServer inside the test.
 */
#include "CliRunner.h"
#include "Fixture.h"
#include "HttpTestServer.h"
#include "Oracles.h"
#include "TestSupport.h"
#include "app/Gbk.h"
#include "app/Ini.h"
#include "extract/TimeText.h"
#include "tdx/DataCatalogue.h"

#include <QDir>
#include <QTest>

using namespace korvesta;
using namespace korvesta::test;
using namespace Qt::StringLiterals;

namespace {

// One header row and two records, each with cells 0 to 2, so 2 is the highest index a rule may
// use. Splitting at the line ends gives four rows, the last one empty. The header's code cell is
// no stock code, which is why import summaries of this text report 1 record dropped for an unknown
// code.
const QString kCsv = u"代码,日期,收盘\r\n600000,2016-07-22,14.53\r\n000001,2016-07-22,8.5\r\n"_s;

} // namespace

// Qt Test runs the private slots as tests, except init, which it calls before each test and before
// each row of a data-driven one, and the _data slots, which it pairs with tests by name. No test
// can therefore rely on files another has left.
class TestCliUsage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void helpAndVersion_data();
    void helpAndVersion();
    void usageErrorsNameTheBadOption_data();
    void usageErrorsNameTheBadOption();
    void entryIsFoundByItsAbsolutePath_data();
    void entryIsFoundByItsAbsolutePath();
    void createNumberForAnyEntry();
    void saveRuleInOneStep();
    void saveRuleRefuses_data();
    void saveRuleRefuses();
    void saveRuleAsksOnlyWithAsk();
    void addWebTakesTheRuleOptions();
    void foldersAreAbsolute();
    void relativeEntriesLieInTheProgramFolder();
    void addSourceListsAbsolutePaths();
    void removeSourceKeepsTheRules();
    void importReportsAMissingListedFile();
    void testWarnsWhyNothingCame_data();
    void testWarnsWhyNothingCame();
    void previewShowsCellsAndChecks();
    void webTableWithNames();
    void rowsEndAtAnyLineEnd_data();
    void rowsEndAtAnyLineEnd();
    void codesAsSourcesGiveThem();
    void storedRulesWritingNonsenseAreRefused();
    void missingMarkersAndZerosAreSaid();

private:
    // Owns the folders of the current test. init replaces it, and the new fixture is built before
    // the old one is destroyed, so the two must not share a folder.
    std::unique_ptr<Fixture> m_fixture;
    // Global options that point the program at the fixture's folders. They have to be rebuilt with
    // each fixture, since they hold its paths.
    QStringList m_base;
    QString m_csv;

    // The global options come before the command, as the program's usage line has them. The input
    // is passed on as a pointer, so a caller needs a named string that outlives the call.
    CliOutput cli(const QStringList& args, const QString* input = nullptr)
    {
        return runCliWith(m_base + args, input);
    }
};

void TestCliUsage::init()
{
    m_fixture = std::make_unique<Fixture>();
    // The middle value is the kind: 0 makes number 5 string data, 1 makes number 7 series data.
    // The tests rely on both kinds being there, and on number 1 being free for create-number.
    m_fixture->writeCatalogue({{5, 0, u"字符串五"_s}, {7, 1, u"序列七"_s}});
    m_base = QStringList{u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s, m_fixture->tdx()};
    m_csv = m_fixture->writeText(u"data/x.csv"_s, kCsv);
}

void TestCliUsage::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    // A piece of text that has to occur somewhere in standard output; the rest of the help may
    // change freely.
    QTest::addColumn<QString>("shows");
    QTest::newRow("--help") << QStringList{u"--help"_s} << u"  save-rule"_s;
    QTest::newRow("-h") << QStringList{u"-h"_s} << u"usage: korvesta-cli [options] COMMAND"_s;
    QTest::newRow("help COMMAND") << QStringList{u"help"_s, u"save-rule"_s} << u"--list-sep TEXT"_s;
    QTest::newRow("help remove-source") << QStringList{u"help"_s, u"remove-source"_s} << u"its rule stays"_s;
    QTest::newRow("COMMAND --help") << QStringList{u"create-number"_s, u"--help"_s} << u"--name NAME"_s;
    QTest::newRow("--version") << QStringList{u"--version"_s}
                               << u"korvesta-cli %1.%2.%3\n"_s.arg(KORVESTA_VERSION_MAJOR)
                                      .arg(KORVESTA_VERSION_MINOR)
                                      .arg(KORVESTA_VERSION_PATCH);
}

void TestCliUsage::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(QString, shows);
    // Calls runCliWith without m_base, since help and the version must come without any folder
    // being given.
    const CliOutput result = runCliWith(args);
    QCOMPARE(result.code, 0);
    QVERIFY2(result.out.contains(shows), qPrintable(result.out));
}

void TestCliUsage::usageErrorsNameTheBadOption_data()
{
    QTest::addColumn<QStringList>("args");
    // Text the error output must contain: the option or word at fault, or the usage line of the
    // command when an argument is missing.
    QTest::addColumn<QString>("names");
    QTest::newRow("unknown option") << QStringList{u"save-rule"_s, u"x"_s, u"--codee"_s, u"1"_s} << u"codee"_s;
    QTest::newRow("value missing") << QStringList{u"save-rule"_s, u"x"_s, u"--code"_s} << u"--code"_s;
    // m_base puts this after two valid global options and still before the command, so it is read
    // as a global option and not as one of the list command.
    QTest::newRow("unknown global option") << QStringList{u"--frob"_s, u"list"_s} << u"frob"_s;
    QTest::newRow("argument missing") << QStringList{u"preview"_s} << u"usage: korvesta-cli preview ENTRY"_s;
    QTest::newRow("argument too many") << QStringList{u"show-rule"_s, u"a"_s, u"b"_s} << u"'b'"_s;
    QTest::newRow("bad kind") << QStringList{u"create-number"_s, u"--type"_s, u"float"_s, u"--name"_s, u"x"_s}
                              << u"--type must be string or series"_s;
    QTest::newRow("bad number") << QStringList{u"create-number"_s, u"--type"_s, u"series"_s, u"--name"_s, u"x"_s,
                                               u"--number"_s, u"70000"_s}
                                << u"--number 70000"_s;
    QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << u"unknown command frobnicate"_s;
    QTest::newRow("help on nothing") << QStringList{u"help"_s, u"nosuch"_s} << u"nosuch"_s;
}

void TestCliUsage::usageErrorsNameTheBadOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, names);
    const CliOutput result = cli(args);
    QCOMPARE(result.code, 2);
    QVERIFY2(result.err.contains(names), qPrintable(result.err));
    // A usage error has to be found before anything is stored, so not even a settings file may
    // appear.
    QVERIFY(!QFileInfo::exists(m_fixture->settings()));
}

void TestCliUsage::entryIsFoundByItsAbsolutePath_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("code");
    QTest::newRow("relative") << u"data/x.csv"_s << 0;
    // Cleans up to data/x.csv, so the comparison has to be of normalized paths, not of the text as
    // typed.
    QTest::newRow("dots") << u"./data/../data//x.csv"_s << 0;
    // Relative to the working folder this is root/x.csv, while the listed file is root/data/x.csv.
    // An entry is not found by its file name alone.
    QTest::newRow("bare file name") << u"x.csv"_s << 2;
    // A place in the list is no name for an entry: 1 is read as a path like the others.
    QTest::newRow("a number") << u"1"_s << 2;
    QTest::newRow("rubbish") << u"%$#"_s << 2;
}

void TestCliUsage::entryIsFoundByItsAbsolutePath()
{
    QFETCH(QString, argument);
    QFETCH(int, code);
    m_fixture->writeSourceList({m_csv});
    m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\r\n"_s, u","_s);
    // Makes the relative arguments start at the fixture's root, where data/x.csv is the listed
    // file. It stays in scope to the end, as the test command below needs it too.
    const WorkingFolder folder(m_fixture->root());
    const CliOutput shown = cli({u"show-rule"_s, argument});
    QCOMPARE(shown.code, code);
    if (code == 0) {
        QVERIFY2(shown.outLines().contains(u"数据号=序列七"_s), qPrintable(shown.out));
    } else {
        QVERIFY(shown.out.isEmpty());
        QVERIFY2(shown.err.contains(u"not in the source list: "_s + argument), qPrintable(shown.err));
    }
    // The test command has to find entries by the same rules as show-rule. The stored rule fits
    // the CSV file, so a found entry gives 0 here and not a failure of its own.
    QCOMPARE(cli({u"test"_s, argument}).code, code);
}

void TestCliUsage::createNumberForAnyEntry()
{
    m_fixture->writeSourceList({m_csv});
    // The entry is a plain file path, which supplies no data name, so the missing --name is a
    // usage error with code 2 and not a failed creation.
    const CliOutput noName = cli({u"create-number"_s, m_csv, u"--type"_s, u"series"_s});
    QCOMPARE(noName.code, 2);
    QVERIFY2(noName.err.contains(u"give --name NAME"_s), qPrintable(noName.err));

    const CliOutput named = cli({u"create-number"_s, m_csv, u"--type"_s, u"series"_s, u"--name"_s, u"收盘"_s});
    QCOMPARE(named.code, 0);
    // Number 1 is given although 5 and 7 are in use: a free number below the used ones is taken,
    // not the one after the highest. The report has CR LF between its lines and a bare LF at its
    // end.
    QCOMPARE(named.out, u"创建数据名：收盘\r\n数据号：1\r\n类型：序列\r\n请重新登录通达信。\n"_s);

    // The kind differs from the existing 收盘, which is a series. Names must be unique across both
    // kinds, because rules refer to a data number by its name.
    const CliOutput again = cli({u"create-number"_s, u"--type"_s, u"string"_s, u"--name"_s, u"收盘"_s});
    QCOMPARE(again.code, 1);
    QCOMPARE(again.out, u"创建失败 收盘 数据名存在\n"_s);
    QVERIFY2(again.err.contains(u"the name 收盘 is data number 1"_s), qPrintable(again.err));
    // nor with a number of its own: every rule of the name would then find two
    const CliOutput numbered = cli({u"create-number"_s, u"--type"_s, u"string"_s, u"--name"_s, u"收盘"_s, u"--number"_s, u"9"_s});
    QCOMPARE(numbered.code, 1);
    QCOMPARE(numbered.out, u"创建失败 收盘 数据名存在\n"_s);
    // 24 characters of two bytes each leave no room for the zero byte that ends a name
    const QString long_(24, u'浦');
    const CliOutput tooLong = cli({u"create-number"_s, u"--type"_s, u"series"_s, u"--name"_s, long_});
    QCOMPARE(tooLong.code, 1);
    QCOMPARE(tooLong.out, u"创建失败 "_s + long_ + u" 数据名有 48 字节（GBK），最多 47 字节\n"_s);
    // The name is short enough, so what is tested is the encoding. The character is a surrogate
    // pair in UTF-16 and has to be reported whole, not as half of one.
    const CliOutput emoji = cli({u"create-number"_s, u"--type"_s, u"series"_s, u"--name"_s, u"收盘😀"_s});
    QCOMPARE(emoji.code, 1);
    QCOMPARE(emoji.out, u"创建失败 收盘😀 数据名含有 GBK 不能表示的字符 😀\n"_s);

    // Built without m_base, so that the only TongDaXin folder given is the one that does not
    // exist.
    const CliOutput noFolder = runCliWith({u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s,
                                           m_fixture->root() + u"/nowhere"_s, u"create-number"_s, u"--type"_s,
                                           u"series"_s, u"--name"_s, u"开盘"_s});
    QCOMPARE(noFolder.code, 1);
    QVERIFY2(noFolder.err.contains(QDir::toNativeSeparators(m_fixture->root() + u"/nowhere"_s)),
             qPrintable(noFolder.err));

    // The refused attempts have added nothing. The order is not by number: the name just created
    // comes first, then 7 and 5, the reverse of the order in which init gave them. The entry
    // appended below comes first for the same reason.
    QCOMPARE(cli({u"catalogue"_s}).outLines(),
             (QStringList{u"1\t序列\t收盘"_s, u"7\t序列\t序列七"_s, u"5\t字符串\t字符串五"_s}));

    // An entry an older version made with a 48-byte name is listed with a warning.
    const QString path = catalogueFilePath(m_fixture->tdx());
    // Encoded with a short name first, then patched. The 48 bytes from offset 8 are replaced by
    // the 24 characters of two bytes each, exactly 48 again, so the fields behind the name keep
    // their places and the entry its length.
    QByteArray old = encodeCatalogueEntry(8, 1, u"x"_s, QTime(0, 7, 33));
    old.replace(8, 48, toGbk(long_));
    QVERIFY(writeBytes(path, readBytes(path) + old));
    const CliOutput listed = cli({u"catalogue"_s});
    QCOMPARE(listed.outLines().first(), u"8\t序列\t"_s + long_);
    QCOMPARE(listed.err, u"warning: 数据号 8 的数据名 "_s + long_ + u" 占满 48 字节，后面没有零字节，通达信读不出这个数据号文件\n"_s);
}

void TestCliUsage::saveRuleInOneStep()
{
    // No stored rule, a source that is not listed: nothing about an old rule, no question.
    const CliOutput saved = cli({u"save-rule"_s, m_csv, u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s,
                                 u"--code"_s, u"0"_s, u"--time"_s, u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s,
                                 u"7"_s});
    QCOMPARE(saved.code, 0);
    // paths come back in the system's notation
    const QString csv = QDir::toNativeSeparators(m_csv);
    // The number 7 given as --data-name has been resolved to its name; show-rule below lists the
    // name, which is what the rule holds. The note in brackets appears because this save also put
    // the file into the source list.
    QCOMPARE(saved.out, u"rule saved for "_s + csv + u": 序列 7 序列七 (added to the source list)\n"_s);
    QCOMPARE(saved.err, QString());
    QCOMPARE(cli({u"list"_s}).outLines(), QStringList{csv});

    // Fields not given keep their stored values.
    const CliOutput noDate = cli({u"save-rule"_s, m_csv, u"--time"_s, u""_s});
    // An option given with empty text clears its field, unlike one left out. Series data needs a
    // date, so this save is refused as a whole, and show-rule below still finds 时间序号=1.
    QCOMPARE(noDate.code, 1);
    QVERIFY2(noDate.err.contains(u"序列数据需要日期，请设置时间序号（或时间起点和时间终点） (--time"_s), qPrintable(noDate.err));
    // The marker is the end of the header row, so the text read starts at the first record. No
    // note about the source list this time, as the first save has listed the file. The line end is
    // typed as backslash escapes and shown the same way by show-rule.
    QCOMPARE(cli({u"save-rule"_s, m_csv, u"--start"_s, u"收盘\\r\\n"_s}).out,
             u"rule saved for "_s + csv + u": 序列 7 序列七\n"_s);
    QCOMPARE(cli({u"show-rule"_s, m_csv}).outLines(),
             (QStringList{u"列表分隔符=\\r\\n"_s, u"数据分隔符=,"_s, u"数据号=序列七"_s, u"代码序号=0"_s, u"时间序号=1"_s,
                          u"字符串序号="_s, u"数值序号=2"_s, u"起点=收盘\\r\\n"_s, u"终点="_s, u"过滤字符="_s,
                          u"时间起点="_s, u"时间终点="_s}));
    // Dates come out in the compact form, 2016-07-22 as 20160722, whatever form the cells have.
    QCOMPARE(cli({u"test"_s, m_csv}).outLines(),
             (QStringList{u"600000|20160722,14.53|"_s, u"000001|20160722,8.5|"_s}));
}

void TestCliUsage::saveRuleRefuses_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("entry"); // empty: the CSV file
    // Complete but for the data name, so that each row below can add the one thing to be refused.
    // The rows that need an option missing or different from the start spell out their own list.
    const QStringList rule = {u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s, u"--code"_s, u"0"_s,
                              u"--time"_s,     u"1"_s,      u"--value"_s,    u"2"_s};
    QTest::newRow("no data name") << rule << u"请选择数据名 (--data-name"_s << QString();
    QTest::newRow("unknown data name") << rule + QStringList{u"--data-name"_s, u"日线"_s}
                                       << u"数据号文件中没有数据名 日线 (--data-name"_s << QString();
    QTest::newRow("series rule, string number")
        << rule + QStringList{u"--data-name"_s, u"字符串五"_s} << u"数据名 字符串五 是字符串数据，请设置字符串序号 (--string)"_s << QString();
    QTest::newRow("string rule, series number")
        << rule + QStringList{u"--string"_s, u"1"_s, u"--data-name"_s, u"序列七"_s}
        << u"数据名 序列七 是序列数据，不取字符串序号 (--string)"_s << QString();
    // The shared rule already has --value 2. The expected message is about the word two, so of an
    // option given twice the later one counts.
    QTest::newRow("index not a number")
        << rule + QStringList{u"--value"_s, u"two"_s, u"--data-name"_s, u"序列七"_s} << u"数值序号只能使用数字: two"_s << QString();
    QTest::newRow("code not a number")
        << QStringList{u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s, u"--code"_s, u"abc"_s, u"--time"_s,
                       u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s, u"序列七"_s}
        << u"代码序号只能使用数字: abc (--code)"_s << QString();
    QTest::newRow("no list separator") << QStringList{u"--data-sep"_s, u","_s, u"--code"_s, u"0"_s}
                                       << u"请设置列表分隔符 (--list-sep)"_s << QString();
    // The rows' arguments follow the command, so this --tdx-folder comes after the valid one in
    // m_base and has to override it.
    QTest::newRow("no TongDaXin folder")
        << QStringList{u"--tdx-folder"_s, u"nowhere"_s} + rule + QStringList{u"--data-name"_s, u"序列七"_s}
        << u"请设置正确的通达信目录: no "_s << QString();
    // Cells counted from 1: the value would be 0 in every record.
    QTest::newRow("index past the sample row")
        << QStringList{u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s, u"--code"_s, u"0"_s, u"--time"_s,
                       u"1"_s, u"--value"_s, u"3"_s, u"--data-name"_s, u"序列七"_s}
        << u"数值序号当前最多设置2 (--value)"_s << QString();
    QTest::newRow("file that does not exist")
        << rule + QStringList{u"--data-name"_s, u"序列七"_s} << u"文件不存在 "_s << u"data/gone.csv"_s;
}

void TestCliUsage::saveRuleRefuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    QFETCH(QString, entry);
    // A row that names its own entry gets a path under the fixture's root where no file was
    // written; the others use the CSV file that init made.
    const QString path = entry.isEmpty() ? m_csv : m_fixture->root() + u'/' + entry;
    const CliOutput result = cli(QStringList{u"save-rule"_s, path} + args);
    QCOMPARE(result.code, 1);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.contains(reason), qPrintable(result.err));
    // Nothing is written: no settings file, no list.
    QVERIFY(!QFileInfo::exists(m_fixture->settings()));
    QVERIFY(!QFileInfo::exists(m_fixture->program() + u"/文件列表.txt"_s));
}

void TestCliUsage::saveRuleAsksOnlyWithAsk()
{
    // A rule that is complete and valid, so the answer to the question alone decides whether it is
    // saved. That no question comes without --ask is seen in saveRuleInOneStep, where the error
    // output has to be empty.
    const QStringList args = {u"save-rule"_s, m_csv,       u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s,
                              u","_s,         u"--code"_s, u"0"_s,          u"--time"_s, u"1"_s,
                              u"--value"_s,   u"2"_s,      u"--data-name"_s, u"序列七"_s, u"--ask"_s};
    const QString no = u"n\n"_s;
    const CliOutput declined = cli(args, &no);
    QCOMPARE(declined.code, 1);
    // The question goes to the error output, which keeps standard output free for results, and it
    // names the file in the system's notation.
    QVERIFY2(declined.err.contains(u"是否将下列文件导入通达信自定义数据\r\n\r\n"_s +
                                   QDir::toNativeSeparators(m_csv)),
             qPrintable(declined.err));
    QVERIFY(!QFileInfo::exists(m_fixture->settings()));
    const QString yes = u"y\n"_s;
    QCOMPARE(cli(args, &yes).code, 0);
    // The section name is the native path in escaped form, and the value is the data name, not its
    // number.
    QCOMPARE(readIni(m_fixture->settings(), escapeSection(QDir::toNativeSeparators(m_csv)), u"数据号"_s), u"序列七"_s);
}

void TestCliUsage::addWebTakesTheRuleOptions()
{
    // The test starts no server for this address, and the save has to succeed all the same. The
    // time placeholder is part of the entry: it must be listed and stored unfilled, so that each
    // run can put in its own date.
    const QString address = u"http://127.0.0.1:9/lhb?d=【时间2】"_s;
    const CliOutput added = cli({u"add-web"_s, u"龙虎榜"_s, address, u"--list-sep"_s, u"</tr>"_s, u"--data-sep"_s,
                                 u"</td>"_s, u"--code"_s, u"0"_s, u"--string"_s, u"1"_s, u"--value"_s, u"2"_s,
                                 u"--filter"_s, u"<(?!/t[dr]>)[^>]*>|\\s+"_s, u"--data-name"_s, u"字符串五"_s});
    QCOMPARE(added.code, 0);
    const QString entry = u"【龙虎榜】"_s + address;
    QCOMPARE(cli({u"list"_s}).outLines(), QStringList{entry});
    // The filter was given with one backslash before the s and is shown with two. A single
    // backslash in this notation starts an escape such as the \r\n of a list separator, so a real
    // one has to be doubled to be told apart.
    QCOMPARE(cli({u"show-rule"_s, entry}).outLines(),
             (QStringList{u"列表分隔符=</tr>"_s, u"数据分隔符=</td>"_s, u"数据号=字符串五"_s, u"代码序号=0"_s,
                          u"时间序号="_s, u"字符串序号=1"_s, u"数值序号=2"_s, u"起点="_s, u"终点="_s,
                          u"过滤字符=<(?!/t[dr]>)[^>]*>|\\\\s+"_s, u"时间起点="_s, u"时间终点="_s}));
    // An entry is the note between 【 and 】 followed by the address. A note holding 】 would end too
    // early and leave part of itself in the address.
    const CliOutput badNote = cli({u"add-web"_s, u"a】b"_s, address});
    QCOMPARE(badNote.code, 1);
    QVERIFY2(badNote.err.contains(u"请输入一个备注,以便管理"_s), qPrintable(badNote.err));
}

void TestCliUsage::foldersAreAbsolute()
{
    // A relative --tdx-folder is stored in its absolute form.
    {
        // Lives only in this block, so that the relative names program and tdx are read from the
        // fixture's root and the later commands run from somewhere else.
        const WorkingFolder folder(m_fixture->root());
        QCOMPARE(runCliWith({u"--app-folder"_s, u"program"_s, u"--tdx-folder"_s, u"tdx"_s, u"save-rule"_s, m_csv,
                             u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s, u"--code"_s, u"0"_s, u"--time"_s,
                             u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s, u"序列七"_s})
                     .code,
                 0);
    }
    QCOMPARE(readIni(m_fixture->settings(), u"通达信目录"_s, u"目录"_s), QDir::toNativeSeparators(m_fixture->tdx()));

    // A relative folder stored by an older settings file is read against the program folder.
    QVERIFY(writeIni(m_fixture->settings(), u"通达信目录"_s, u"目录"_s, u"../tdx"_s));
    // From here ../tdx would lead to another place than from the program folder. No --tdx-folder
    // is passed below, so the two data numbers can be listed only if the stored path was read
    // against the program folder.
    const WorkingFolder elsewhere(QDir::tempPath());
    const CliOutput listed = runCliWith({u"--app-folder"_s, m_fixture->program(), u"catalogue"_s});
    QCOMPARE(listed.outLines(), (QStringList{u"7\t序列\t序列七"_s, u"5\t字符串\t字符串五"_s}));
    QCOMPARE(listed.err, QString());
    // and a save keeps it so, as the folder may move again
    QCOMPARE(runCliWith({u"--app-folder"_s, m_fixture->program(), u"save-rule"_s, m_csv}).code, 0);
    QCOMPARE(readIni(m_fixture->settings(), u"通达信目录"_s, u"目录"_s), u"../tdx"_s);
}

void TestCliUsage::relativeEntriesLieInTheProgramFolder()
{
    // A list written by hand names its files relative to the program folder; the working
    // folder holds other files of the same relative names.
    const QString entry = u"data\\x.csv"_s;
    // Its date and value differ from those in data/x.csv, so the record printed tells which of the
    // two files was read: 20160725 with 3, or 20160722 with 14.53.
    m_fixture->writeText(u"program/data/x.csv"_s, u"600000,2016-07-25,3\r\n"_s);
    m_fixture->writeSourceList({entry, u"data\\gone.csv"_s});
    // Present under the working folder but not under the program folder. If the entry were looked
    // up in the working folder, the warning below would not come.
    m_fixture->writeText(u"data/gone.csv"_s, kCsv);
    m_fixture->writeRule(entry, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\r\n"_s, u","_s);
    const WorkingFolder folder(m_fixture->root());
    const CliOutput listed = cli({u"list"_s});
    QCOMPARE(listed.outLines(), (QStringList{entry, u"data\\gone.csv"_s}));
    QCOMPARE(listed.err, u"文件不存在 data\\gone.csv\n"_s);
    // As listed, or by a path to the same file from the working folder; data/x.csv here is
    // another file, not in the list.
    QCOMPARE(cli({u"test"_s, entry}).outLines(), QStringList{u"600000|20160725,3|"_s});
    QCOMPARE(cli({u"test"_s, u"program/data/x.csv"_s}).outLines(), QStringList{u"600000|20160725,3|"_s});
    // The file exists, so code 2 comes from its not being listed and not from its absence.
    QCOMPARE(cli({u"test"_s, u"data/x.csv"_s}).code, 2);
}

void TestCliUsage::addSourceListsAbsolutePaths()
{
    // The second file is added after x.csv yet is expected above it: new entries go to the front
    // of the list, and one already listed keeps its place.
    const QString other = m_fixture->writeText(u"data/y.csv"_s, kCsv);
    const WorkingFolder folder(m_fixture->root());
    // paths come back in the system's notation
    const QString csv = QDir::toNativeSeparators(m_csv);
    const QString y = QDir::toNativeSeparators(other);
    QCOMPARE(cli({u"add-source"_s, u"data/x.csv"_s}).outLines(), QStringList{csv});
    // Listed already: it stays where it is; a file that is not there adds nothing.
    QCOMPARE(cli({u"add-source"_s, u"data/y.csv"_s, u"./data/x.csv"_s}).outLines(), (QStringList{y, csv}));
    // One missing file among the arguments gives code 1, and the list read afterwards has to be
    // the same two entries in the same order.
    const CliOutput missing = cli({u"add-source"_s, u"data/z.csv"_s, u"data/x.csv"_s});
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.contains(u"文件不存在 "_s + QDir::toNativeSeparators(m_fixture->root() + u"/data/z.csv"_s)),
             qPrintable(missing.err));
    QCOMPARE(cli({u"list"_s}).outLines(), (QStringList{y, csv}));
}

void TestCliUsage::removeSourceKeepsTheRules()
{
    // in the form add-source lists them, so that the one added again is the same entry
    const QString csv = QDir::toNativeSeparators(m_csv);
    const QString kept = QDir::toNativeSeparators(m_fixture->writeText(u"data/y.csv"_s, kCsv));
    const QString gone = QDir::toNativeSeparators(m_fixture->root() + u"/data/gone.csv"_s);
    const QString web = u"【日线】http://127.0.0.1:9/a"_s;
    // The rule under the path with '/', as an earlier save may have written it: on Windows the
    // same file as the listed entry, so still its rule.
    m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\r\n"_s, u","_s);
    m_fixture->writeRule(web, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s);
    // The CSV file is listed twice, first and last, so the three entries named below take four
    // lines out of five and leave only the kept one. The gone file was never written, since
    // removing an entry must not need its file.
    m_fixture->writeSourceList({csv, gone, web, kept, csv});
    const QString listFile = m_fixture->program() + u"/文件列表.txt"_s;
    // The bytes are kept to compare the whole file after the refused command, which would show a
    // partial removal as well as a mere rewriting.
    const QByteArray before = readBytes(listFile);
    const WorkingFolder folder(m_fixture->root());

    // One ENTRY not listed: nothing goes.
    const CliOutput refused = cli({u"remove-source"_s, u"data/x.csv"_s, u"data/z.csv"_s});
    QCOMPARE(refused.code, 2);
    QVERIFY2(refused.err.contains(u"not in the source list: data/z.csv"_s), qPrintable(refused.err));
    QCOMPARE(readBytes(listFile), before);

    // A relative path, a file that has gone and a web entry; a doubled entry goes twice.
    const CliOutput removed = cli({u"remove-source"_s, u"data/x.csv"_s, gone, web});
    QCOMPARE(removed.code, 0);
    QCOMPARE(removed.outLines(), QStringList{kept});
    QCOMPARE(readBytes(listFile), toGbkLines({kept}));
    // The rules stay: listed again, the file has its rule back.
    QCOMPARE(readIni(m_fixture->settings(), escapeSection(m_csv), u"代码序号"_s), u"0"_s);
    QCOMPARE(readIni(m_fixture->settings(), escapeSection(web), u"数据号"_s), u"序列七"_s);
    QCOMPARE(cli({u"add-source"_s, u"data/x.csv"_s}).code, 0);
    QVERIFY2(cli({u"show-rule"_s, u"data/x.csv"_s}).outLines().contains(u"数据号=序列七"_s), "rule lost");
}

void TestCliUsage::importReportsAMissingListedFile()
{
    const QString gone = m_fixture->root() + u"/data/gone.csv"_s;
    // The missing file comes first, so a run that stopped at it would never reach the CSV file.
    m_fixture->writeSourceList({gone, m_csv});
    m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\r\n"_s, u","_s);
    // Both ways to choose sources have to report the missing file and end with code 1. The second
    // run names only that file, so the signal file checked afterwards comes from the --all run:
    // one day for 600000, one record of 8 bytes.
    for (const QStringList& which : {QStringList{u"--all"_s}, QStringList{gone}}) {
        const CliOutput result = cli(QStringList{u"import"_s} + which);
        QCOMPARE(result.code, 1);
        QVERIFY2(result.outLines().contains(u"文件不存在 "_s + gone), qPrintable(result.out));
    }
    // The file that is there was imported all the same.
    QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/1_600000.dat"_s).size(), 8);

    // A TongDaXin folder that is not there is named, instead of a failure per source.
    const QString nowhere = QDir::toNativeSeparators(m_fixture->root() + u"/nowhere"_s);
    const CliOutput noFolder = runCliWith({u"--app-folder"_s, m_fixture->program(), u"--tdx-folder"_s, nowhere,
                                           u"--quiet"_s, u"import"_s, m_csv});
    QCOMPARE(noFolder.code, 1);
    QVERIFY2(noFolder.out.startsWith(u"导入失败 no TongDaXin catalogue "_s + nowhere), qPrintable(noFolder.out));
    // A single line in all: the run ends at the missing folder, before any source is tried or a
    // summary printed.
    QCOMPARE(noFolder.outLines().size(), 1);
}

void TestCliUsage::testWarnsWhyNothingCame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("rule"); // list separator, data separator, code, time, value
    QTest::addColumn<QStringList>("warnings");

    const QByteArray csv = toGbk(kCsv);
    // The four rows are the header, the two records and the empty rest after the last line end.
    // The warning also names the comma that row 1 does hold, so that the user can see which
    // separator to set.
    QTest::newRow("wrong data separator")
        << csv << QStringList{u"\\r\\n"_s, u";"_s, u"0"_s, u"1"_s, u"2"_s}
        << QStringList{u"the data separator \";\" occurs in none of the first 4 rows; row 1 holds ','"_s};
    QTest::newRow("list separator that is no line end")
        << csv << QStringList{u"|"_s, u","_s, u"0"_s, u"1"_s, u"2"_s}
        << QStringList{u"no record: the list separator \"|\" does not occur in the text"_s,
                       u"the text has lines: use --list-sep '\\r\\n' (any line end)"_s};
    // Split at </td>, the value cell is <td><b>14.53</b>. A number cell is cut at its first '<',
    // which here is its first character, so nothing is left and the value becomes 0. Code and date
    // begin with a tag too, but a record still comes, so the cut concerns number cells.
    QTest::newRow("value cell starting with a tag")
        << toGbk(u"<tr><td>600000</td><td>2016-07-22</td><td><b>14.53</b></td></tr>"_s)
        << QStringList{u"</tr>"_s, u"</td>"_s, u"0"_s, u"1"_s, u"2"_s}
        << QStringList{u"every value is 0: cell 2 of row 0 is \"<td><b>14.53</b>\", which cleans to \"\" (a number cell "
                       u"is cut at its first '<')"_s,
                       u"the cells hold markup; a local file is never filtered"_s};
}

void TestCliUsage::testWarnsWhyNothingCame()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, rule);
    QFETCH(QStringList, warnings);
    writeBytes(m_csv, bytes);
    // These rules are accepted, although they yield nothing useful for the file. It is the test
    // command that has to say why.
    QCOMPARE(cli({u"save-rule"_s, m_csv, u"--list-sep"_s, rule[0], u"--data-sep"_s, rule[1], u"--code"_s, rule[2],
                  u"--time"_s, rule[3], u"--value"_s, rule[4], u"--data-name"_s, u"序列七"_s})
                 .code,
             0);
    const CliOutput result = cli({u"test"_s, m_csv});
    for (const QString& warning : warnings)
        QVERIFY2(result.err.contains(warning), qPrintable(result.err));
    // nothing came, or only zeros the cells do not hold
    QCOMPARE(result.code, 1);
}

void TestCliUsage::previewShowsCellsAndChecks()
{
    m_fixture->writeSourceList({m_csv});
    // Index 5 lies past the three cells of a row. writeRule puts it straight into the settings, as
    // save-rule would refuse it.
    m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"5"_s, u"\r\n"_s, u","_s);
    const CliOutput tooFar = cli({u"preview"_s, m_csv});
    // The rule fails its check, yet the rows and the two separators are still shown, because the
    // user needs them to find the right index.
    QCOMPARE(tooFar.code, 1);
    const QStringList lines = tooFar.outLines();
    QVERIFY2(lines.contains(u"row 0: [0]代码 [1]日期 [2]收盘"_s), qPrintable(tooFar.out));
    QVERIFY2(lines.contains(u"row 1: [0]600000 [1]2016-07-22 [2]14.53"_s), qPrintable(tooFar.out));
    QVERIFY(lines.contains(u"列表分隔符设置成功"_s));
    QVERIFY(lines.contains(u"数据分隔符设置成功"_s));
    QVERIFY2(lines.contains(u"  数值序号当前最多设置2"_s), qPrintable(tooFar.out));

    m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"2"_s, u"\r\n"_s, u","_s);
    const CliOutput fine = cli({u"preview"_s, m_csv});
    QCOMPARE(fine.code, 0);
    // The sample is row 1, since row 0 may be a header. It shows values as they would be imported:
    // the date is already compact, while the row listing has it as 2016-07-22.
    QVERIFY2(fine.out.contains(u"sample, row 1:\n  代码序号 0: 600000\n  时间序号 1: 20160722\n  数值序号 2: 14.53\n"_s),
             qPrintable(fine.out));
}

void TestCliUsage::webTableWithNames()
{
    // An indented table whose code cells hold names: the cleaned cells keep the indentation and
    // a number cell is cut at its first tag, until the markup filter takes tags and blanks away.
    // A name is found whatever its blanks.
    m_fixture->writeText(u"program/stock.dat"_s, u"[名称]\r\n浦发银行=600000\r\n"_s);
    HttpTestServer server;
    const QByteArray page = toGbk(u"<table>\r\n  <tr>\r\n    <td>浦发银行</td>\r\n    <td>机构买入</td>\r\n"
                                  u"    <td><span>1,234.5</span></td>\r\n  </tr>\r\n</table>\r\n"_s);
    const QDateTime now = QDateTime::currentDateTime();
    // The page is served for today and tomorrow, so a run that passes midnight still gets it when
    // the program fills in the later date.
    for (const QDateTime& day : {now, now.addDays(1)})
        server.addPage(u"/lhb?d="_s + normalizeTime(day, TimeForm::Compact), page);
    const QString entry = u"【龙虎榜】"_s + server.url(u"/lhb?d=【时间2】"_s);
    const QStringList rule = {u"--list-sep"_s, u"</tr>"_s, u"--data-sep"_s, u"</td>"_s, u"--code"_s, u"0"_s,
                              u"--string"_s, u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s, u"字符串五"_s};
    QCOMPARE(cli(QStringList{u"save-rule"_s, entry} + rule).code, 0);

    const CliOutput untouched = cli({u"test"_s, entry});
    // The indentation is kept in the string cell, and the value is 0.000 because the number cell
    // is cut at its first tag. The name was still found in stock.dat and gave 600000, and 5 is the
    // data number of 字符串五.
    QCOMPARE(untouched.outLines(), QStringList{u"1|600000|5|    机构买入|0.000"_s});
    QVERIFY2(untouched.err.contains(u"warning: every value is 0: "_s), qPrintable(untouched.err));
    QVERIFY2(untouched.err.contains(u"--filter '<(?!/t[dr]>)[^>]*>|\\s+'"_s), qPrintable(untouched.err));

    // The pattern removes blanks and every tag except </td> and </tr>, which must stay because the
    // rule splits at them. The value cell goes from an indented <td><span>1,234.5</span> to
    // 1,234.5, and is read as 1234.500 without its thousands comma.
    QCOMPARE(cli({u"save-rule"_s, entry, u"--filter"_s, u"<(?!/t[dr]>)[^>]*>|\\s+"_s}).code, 0);
    const CliOutput filtered = cli({u"test"_s, entry});
    QCOMPARE(filtered.code, 0);
    QCOMPARE(filtered.outLines(), QStringList{u"1|600000|5|机构买入|1234.500"_s});

    const qsizetype fetched = server.targets().size();
    const CliOutput preview = cli({u"preview"_s, entry});
    // A preview fetches the page exactly once, although it shows the rows and checks the rule on
    // them.
    QCOMPARE(server.targets().size(), fetched + 1);
    QVERIFY2(preview.out.startsWith(u"address: "_s + server.url(u"/lhb?d="_s)), qPrintable(preview.out));
    // The row ends with </td> before </tr>, so splitting gives a fourth cell, which is empty and
    // is shown as [3].
    QVERIFY2(preview.outLines().contains(u"row 0: [0]浦发银行 [1]机构买入 [2]1,234.5 [3]"_s), qPrintable(preview.out));
}

void TestCliUsage::rowsEndAtAnyLineEnd_data()
{
    QTest::addColumn<bool>("web");
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QString>("listSep");
    // What most tools, Linux editors and web servers write, and the old Mac's CR.
    QTest::newRow("LF file") << false << QByteArray("\n") << u"\\r\\n"_s;
    QTest::newRow("LF file, --list-sep '\\n'") << false << QByteArray("\n") << u"\\n"_s;
    QTest::newRow("CR file") << false << QByteArray("\r") << u"\\r\\n"_s;
    QTest::newRow("LF page") << true << QByteArray("\n") << u"\\r\\n"_s;
}

void TestCliUsage::rowsEndAtAnyLineEnd()
{
    QFETCH(bool, web);
    QFETCH(QByteArray, lineEnd);
    QFETCH(QString, listSep);
    // Only the line ends change. In GBK no second byte of a character is CR or LF, so replacing on
    // the encoded bytes cannot damage the Chinese header.
    const QByteArray bytes = toGbk(kCsv).replace("\r\n", lineEnd);
    HttpTestServer server;
    server.addPage(u"/daily.csv"_s, bytes, 200, "text/csv");
    QString entry = m_csv;
    if (web)
        entry = u"【日线】"_s + server.url(u"/daily.csv"_s);
    else
        writeBytes(m_csv, bytes);
    QCOMPARE(cli({u"save-rule"_s, entry, u"--list-sep"_s, listSep, u"--data-sep"_s, u","_s, u"--code"_s, u"0"_s,
                  u"--time"_s, u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s, u"序列七"_s})
                 .code,
             0);
    // Stored as CR LF, the one form every text is read in.
    QVERIFY(cli({u"show-rule"_s, entry}).outLines().contains(u"列表分隔符=\\r\\n"_s));

    const CliOutput preview = cli({u"preview"_s, entry});
    QVERIFY2(preview.outLines().contains(u"列表分隔符设置成功"_s), qPrintable(preview.out));
    QVERIFY2(preview.outLines().contains(u"数据分隔符设置成功"_s), qPrintable(preview.out));
    QVERIFY2(preview.outLines().contains(u"row 1: [0]600000 [1]2016-07-22 [2]14.53"_s), qPrintable(preview.out));

    const CliOutput imported = cli({u"--quiet"_s, u"import"_s, entry});
    QCOMPARE(imported.code, 0);
    // The summary has to be the same for every line end: two records added and the header dropped.
    // A dropped header is no error, so the run ends with 0. With rows left unsplit, no record
    // would come.
    QVERIFY2(imported.out.contains(u": 2 added, 0 replaced, 0 unchanged, 0 rejected, 1 dropped for an unknown code\n"_s),
             qPrintable(imported.out));
    QCOMPARE(readBytes(m_fixture->signalsDir() + u"/signals_user_7/0_000001.dat"_s).size(), 8);
}

void TestCliUsage::codesAsSourcesGiveThem()
{
    // The header and six codes: a market prefix in upper and in lower case, two kinds of suffix, a
    // seven-digit code with a market digit in front, and a date where a code should be.
    writeBytes(m_csv, toGbk(u"代码,日期,收盘\r\nSH600000,2016-07-22,1\r\nsz000001,2016-07-22,2\r\n600004.SH,2016-07-22,3\r\n"
                            u"000002.XSHE,2016-07-22,4\r\n1000005,2016-07-22,5\r\n2024-01-02,2016-07-22,6\r\n"_s));
    QCOMPARE(cli({u"save-rule"_s, m_csv, u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s, u"--code"_s, u"0"_s,
                  u"--time"_s, u"1"_s, u"--value"_s, u"2"_s, u"--data-name"_s, u"序列七"_s})
                 .code,
             0);
    const CliOutput imported = cli({u"--quiet"_s, u"import"_s, m_csv});
    // A date in the code column is refused by name, never the stock 002024.
    QCOMPARE(imported.code, 1);
    const QString csv = QDir::toNativeSeparators(m_csv);
    // The seven rows are all accounted for: 5 added, the date rejected and the header dropped. The
    // rejection is what gives the run code 1, as a dropped header alone does not.
    QCOMPARE(imported.outLines().mid(0, 2),
             (QStringList{u"数据错误 代码为日期 2024-01-02 "_s + csv,
                          u"summary "_s + csv + u": 5 added, 0 replaced, 0 unchanged, 1 rejected, 1 dropped for an unknown code"_s}));
    const QDir folder(m_fixture->signalsDir() + u"/signals_user_7"_s);
    // Each file name is a market digit and the six-digit code. 1000005 ends up as 0_000005, so its
    // first digit is removed and not used as the market digit. Exactly these five files may exist,
    // none for the date.
    QCOMPARE(folder.entryList(QDir::Files, QDir::Name),
             (QStringList{u"0_000001.dat"_s, u"0_000002.dat"_s, u"0_000005.dat"_s, u"1_600000.dat"_s, u"1_600004.dat"_s}));
}

void TestCliUsage::storedRulesWritingNonsenseAreRefused()
{
    // Stored before the check, or by hand: a value cell past row 1's three, which would write 0
    // over every stored value.
    m_fixture->writeSourceList({m_csv});
    m_fixture->writeRule(m_csv, u"序列七"_s, u"0"_s, u"1"_s, QString(), u"5"_s, u"\r\n"_s, u","_s);
    const CliOutput tested = cli({u"test"_s, m_csv});
    QCOMPARE(tested.code, 1);
    QVERIFY(tested.out.isEmpty());
    QVERIFY2(tested.err.contains(u"数值序号当前最多设置2\n"_s), qPrintable(tested.err));

    // the entry as listed
    const CliOutput imported = cli({u"import"_s, m_csv, u"--dry-run"_s});
    QCOMPARE(imported.code, 1);
    QVERIFY2(imported.outLines().contains(u"导入失败 "_s + m_csv), qPrintable(imported.out));
    // A dry run is refused as well and must not announce any record it would write.
    QVERIFY2(!imported.out.contains(u"would "_s), qPrintable(imported.out));
    QVERIFY2(imported.err.contains(u"数值序号当前最多设置2\n"_s), qPrintable(imported.err));

    // A listed file that is gone has no rule to test.
    QVERIFY(QFile::remove(m_csv));
    // The entry is still listed, so this is a failure with code 1 and not the code 2 of an unknown
    // entry. The missing file is reported in place of the complaint about the index.
    const CliOutput gone = cli({u"test"_s, m_csv});
    QCOMPARE(gone.code, 1);
    QVERIFY2(gone.err.contains(u"文件不存在 "_s + m_csv), qPrintable(gone.err));
}

void TestCliUsage::missingMarkersAndZerosAreSaid()
{
    const QString csv = QDir::toNativeSeparators(m_csv);
    // Leaves out --value, which each save below adds together with its own --start. The second
    // save gives both as empty text, which clears what the first one stored.
    const QStringList rule = {u"save-rule"_s, m_csv, u"--list-sep"_s, u"\\r\\n"_s, u"--data-sep"_s, u","_s,
                              u"--code"_s, u"0"_s, u"--time"_s, u"1"_s, u"--data-name"_s, u"序列七"_s};
    const QString marker = u"warning: the start marker \"行情\\r\\n\" does not occur in the text, so nothing is cut there (--start)"_s;
    const CliOutput saved = cli(rule + QStringList{u"--value"_s, u"2"_s, u"--start"_s, u"行情\\r\\n"_s});
    QCOMPARE(saved.code, 0);
    // A marker that does not occur leaves the text uncut, so the save goes through with a warning.
    // The same wording is expected from test, preview and import.
    QVERIFY2(saved.err.contains(marker), qPrintable(saved.err));
    for (const QString& command : {u"test"_s, u"preview"_s})
        QVERIFY2(cli({command, m_csv}).err.contains(marker), qPrintable(command));
    // The records are sound, the rule is not as meant: said, and counted.
    const CliOutput imported = cli({u"--quiet"_s, u"import"_s, m_csv});
    QCOMPARE(imported.code, 0);
    // With --quiet the import still prints the warning, on standard output and ahead of the
    // summary that counts it. A warning alone leaves the exit code at 0.
    QCOMPARE(imported.outLines().mid(0, 2),
             (QStringList{marker, u"summary "_s + csv +
                                      u": 2 added, 0 replaced, 0 unchanged, 0 rejected, 1 dropped for an unknown code, 1 warning"_s}));

    // Series data without a value cell writes 0 for every day: a run that did so failed.
    QCOMPARE(cli(rule + QStringList{u"--value"_s, u""_s, u"--start"_s, u""_s}).code, 0);
    const CliOutput zeros = cli({u"--quiet"_s, u"import"_s, m_csv});
    QCOMPARE(zeros.code, 1);
    QVERIFY2(zeros.outLines().contains(u"warning: every value is 0: no 数值序号 is set (--value N)"_s), qPrintable(zeros.out));
    // The same two records would be written, but with nothing to fill their values, so the summary
    // itself calls the run failed, in line with its code 1.
    QVERIFY2(zeros.out.contains(u", 2 warnings; failed\n"_s), qPrintable(zeros.out));
}

// Supplies main with a QCoreApplication, so the tests need no display. The moc file has to be
// included after it, since the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cliusage.moc"
