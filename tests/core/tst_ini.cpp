/*
 * Pins down how INI text in GBK is read, escaped and rewritten, down to the exact bytes. Most
 * tests put bytes into one scratch setup.ini and read them with readIni, or write with writeIni
 * and compare the file; the others work on an IniDocument in memory. Escaping is a separate step:
 * a caller applies escapeValue before writing and unescapeValue after reading, while readIni hands
 * back the codes as stored. The scratch file is removed after each test row, so no row depends on
 * another.
 */
#include "Oracles.h"
#include "app/Gbk.h"
#include "app/Ini.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

class TestIni : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name = u"setup.ini"_s) const { return m_dir.filePath(name); }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Runs after each data row. The result of remove is ignored because some tests never create
    // the file; other names in m_dir stay until the folder itself goes.
    void cleanup() { QFile::remove(path()); }

    // Both forms code square brackets, double quotes and line breaks, but only the section form
    // codes parentheses. The restored column is not always the input, since {n} stands for a full
    // CR LF.
    void escaping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("restored"); // unescapeValue of the escaped value

        QTest::newRow("local path") << u"C:\\数据\\a(1).txt"_s << u"C:\\数据\\a{（}1{）}.txt"_s
                                    << u"C:\\数据\\a(1).txt"_s << u"C:\\数据\\a(1).txt"_s;
        QTest::newRow("web note") << u"【龙虎榜[深]】http://x/?a=1"_s
                                  << u"【龙虎榜{ぁ}深{ぃ}】http://x/?a=1"_s
                                  << u"【龙虎榜{ぁ}深{ぃ}】http://x/?a=1"_s
                                  << u"【龙虎榜[深]】http://x/?a=1"_s;
        QTest::newRow("CR LF") << u"\r\n"_s << u"{n}"_s << u"{n}"_s << u"\r\n"_s;
        // A lone CR or LF shares the code of CR LF, so it comes back as two characters: a, CR, b
        // turns into a, CR, LF, b.
        QTest::newRow("lone CR") << u"a\rb"_s << u"a{n}b"_s << u"a{n}b"_s << u"a\r\nb"_s;
        QTest::newRow("lone LF") << u"a\nb"_s << u"a{n}b"_s << u"a{n}b"_s << u"a\r\nb"_s;
        // CR LF is taken as a pair before single breaks: the first CR gives one {n} and the pair
        // after it another. LF CR is no pair, so it gives two as well.
        QTest::newRow("CR CR LF") << u"\r\r\n"_s << u"{n}{n}"_s << u"{n}{n}"_s << u"\r\n\r\n"_s;
        QTest::newRow("LF CR") << u"\n\r"_s << u"{n}{n}"_s << u"{n}{n}"_s << u"\r\n\r\n"_s;
        QTest::newRow("double quote") << u"\""_s << u"{“}"_s << u"{“}"_s << u"\""_s;
        QTest::newRow("brackets and parentheses")
            << u"[(x)]"_s << u"{ぁ}{（}x{）}{ぃ}"_s << u"{ぁ}(x){ぃ}"_s << u"[(x)]"_s;
        QTest::newRow("plain") << u"<td>"_s << u"<td>"_s << u"<td>"_s << u"<td>"_s;
    }
    void escaping()
    {
        QFETCH(QString, text);
        QFETCH(QString, section);
        QFETCH(QString, value);
        QFETCH(QString, restored);
        QCOMPARE(escapeSection(text), section);
        QCOMPARE(escapeValue(text), value);
        // Only the value form is turned back; the section form would keep its parenthesis codes.
        QCOMPARE(unescapeValue(value), restored);
    }

    void unescapeLeavesParenthesisCodes()
    {
        // section names are only compared, never turned back
        QCOMPARE(unescapeValue(u"a{（}1{）}"_s), u"a{（}1{）}"_s);
    }

    // Names and values are trimmed, then one matching pair of quotes is removed from the value.
    // Whatever is not found reads as an empty string.
    void readWindowsFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << QByteArray("[s]\r\nk=v\r\n") << u"s"_s << u"k"_s << u"v"_s;
        QTest::newRow("blanks around =")
            << QByteArray("[s]\r\n  k  =  v w  \r\n") << u"s"_s << u"k"_s << u"v w"_s;
        QTest::newRow("tabs around =") << QByteArray("[s]\r\nk\t=\tv\t\r\n") << u"s"_s << u"k"_s << u"v"_s;
        // Trimming comes before unquoting, so blanks inside the quotes survive. This is what lets
        // a value keep its outer blanks.
        QTest::newRow("double quoted") << QByteArray("[s]\r\nk=\" v \"\r\n") << u"s"_s << u"k"_s << u" v "_s;
        QTest::newRow("single quoted") << QByteArray("[s]\r\nk='abc'\r\n") << u"s"_s << u"k"_s << u"abc"_s;
        QTest::newRow("quoted then blanks")
            << QByteArray("[s]\r\nk = 'abc' \r\n") << u"s"_s << u"k"_s << u"abc"_s;
        // Only the outer pair goes: "'a'" reads as 'a', with its single quotes still there.
        QTest::newRow("one pair only") << QByteArray("[s]\r\nk=\"'a'\"\r\n") << u"s"_s << u"k"_s << u"'a'"_s;
        QTest::newRow("mixed quotes kept")
            << QByteArray("[s]\r\nk=\"abc'\r\n") << u"s"_s << u"k"_s << u"\"abc'"_s;
        // One character is both first and last here, so a check of the two ends alone would take
        // it for a pair.
        QTest::newRow("lone quote kept") << QByteArray("[s]\r\nk=\"\r\n") << u"s"_s << u"k"_s << u"\""_s;
        // A null QString equals an empty one in QCOMPARE, so this row and the missing-key rows
        // expect the same result; contains() is what tells them apart.
        QTest::newRow("only blanks") << QByteArray("[s]\r\nk=   \r\n") << u"s"_s << u"k"_s << QString();
        // The line is split at its first =, and later ones belong to the value.
        QTest::newRow("= in value") << QByteArray("[s]\r\nk=a=b\r\n") << u"s"_s << u"k"_s << u"a=b"_s;
        QTest::newRow("letter case") << QByteArray("[SeTup]\r\nKey=v\r\n") << u"setUP"_s << u"KEY"_s
                                     << u"v"_s;
        QTest::newRow("comment not a key")
            << QByteArray("[s]\r\n;k=old\r\nk=new\r\n") << u"s"_s << u"k"_s << u"new"_s;
        QTest::newRow("first duplicate wins")
            << QByteArray("[s]\r\nk=1\r\nk=2\r\n") << u"s"_s << u"k"_s << u"1"_s;
        QTest::newRow("other section")
            << QByteArray("[a]\r\nk=1\r\n[b]\r\nj=2\r\n") << u"b"_s << u"k"_s << QString();
        // A key above the first header belongs to no section, so [s] does not pick it up.
        QTest::newRow("key before any section")
            << QByteArray("k=1\r\n[s]\r\n") << u"s"_s << u"k"_s << QString();
        QTest::newRow("missing section") << QByteArray("[s]\r\nk=1\r\n") << u"t"_s << u"k"_s << QString();
        QTest::newRow("LF line ends") << QByteArray("[s]\nj=1\nk=2\n") << u"s"_s << u"k"_s << u"2"_s;
        // The three mark bytes are skipped although the rest is GBK. Left in place, they would
        // keep the first line from starting with [ and its section would not be found.
        QTest::newRow("UTF-8 mark before the first section")
            << QByteArray("\xEF\xBB\xBF") + toGbk(u"[通达信目录]\r\n目录=D:\\tdx\r\n"_s)
            << u"通达信目录"_s << u"目录"_s << u"D:\\tdx"_s;
        // A lone CR also ends a line, and the last line counts without any line end.
        QTest::newRow("CR line ends") << QByteArray("[s]\rj=1\rk=2") << u"s"_s << u"k"_s << u"2"_s;
        // A header without its closing bracket opens no section, so k still belongs to [s]; lines
        // without = are passed over.
        QTest::newRow("garbage around")
            << QByteArray("junk\r\n[s]\r\nnoequals\r\n[broken\r\nk=v\r\n") << u"s"_s << u"k"_s << u"v"_s;
        QTest::newRow("Chinese names") << toGbk(u"[通达信目录]\r\n目录=D:\\new tdx\r\n") << u"通达信目录"_s
                                       << u"目录"_s << u"D:\\new tdx"_s;
        const QByteArray longValue(2000, 'x');
        QTest::newRow("2,000 bytes") << "[s]\r\nk=" + longValue + "\r\n"
                                     << u"s"_s << u"k"_s << QString::fromLatin1(longValue);
        // the second byte of a GBK character is no letter and keeps its case
        QTest::newRow("GBK trail bytes keep case")
            << QByteArray("[s]\r\n\x81\x41=upper\r\n\x81\x61=lower\r\n") << u"s"_s << fromGbk("\x81\x61")
            << u"lower"_s;
        // The byte 0x5d is also the code of ], so a search for the first such byte would cut this
        // name in the middle of a character.
        QTest::newRow("GBK trail byte like ]")
            << QByteArray("[\x81\x5d]\r\nk=v\r\n") << fromGbk("\x81\x5d") << u"k"_s << u"v"_s;
    }
    void readWindowsFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        // The bytes go to disk unchanged, so each row controls its own encoding and line ends.
        QVERIFY(test::writeBytes(path(), bytes));
        QCOMPARE(readIni(path(), section, key), expected);
    }

    // A missing file reads like a missing key: an empty string and no error.
    void readMissingFile() { QCOMPARE(readIni(path(u"none.ini"_s), u"s"_s, u"k"_s), QString()); }

    // Values that the reader would otherwise trim or unquote come back exactly.
    void writeThenRead_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading and trailing blanks") << u"  a b  "_s << u"  a b  "_s;
        QTest::newRow("tab separator") << u"\t"_s << u"\t"_s;
        QTest::newRow("only blanks") << u"   "_s << u"   "_s;
        QTest::newRow("single quotes") << u"'abc'"_s << u"'abc'"_s;
        QTest::newRow("double quotes") << u"\"abc\""_s << u"\"abc\""_s;
        QTest::newRow("quote pair") << u"''"_s << u"''"_s;
        QTest::newRow("one quote") << u"'"_s << u"'"_s;
        // A semicolon starts a comment only at the head of a line, not after the =.
        QTest::newRow("semicolon and =") << u";a=b"_s << u";a=b"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("Chinese") << u"浦发银行"_s << u"浦发银行"_s;
        QTest::newRow("2,000 bytes") << QString(2000, u'y') << QString(2000, u'y');
        // a raw line break never splits the stored line
        QTest::newRow("lone LF") << u"a\nb"_s << u"a{n}b"_s;
        // writeIni codes the break itself, but readIni does not turn it back, so {n} is what the
        // caller sees. Only unescapeValue restores it.
        QTest::newRow("CR LF") << u"a\r\nb"_s << u"a{n}b"_s;
    }
    void writeThenRead()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QVERIFY(writeIni(path(), u"s"_s, u"k"_s, value));
        // A second key right behind the first shows that the value stayed on its own line.
        QVERIFY(writeIni(path(), u"s"_s, u"after"_s, u"x"_s));
        QCOMPARE(readIni(path(), u"s"_s, u"k"_s), expected);
        QCOMPARE(readIni(path(), u"s"_s, u"after"_s), u"x"_s);
        // and the same after a rewrite of another key
        QVERIFY(writeIni(path(), u"s"_s, u"after"_s, u"z"_s));
        QCOMPARE(readIni(path(), u"s"_s, u"k"_s), expected);
    }

    // The same trip with the escaping that writeThenRead leaves out. Breaks now return as CR LF,
    // and double quotes are stored as codes, so the reader finds no pair to strip.
    void escapedValueRoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("CR LF") << u"\r\n"_s << u"\r\n"_s;
        QTest::newRow("lone CR") << u"\r"_s << u"\r\n"_s;
        QTest::newRow("lone LF") << u"x\ny"_s << u"x\r\ny"_s;
        QTest::newRow("double quote") << u"\""_s << u"\""_s;
        QTest::newRow("quoted") << u"\"a\""_s << u"\"a\""_s;
        QTest::newRow("brackets") << u"[a]"_s << u"[a]"_s;
    }
    void escapedValueRoundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QVERIFY(writeIni(path(), u"s"_s, u"k"_s, escapeValue(value)));
        QCOMPARE(unescapeValue(readIni(path(), u"s"_s, u"k"_s)), expected);
    }

    // A coded break needs no quotes, but a single blank is stored as " " because trimming would
    // otherwise empty it.
    void storedForms()
    {
        QVERIFY(writeIni(path(), u"规则"_s, u"列表分隔符"_s, escapeValue(u"\r\n"_s)));
        QVERIFY(writeIni(path(), u"规则"_s, u"数据分隔符"_s, u" "_s));
        QCOMPARE(test::readBytes(path()), toGbk(u"[规则]\r\n列表分隔符={n}\r\n数据分隔符=\" \"\r\n"));
    }

    // Only the value part of the matched line changes. The bare LF, the comment, the garbage line
    // and the same key in [b] must all stay byte for byte.
    void replaceInPlace()
    {
        const QByteArray before = "; settings\r\n"
                                  "\r\n"
                                  "[a]\r\n"
                                  "  Key = old value \r\n"
                                  "other=1\n"
                                  "garbage line\r\n"
                                  "[b]\r\n"
                                  "key=b's\r\n";
        QVERIFY(test::writeBytes(path(), before));
        QVERIFY(writeIni(path(), u"A"_s, u"key"_s, u"new"_s));
        QByteArray expected = before;
        // Everything up to and including the = is kept, with its indent and letter case; the
        // blanks around the old value go.
        expected.replace("  Key = old value \r\n", "  Key =new\r\n");
        QCOMPARE(test::readBytes(path()), expected);
    }

    // Sections found by their exact names stand apart from those that differ in letter case; the
    // case-blind reader still takes the first of them.
    void exactSections()
    {
        QVERIFY(test::writeBytes(path(), "[Setup]\r\nk=old\r\n"));
        IniDocument doc = IniDocument::load(path()).valueOr({});
        // Exact applies to the section name only: the key K still finds k once the section
        // matches. Blanks around the section name are trimmed even here.
        QCOMPARE(doc.value(u"setup"_s, u"K"_s, SectionMatch::Exact), QString());
        QVERIFY(!doc.contains(u"setup"_s, u"k"_s, SectionMatch::Exact));
        QCOMPARE(doc.value(u" Setup "_s, u"K"_s, SectionMatch::Exact), u"old"_s);
        // No section is spelled setup yet, so this opens a second one at the end instead of
        // changing [Setup].
        doc.setValue(u"setup"_s, u"k"_s, u"new"_s, SectionMatch::Exact);
        doc.setValue(u"Setup"_s, u"j"_s, u"1"_s, SectionMatch::Exact);
        QCOMPARE(doc.toBytes(), QByteArray("[Setup]\r\nk=old\r\nj=1\r\n[setup]\r\nk=new\r\n"));
        QCOMPARE(doc.value(u"SETUP"_s, u"k"_s), u"old"_s);
        // Parsing the bytes again must keep the two sections apart, not merge them.
        const IniDocument read = IniDocument::fromBytes(doc.toBytes());
        QCOMPARE(read.value(u"setup"_s, u"k"_s, SectionMatch::Exact), u"new"_s);
        QCOMPARE(read.entries(u"Setup"_s, SectionMatch::Exact).size(), 2);
    }

    // A Windows path finds its section whatever its letter case and slashes, and is rewritten in
    // that section; the other ways take the slashes as written.
    void windowsPathSections()
    {
        // One header uses forward slashes and the other backslashes, so each lookup below has to
        // bridge the difference in its own direction.
        QVERIFY(test::writeBytes(path(), "[C:/Data/x.csv]\r\nk=old\r\n[C:\\data\\y.csv]\r\nk=y\r\n"));
        IniDocument doc = IniDocument::load(path()).valueOr({});
        QCOMPARE(doc.value(u"c:\\DATA\\x.csv"_s, u"K"_s, SectionMatch::WindowsPath), u"old"_s);
        QCOMPARE(doc.value(u"C:/data/Y.csv"_s, u"k"_s, SectionMatch::WindowsPath), u"y"_s);
        QCOMPARE(doc.value(u"C:\\Data\\x.csv"_s, u"k"_s, SectionMatch::IgnoreCase), QString());
        QCOMPARE(doc.value(u"C:\\Data\\x.csv"_s, u"k"_s, SectionMatch::Exact), QString());
        QCOMPARE(doc.value(u"C:\\Data\\z.csv"_s, u"k"_s, SectionMatch::WindowsPath), QString());
        // The value is replaced under the existing header, which keeps its own spelling; adding a
        // second header for the same path would leave two competing sections.
        doc.setValue(u"C:\\Data\\x.csv"_s, u"k"_s, u"new"_s, SectionMatch::WindowsPath);
        QCOMPARE(doc.toBytes(), QByteArray("[C:/Data/x.csv]\r\nk=new\r\n[C:\\data\\y.csv]\r\nk=y\r\n"));
    }

    // Every row writes k=v, and the expected bytes show where the new line goes and that nothing
    // else moves.
    void appendKeysAndSections_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("after");

        // The key goes right after x=1, ahead of the note and the blank line that separates the
        // sections.
        QTest::newRow("new key after the last key of its section")
            << QByteArray("[a]\r\nx=1\r\n;note\r\n\r\n[b]\r\ny=2\r\n") << u"a"_s
            << QByteArray("[a]\r\nx=1\r\nk=v\r\n;note\r\n\r\n[b]\r\ny=2\r\n");
        // With no key to follow, the new line goes directly under the header, before the blank
        // line.
        QTest::newRow("empty section")
            << QByteArray("[a]\r\n\r\n[b]\r\n") << u"a"_s << QByteArray("[a]\r\nk=v\r\n\r\n[b]\r\n");
        QTest::newRow("new section at the end")
            << QByteArray("[a]\r\nx=1\r\n\r\n") << u"b"_s << QByteArray("[a]\r\nx=1\r\n\r\n[b]\r\nk=v\r\n");
        // The unended line gets its CR LF first; without it the result would be x=1k=v, a changed
        // value and no new key.
        QTest::newRow("last line without line end")
            << QByteArray("[a]\r\nx=1") << u"a"_s << QByteArray("[a]\r\nx=1\r\nk=v\r\n");
        QTest::newRow("new section after unended line")
            << QByteArray("[a]\r\nx=1") << u"b"_s << QByteArray("[a]\r\nx=1\r\n[b]\r\nk=v\r\n");
        // The writer picks the first of [a] and [A], the same one the reader takes, so a key
        // written here can be read back.
        QTest::newRow("first of repeated sections") << QByteArray("[a]\r\nx=1\r\n[A]\r\ny=2\r\n") << u"a"_s
                                                    << QByteArray("[a]\r\nx=1\r\nk=v\r\n[A]\r\ny=2\r\n");
        // the mark is read past, not dropped: a second mark after it would lose one per save
        QTest::newRow("UTF-8 marks kept") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx=1\r\n[a]\r\n") << u"a"_s
                                          << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFx=1\r\n[a]\r\nk=v\r\n");
        QTest::newRow("UTF-8 mark before the section kept")
            << QByteArray("\xEF\xBB\xBF[a]\r\nx=1\r\n") << u"a"_s << QByteArray("\xEF\xBB\xBF[a]\r\nx=1\r\nk=v\r\n");
    }
    void appendKeysAndSections()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QByteArray, after);
        QVERIFY(test::writeBytes(path(), before));
        QVERIFY(writeIni(path(), section, u"k"_s, u"v"_s));
        QCOMPARE(test::readBytes(path()), after);
    }

    // A missing file is treated as an empty document, unlike a missing folder, which makes the
    // write fail.
    void createsFile()
    {
        QVERIFY(writeIni(path(), u"s"_s, u"k"_s, u"v"_s));
        QCOMPARE(test::readBytes(path()), QByteArray("[s]\r\nk=v\r\n"));
    }

    void blanksAroundNames()
    {
        // A web entry typed with a trailing blank names its section; it must be found again.
        const QString section = u"【x】http://a.cn/q "_s;
        QVERIFY(writeIni(path(), section, u" 列表分隔符"_s, u"{n}"_s));
        // The key differs from the one above only by its leading blank, so this must replace that
        // line rather than add another.
        QVERIFY(writeIni(path(), section, u"列表分隔符"_s, u"|"_s));
        QCOMPARE(readIni(path(), section, u"列表分隔符"_s), u"|"_s);
        QCOMPARE(readIni(path(), u"【x】http://a.cn/q"_s, u"列表分隔符"_s), u"|"_s);
        // Counting the opening bytes of the header proves that both writes used one section.
        QCOMPARE(test::readBytes(path()).count("[\xa1\xbe"), 1);
    }

    // A raw break would split the header or the key line in two, so names get the same {n} code as
    // values.
    void lineBreaksInNames()
    {
        QVERIFY(writeIni(path(), u"a\nb"_s, u"c\rd"_s, u"v"_s));
        QCOMPARE(test::readBytes(path()), QByteArray("[a{n}b]\r\nc{n}d=v\r\n"));
    }

    void failedWrites()
    {
        // The parent folder is not created on demand: the write fails and gives a reason.
        const Status intoMissing = writeIni(m_dir.filePath(u"missing/setup.ini"_s), u"s"_s, u"k"_s, u"v"_s);
        QVERIFY(!intoMissing);
        QVERIFY(!intoMissing.error().isEmpty());
        // what cannot be read is not replaced by a file holding one key
        QVERIFY(QDir(m_dir.path()).mkdir(u"folder.ini"_s));
        // A folder exists under this name but cannot be read as a file. Treating that like a
        // missing file would start from an empty document and lose whatever was there.
        const Status overFolder = writeIni(path(u"folder.ini"_s), u"s"_s, u"k"_s, u"v"_s);
        QVERIFY(!overFolder);
        QVERIFY(!overFolder.error().isEmpty());
        QVERIFY(QFileInfo(path(u"folder.ini"_s)).isDir());
    }

    // Entries come in file order with values unquoted. A repeated key, compared without letter
    // case, appears once with the spelling and value of its first line: ABC with 000001, not abc
    // with 000002.
    void entries()
    {
        const IniDocument doc = IniDocument::fromBytes(toGbk(
            u"[名称]\r\n浦发银行=600000\r\n ;x=1\r\nABC = '000001' \r\nabc=000002\r\n[other]\r\nz=9\r\n"));
        const QList<std::pair<QString, QString>> expected{{u"浦发银行"_s, u"600000"_s},
                                                          {u"ABC"_s, u"000001"_s}};
        QCOMPARE(doc.entries(u"名称"_s), expected);
        QVERIFY(doc.entries(u"none"_s).isEmpty());
        QVERIFY(doc.contains(u"名称"_s, u"abc"_s));
        // The line ;x=1 is a comment even with a blank before the semicolon, so x is no key.
        QVERIFY(!doc.contains(u"名称"_s, u"x"_s));
    }

    void manyKeysInOneDocument()
    {
        IniDocument doc;
        for (int i = 0; i < 3000; ++i)
            doc.setValue(u"s"_s, u"k"_s + QString::number(i), QString::number(i));
        // Setting a key again replaces its value in place: the count stays at 3000 and k0 stays
        // first.
        doc.setValue(u"s"_s, u"k17"_s, u"again"_s);
        // Going through the bytes checks what would be saved, not just what the document holds in
        // memory.
        const IniDocument reread = IniDocument::fromBytes(doc.toBytes());
        QCOMPARE(reread.value(u"s"_s, u"k2999"_s), u"2999"_s);
        QCOMPARE(reread.value(u"s"_s, u"k17"_s), u"again"_s);
        QCOMPARE(reread.entries(u"s"_s).size(), 3000);
        QCOMPARE(reread.entries(u"s"_s).first().first, u"k0"_s);
    }
};

// Runs the tests without a GUI application, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
