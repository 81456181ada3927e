/*
 * Covers how import rules and the list of their sources are named, written and read back. A rule
 * can live in a section of the settings file, found by its source, or in a rule file of its own in
 * the plug folder; the source list is a third, plain text file. Tests save through the functions
 * under test, then load again or compare the decoded bytes, which fixes both the round trip and
 * the layout on disk. The remaining tests check path building, entry splitting and rule names
 * without touching stored data.
 */
#include "Oracles.h"
#include "app/Files.h"
#include "app/Gbk.h"
#include "rules/ImportRule.h"
#include "app/Ini.h"
#include "app/PathCase.h"
#include "rules/RuleFile.h"
#include "rules/RuleStore.h"
#include "rules/SourceList.h"

#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace korvesta;
using namespace Qt::StringLiterals;

namespace {

// The values are picked to be awkward to store: a line break and a double quote as separators,
// square brackets and quotes in the markers and the filter, and a lone blank as time end.
// fixedTime is left unset, so tests that need it set it themselves.
ImportRule sampleRule(const QString& source)
{
    ImportRule rule;
    rule.source = source;
    rule.listSeparator = u"\r\n"_s;
    rule.dataSeparator = u"\""_s;
    rule.dataName = u"龙虎榜(深)"_s;
    rule.codeIndex = u"1"_s;
    rule.timeIndex = u"0"_s;
    rule.stringIndex = u"3"_s;
    rule.valueIndex = u"2"_s;
    rule.contentStart = u"<table id=\"t[1]\">"_s;
    rule.contentEnd = u"</table>"_s;
    rule.filterPattern = u"<[^>]+>"_s;
    rule.timeStart = u"日期："_s;
    rule.timeEnd = u" "_s;
    return rule;
}

// Also serves as the expected result for a source that has no section in the settings file.
ImportRule emptyRule(const QString& source)
{
    ImportRule rule;
    rule.source = source;
    return rule;
}

} // namespace

class TestRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    // The slash at the end matters: the path functions give the folder text with the file name
    // straight after it, as appFolderPaths shows.
    QString appFolder() const { return m_tmp->path() + u'/'; }

private slots:
    // Assigning the new folder deletes the one before, so every data row starts without a settings
    // file, source list or plug folder.
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
    }

    void appFolderPaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"/opt/k"_s << u"/opt/k/"_s;
        QTest::newRow("trailing") << u"/opt/k/"_s << u"/opt/k/"_s;
        // Two separators at the end shrink to one, and the backslashes turn into slashes.
        QTest::newRow("backslashes") << u"C:\\k\\\\"_s << u"C:/k/"_s;
        QTest::newRow("drive root") << u"C:\\"_s << u"C:/"_s;
        // The root is its own trailing slash: it must neither be doubled nor cut to nothing.
        QTest::newRow("root") << u"/"_s << u"/"_s;
    }
    void appFolderPaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        const QString app = makeAppFolder(folder);
        QCOMPARE(app, expected);
        QCOMPARE(settingsFilePath(app), expected + u"Korvesta_setup.ini"_s);
        QCOMPARE(stockListPath(app), expected + u"stock.dat"_s);
        QCOMPARE(sourceListPath(app), expected + u"文件列表.txt"_s);
    }

    void sourceEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("web");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("address");
        // The note ends at the first 】, so the later brackets, even the unpaired one, stay in the
        // address.
        QTest::newRow("web") << u"【日线】http://a/【时间1】】"_s << true << u"日线"_s
                             << u"http://a/【时间1】】"_s;
        QTest::newRow("empty note") << u"【】http://a/"_s << true << QString() << u"http://a/"_s;
        // The opening bracket alone makes an entry a web entry. Without a closing one there is
        // neither note nor address to take from it.
        QTest::newRow("no closing") << u"【日线http://a/"_s << true << QString() << QString();
        QTest::newRow("local") << u"C:\\数据\\a.txt"_s << false << QString() << QString();
    }
    void sourceEntry()
    {
        QFETCH(QString, entry);
        QFETCH(bool, web);
        QFETCH(QString, note);
        QFETCH(QString, address);
        QCOMPARE(SourceEntry::isWeb(entry), web);
        QCOMPARE(SourceEntry::note(entry), note);
        QCOMPARE(SourceEntry::address(entry), address);
        // Putting the parts together must give the entry back exactly. The local and the unclosed
        // row return both parts empty, so there is nothing to rebuild them from.
        if (SourceEntry::hasNote(entry))
            QCOMPARE(SourceEntry::make(note, address), entry);
    }

    void loadSourceList_data()
    {
        // What follows the last entry; lineEnd is what separates the entries before it.
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<QByteArray>("mark");
        QTest::newRow("as written") << u"\r\n\r\n"_s << u"\r\n"_s << QByteArray();
        QTest::newRow("no final line end") << QString() << u"\r\n"_s << QByteArray();
        QTest::newRow("LF line ends") << u"\n"_s << u"\n"_s << QByteArray();
        // The bytes behind the mark are still GBK, so the reader must drop the mark without
        // switching to UTF-8.
        QTest::newRow("UTF-8 mark") << u"\r\n"_s << u"\r\n"_s << QByteArray("\xEF\xBB\xBF");
    }
    void loadSourceList()
    {
        QFETCH(QString, ending);
        QFETCH(QString, lineEnd);
        QFETCH(QByteArray, mark);
        const QString local = m_tmp->filePath(u"数据 a.txt"_s);
        // The file has to exist, because local entries that name no file are hidden.
        QVERIFY(test::writeBytes(local, "x"));
        QString typed = local;
        typed.replace(u'/', u'\\'); // as a Windows user gives it
        const QString web = u"【日线】http://a/?d=【时间1】"_s;
        const QString gone = m_tmp->filePath(u"gone.txt"_s);
        // Mixes the kinds of line a list can hold: a web entry, blank lines, a missing file, a
        // file typed with backslashes, a folder, and the same file again with slashes.
        const QString text = web + lineEnd + lineEnd + gone + lineEnd + typed + lineEnd + m_tmp->path() +
                             lineEnd + lineEnd + local + ending;
        QVERIFY(test::writeBytes(sourceListPath(appFolder()), mark + toGbk(text)));
        QStringList hidden;
        // Web entries are shown without looking at the disk. The two spellings of the one file
        // both stay, each as typed. The missing file and the folder go to hidden in list order,
        // and blank lines turn up in neither list.
        QCOMPARE(shownEntries(appFolder(), readSourceListFile(appFolder()).value(), &hidden), (QStringList{web, typed, local}));
        QCOMPARE(hidden, (QStringList{gone, m_tmp->path()}));
    }

    // A list that was never saved reads as success with no entries, not as an error.
    void loadMissingSourceList() { QCOMPARE(*readSourceListFile(appFolder()), QStringList()); }

    void saveSourceList()
    {
        const QStringList entries{u"【日线】http://a/"_s, u"C:\\数据\\a.txt"_s};
        // The namespace is needed because the slot has the same name and would hide the free
        // function inside the class.
        QVERIFY(korvesta::saveSourceList(appFolder(), entries));
        // Each entry ends in CR LF and one more CR LF closes the file. With no entries only the
        // closing one remains, so the file saved from an empty list holds two bytes rather than
        // none.
        QCOMPARE(test::readBytes(sourceListPath(appFolder())),
                 toGbk(u"【日线】http://a/\r\nC:\\数据\\a.txt\r\n\r\n"));
        QVERIFY(korvesta::saveSourceList(appFolder(), {}));
        QCOMPARE(test::readBytes(sourceListPath(appFolder())), QByteArray("\r\n"));
        // Saving does not create the folder, so a path below one that does not exist must come
        // back as a failure with a message.
        const Status failed = korvesta::saveSourceList(appFolder() + u"missing/"_s, entries);
        QVERIFY(!failed);
        QVERIFY2(failed.error().startsWith(u"写入失败 "_s), qPrintable(failed.error()));
    }

    void ruleStoreRoundTrip_data()
    {
        QTest::addColumn<ImportRule>("rule");
        QTest::newRow("local path with parentheses") << sampleRule(u"C:\\数据\\a(1).txt"_s);
        // The source becomes the section name, so brackets inside the note would end the section
        // header early if they were written as they are.
        QTest::newRow("web note with brackets") << sampleRule(u"【龙虎榜[深]】http://x/?d=【时间1】"_s);

        ImportRule blanks = sampleRule(u"【b】http://b/"_s);
        // A reader that trims blanks or strips a pair of quotes, as ini readers commonly do, would
        // change these four values.
        blanks.listSeparator = u"  "_s;
        blanks.dataSeparator = u"\t"_s;
        blanks.contentStart = u"'a'"_s;
        blanks.contentEnd = u"\"q\""_s;
        QTest::newRow("blanks and quotes") << blanks;

        ImportRule long_ = sampleRule(u"【长】http://c/"_s);
        // Long enough to be cut by a reader with a small fixed buffer, while the time start would
        // spill over three lines if its line breaks were not escaped.
        long_.filterPattern = QString(2000, u'x');
        long_.timeStart = u"a\r\nb\r\nc"_s;
        QTest::newRow("2,000 characters and line breaks") << long_;

        QTest::newRow("empty fields") << emptyRule(u"【空】http://d/"_s);
    }
    void ruleStoreRoundTrip()
    {
        QFETCH(ImportRule, rule);
        const QString settings = settingsFilePath(appFolder());
        const ImportRule other = sampleRule(u"【other】http://o/"_s);
        // Another rule goes into the same file first, so the test also shows that saving the
        // second leaves the first intact.
        QVERIFY(saveRuleToSettings(settings, u"D:\\new tdx"_s, other));
        QVERIFY(saveRuleToSettings(settings, u"D:\\tdx"_s, rule));
        QCOMPARE(*loadRuleFromSettings(settings, rule.source), rule);
        QCOMPARE(*loadRuleFromSettings(settings, other.source), other);
        // Both saves wrote the folder, and the later one holds.
        QCOMPARE(readIni(settings, u"通达信目录"_s, u"目录"_s), u"D:\\tdx"_s);
    }

    // A rule is its entry's alone: web addresses that differ in letter case are two sources, and
    // local paths are one file where the system ignores case, and on Windows whatever the slashes
    // (a rule saved under a path typed with '/', the list holding it with backslashes).
    void rulesOfEntriesThatDifferInCase_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("shared");
        QTest::newRow("web addresses") << u"【行情】http://q.example/List"_s << u"【行情】http://q.example/list"_s << false;
        QTest::newRow("notes") << u"【ab】http://q.example/"_s << u"【AB】http://q.example/"_s << false;
        // The expectation comes from the running system: where letter case counts, these are two
        // files and two rules.
        QTest::newRow("local paths") << u"C:\\Data\\a.csv"_s << u"c:\\data\\A.CSV"_s << localPathsIgnoreCase();
        QTest::newRow("slashes of local paths")
            << u"C:/Data/a.csv"_s << u"C:\\Data\\a.csv"_s << localPathsTakeEitherSlash();
    }
    void rulesOfEntriesThatDifferInCase()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, shared);
        const QString settings = settingsFilePath(appFolder());
        ImportRule series = sampleRule(first);
        series.dataName = u"收盘"_s;
        ImportRule strings = sampleRule(second);
        strings.dataName = u"龙虎榜"_s;
        QVERIFY(saveRuleToSettings(settings, u"D:\\tdx"_s, series));
        QVERIFY(saveRuleToSettings(settings, u"D:\\tdx"_s, strings));
        // When the two spellings mean one source, the second save replaces the first rule, so both
        // lookups give 龙虎榜. Otherwise each lookup finds its own data name.
        QCOMPARE(loadRuleFromSettings(settings, second)->dataName, u"龙虎榜"_s);
        QCOMPARE(loadRuleFromSettings(settings, first)->dataName, shared ? u"龙虎榜"_s : u"收盘"_s);
        // the file holds one section for each rule, under its entry as first written
        const QString text = fromGbk(test::readBytes(settings));
        // Each saved rule writes this key once, so counting it counts the sections.
        QCOMPARE(text.count(u"数据号="_s), shared ? 1 : 2);
        QVERIFY(text.contains(u'[' + escapeSection(first) + u']'));
    }

    void ruleStoreFileLayout()
    {
        const QString settings = settingsFilePath(appFolder());
        QVERIFY(saveRuleToSettings(settings, u"D:\\tdx"_s, sampleRule(u"C:\\数据\\a(1).txt"_s)));
        // Shows the escapes at work on sampleRule's values: the CR LF separator becomes {n}, a
        // double quote {“}, square brackets {ぁ} and {ぃ}, and the parentheses in the section name
        // {（} and {）}. The parentheses in the data name stay as they are, and the lone blank is
        // kept by putting it in quotes.
        const QString expected =
            u"[通达信目录]\r\n目录=D:\\tdx\r\n"
            u"[C:\\数据\\a{（}1{）}.txt]\r\n"
            u"列表分隔符={n}\r\n数据分隔符={“}\r\n数据号=龙虎榜(深)\r\n"
            u"代码序号=1\r\n时间序号=0\r\n字符串序号=3\r\n数值序号=2\r\n"
            u"起点=<table id={“}t{ぁ}1{ぃ}{“}>\r\n终点=</table>\r\n过滤字符=<{ぁ}^>{ぃ}+>\r\n"
            u"时间起点=日期：\r\n时间终点=\" \"\r\n"_s;
        QCOMPARE(fromGbk(test::readBytes(settings)), expected);

        // saving again rewrites the values in their lines
        ImportRule changed = sampleRule(u"C:\\数据\\a(1).txt"_s);
        changed.codeIndex = u"4"_s;
        QVERIFY(saveRuleToSettings(settings, u"D:\\tdx"_s, changed));
        QString again = expected;
        again.replace(u"代码序号=1"_s, u"代码序号=4"_s);
        QCOMPARE(fromGbk(test::readBytes(settings)), again);
    }

    void loadMissingRule()
    {
        // The settings file exists and holds a rule key, but in another section. The 1 must not
        // leak into the rule of a source that was never saved.
        QVERIFY(writeIni(settingsFilePath(appFolder()), u"x"_s, u"代码序号"_s, u"1"_s));
        const ImportRule rule = loadRuleFromSettings(settingsFilePath(appFolder()), u"C:\\new.txt"_s).value();
        QCOMPARE(rule, emptyRule(u"C:\\new.txt"_s));
    }

    void ruleFileRoundTrip()
    {
        ImportRule rule = sampleRule(u"【日线】http://a/?d=【时间1】"_s);
        rule.fixedTime = u"2016-07-05"_s;
        rule.dataName.clear(); // not part of the file
        const QString path = ruleFilePath(appFolder(), u"日线"_s);
        QCOMPARE(path, appFolder() + u"plug/日线.qel"_s);
        // A new app folder has no plug folder yet, so it is made before the rule file is written
        // into it.
        QVERIFY(makeFolders(plugFolder(appFolder())));
        QVERIFY(writeTextFile(path, ruleFileText(rule)));
        // Fourteen line ends mean that no value broke its line. sampleRule's list separator is
        // itself a CR LF and would raise the count if it were written unescaped.
        QCOMPARE(fromGbk(test::readBytes(path)).count(u"\r\n"_s), 14);

        const auto content = parseRuleFile(readTextFile(path));
        QVERIFY(content);
        QCOMPARE(content->lineCount, 14);
        QVERIFY(content->hasFields);
        QVERIFY(content->hasFilter);
        QCOMPARE(content->rule, rule);
        QCOMPARE(content->note, u"日线"_s);
        QCOMPARE(content->address, u"http://a/?d=【时间1】"_s);
    }

    // Shorter rule files are still read, and what is taken from them depends on the line count.
    // Ten lines give only note and address, eleven add the fields, twelve add the fixed time and
    // set hasFilter, and only thirteen bring the filter pattern itself.
    void ruleFileLineCounts_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("fields");
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QString>("fixedTime");
        QTest::newRow("10") << 10 << false << false << QString();
        QTest::newRow("11") << 11 << true << false << QString();
        QTest::newRow("12") << 12 << true << true << u"09:30"_s;
        QTest::newRow("13") << 13 << true << true << u"09:30"_s;
    }
    void ruleFileLineCounts()
    {
        QFETCH(int, lines);
        QFETCH(bool, fields);
        QFETCH(bool, filter);
        QFETCH(QString, fixedTime);
        ImportRule rule = sampleRule(u"【n】http://a/"_s);
        // Set to a real value so that the row with 11 lines can show it is not read there.
        rule.fixedTime = u"09:30"_s;
        // The text ends in CR LF, so the split leaves an empty last item. The rows take at most 13
        // items and never reach it.
        const QStringList all = ruleFileText(rule).split(u"\r\n"_s);
        // Joining puts line ends only between the lines, so the last one is added back.
        const QString text = all.first(lines).join(u"\r\n"_s) + u"\r\n"_s;

        const auto content = parseRuleFile(text);
        QVERIFY(content);
        QCOMPARE(content->lineCount, lines);
        QCOMPARE(content->hasFields, fields);
        QCOMPARE(content->hasFilter, filter);
        QCOMPARE(content->note, u"n"_s);
        QCOMPARE(content->address, u"http://a/"_s);
        if (fields) {
            QCOMPARE(content->rule.listSeparator, u"\r\n"_s);
            QCOMPARE(content->rule.timeEnd, u" "_s);
            QCOMPARE(content->rule.fixedTime, fixedTime);
            // With 12 lines hasFilter is already true while the pattern is still empty.
            QCOMPARE(content->rule.filterPattern, lines >= 13 ? rule.filterPattern : QString());
        }
    }

    void ruleFileIgnored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        // The limit is on the first line: 【】a has three characters and is ignored, 【】ab has four
        // and is read.
        QTest::newRow("three characters") << u"【】a\r\nx\r\n"_s << false;
        QTest::newRow("four characters") << u"【】ab\r\nx\r\n"_s << true;
        // The first line is long enough here. The text is ignored because lines are told apart by
        // CR LF alone.
        QTest::newRow("no CR LF") << u"【日线】http://a/\nx\n"_s << false;
        QTest::newRow("empty") << QString() << false;
    }
    void ruleFileIgnored()
    {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QCOMPARE(parseRuleFile(text).has_value(), read);
    }

    // A note becomes the name of a file in the plug folder, so it must not contain path separators
    // or anything Windows refuses in a name. The same answers are expected on every system.
    void safeRuleName_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("safe");
        QTest::newRow("Chinese") << u"日线"_s << true;
        QTest::newRow("brackets and dots") << u"龙虎榜[深].v2"_s << true;
        QTest::newRow("empty gives .qel") << QString() << true;
        QTest::newRow("dot") << u"."_s << false;
        QTest::newRow("dot dot") << u".."_s << false;
        QTest::newRow("slash") << u"a/b"_s << false;
        QTest::newRow("backslash") << u"..\\x"_s << false;
        QTest::newRow("colon") << u"C:x"_s << false;
        QTest::newRow("star") << u"a*"_s << false;
        QTest::newRow("question mark") << u"a?"_s << false;
        QTest::newRow("double quote") << u"\"a\""_s << false;
        QTest::newRow("less") << u"<a"_s << false;
        QTest::newRow("greater") << u"a>"_s << false;
        QTest::newRow("bar") << u"a|b"_s << false;
        QTest::newRow("tab") << u"a\tb"_s << false;
        QTest::newRow("line break") << u"a\r\nb"_s << false;
        // names Windows keeps for devices, in any letter case and with any extension
        QTest::newRow("CON") << u"CON"_s << false;
        QTest::newRow("nul with extension") << u"nul.txt"_s << false;
        // The device name is what stands before the first dot, without its trailing blank, so "Aux
        // .v1" still counts as AUX.
        QTest::newRow("Aux and blank") << u"Aux .v1"_s << false;
        QTest::newRow("PRN") << u"PRN"_s << false;
        QTest::newRow("COM1") << u"COM1"_s << false;
        QTest::newRow("lpt9 with extension") << u"lpt9.日线"_s << false;
        // Only one digit from 1 to 9 after COM makes a device here, so COM0 and COM10 both pass.
        QTest::newRow("COM0 is a name") << u"COM0"_s << true;
        QTest::newRow("COM10 is a name") << u"COM10"_s << true;
        QTest::newRow("CONSOLE is a name") << u"CONSOLE"_s << true;
        QTest::newRow("device word inside") << u"日线CON"_s << true;
        // The note is judged before .qel is added, so an ending dot or blank is refused although
        // the file name would not end in it.
        QTest::newRow("trailing dot") << u"日线."_s << false;
        QTest::newRow("trailing blank") << u"日线 "_s << false;
    }
    void safeRuleName()
    {
        QFETCH(QString, note);
        QFETCH(bool, safe);
        QCOMPARE(isSafeRuleName(note), safe);
    }

    void emptyNoteFileName() { QCOMPARE(ruleFilePath(u"/app/"_s, QString()), u"/app/plug/.qel"_s); }
};

QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
