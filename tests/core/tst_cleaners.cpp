/*
 * Checks the text helpers for web cells: cutting between two markers, reducing a cell to plain
 * text, taking the number out of it, decoding escapes and deleting what a pattern matches. Each
 * slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row, so
 * a new case is just a new row. The rows share no state, and results are compared exactly, blanks
 * included.
 */
#include "extract/Cleaners.h"
#include "extract/PatternFilter.h"

#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

class TestCleaners : public QObject
{
    Q_OBJECT
private slots:
    void cutBetween_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("cut");
        const QString page = u"<b>更新日期：2016-07-22</span> x </span>"_s;
        QTest::newRow("both markers") << page << u"更新日期："_s << u"</span>"_s << u"2016-07-22"_s;
        // An empty start marker stands for the beginning of the text and an empty end marker for
        // its end, as the next rows show, but with both empty the cut is empty and not the whole
        // page.
        QTest::newRow("no markers") << page << u""_s << u""_s << u""_s;
        QTest::newRow("start only") << page << u"</span>"_s << u""_s << u" x </span>"_s;
        QTest::newRow("end only") << page << u""_s << u"</span>"_s << u"<b>更新日期：2016-07-22"_s;
        QTest::newRow("start missing") << page << u"截止"_s << u"</span>"_s << u""_s;
        // A start marker that is given but not found decides the result alone: the empty end does
        // not turn the cut into the rest of the page.
        QTest::newRow("start missing, no end") << page << u"截止"_s << u""_s << u""_s;
        QTest::newRow("end missing") << page << u"更新日期："_s << u"</div>"_s << u""_s;
        // The end marker is searched for behind the start marker. The b at position 0 is passed
        // over, and the blank between a and the second b is the cut.
        QTest::newRow("end before start counts not") << u"b a b"_s << u"a"_s << u"b"_s << u" "_s;
        QTest::newRow("case counts") << u"Start x END"_s << u"start"_s << u"END"_s << u""_s;
    }
    void cutBetween()
    {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, cut);
        // The qualifier is needed: inside the class the bare name means this slot, which takes no
        // arguments.
        QCOMPARE(korvesta::cutBetween(text, start, end), cut);
    }

    void cleanText_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("clean");
        QTest::newRow("tags") << u" <td class=\"a\">600000</TD> "_s << u"600000"_s;
        QTest::newRow("nested markup") << u"<a href='x'><b>浦发银行</b></a>"_s << u"浦发银行"_s;
        // A tag that is opened but not closed takes the rest of the cell with it, which is also
        // why the tag broken by a line feed below loses its "def".
        QTest::newRow("unclosed tag cut") << u"12.5<span"_s << u"12.5"_s;
        QTest::newRow("tag across LF") << u"abc<a\nb>def"_s << u"abc"_s;
        // only a line feed stops a tag; the CR inside it goes with the tag
        QTest::newRow("tag across CR") << u"abc<a\rb>def"_s << u"abcdef"_s;
        QTest::newRow("controls") << u"a\tb\r\nc\x0b"_s << u"abc"_s;
        QTest::newRow("apostrophes") << u"'600000"_s << u"600000"_s;
        // Only the ordinary blank goes from the ends; the ideographic space U+3000 is kept as
        // text.
        QTest::newRow("only blanks trimmed") << u"\u3000x "_s << u"\u3000x"_s;
        // Brackets with nothing between them are not removed as a tag. The opening one then cuts
        // the cell like an unclosed tag, so the b is lost as well.
        QTest::newRow("empty tag stays") << u"a<>b"_s << u"a"_s;
    }
    void cleanText()
    {
        QFETCH(QString, cell);
        QFETCH(QString, clean);
        QCOMPARE(cleanWebCell(cell), clean);
    }

    void cleanNumber_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("clean");
        QTest::newRow("unit and comma") << u"1,234.5万"_s << u"1234.5"_s;
        QTest::newRow("percent") << u" -3.2% "_s << u"-3.2"_s;
        // Unlike the text cleaner, the number cleaner cuts at the first tag instead of removing
        // it. Removal would join the two parts to 1453499; the cut leaves 14534, and for the next
        // row, which opens with a tag, nothing.
        QTest::newRow("after a tag cut") << u"14534<br>99"_s << u"14534"_s;
        QTest::newRow("tag first") << u"<td>14534</td>"_s << u""_s;
        QTest::newRow("controls") << u"1\r\n2"_s << u"12"_s;
        // the first number of the cell, whatever follows it
        QTest::newRow("rank after a blank") << u"1.5 (3)"_s << u"1.5"_s;
        QTest::newRow("rank in brackets") << u"-1.2%（排名3）"_s << u"-1.2"_s;
        QTest::newRow("minus sign") << u"\u22121.5"_s << u"-1.5"_s;
        QTest::newRow("full-width minus") << u"\uFF0D2.25"_s << u"-2.25"_s;
        // A sign belongs to the number only when it stands directly before it, so this reads as
        // plus 5.
        QTest::newRow("hyphen before a blank is no sign") << u"- 5"_s << u"5"_s;
        QTest::newRow("second point ends it") << u"1.2.3"_s << u"1.2"_s;
        // A number that opens with its point gets a zero put before it, behind the sign.
        QTest::newRow("leading point") << u"-.5元"_s << u"-0.5"_s;
        QTest::newRow("exponent") << u"2.5E-3倍"_s << u"2.5E-3"_s;
        QTest::newRow("no number") << u"停牌"_s << u""_s;
        QTest::newRow("dashes") << u"--"_s << u""_s;
    }
    void cleanNumber()
    {
        QFETCH(QString, cell);
        QFETCH(QString, clean);
        QCOMPARE(cleanWebNumber(cell).number, clean);
    }

    void uniToChi_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("name") << u"\\u6d66\\u53d1\\u94f6\\u884c"_s << u"浦发银行"_s;
        QTest::newRow("text around") << u"A\\u6d66B"_s << u"A浦B"_s;
        QTest::newRow("plain") << u"2016年报"_s << u"2016年报"_s;
        // A piece is decoded only when it starts with a decimal digit. Here the marker is dropped
        // and the hex digits stay as plain text, although they would name a character.
        QTest::newRow("letter first stays") << u"\\uff0c"_s << u"ff0c"_s;
        QTest::newRow("short piece") << u"\\u41"_s << u"A"_s;
        // Four characters are taken after the marker, here "4x12", but the hex reading stops at
        // the x. The result is character 4, and "x12" is gone.
        QTest::newRow("hex stops early") << u"\\u4x12rest"_s << u"\u0004rest"_s;
        QTest::newRow("escaped line break") << u"a\\r\\nb"_s << u"a<br>b"_s;
        QTest::newRow("backslashes dropped") << u"C:\\dir\\x"_s << u"C:dirx"_s;
        // A piece is four characters long at most, so the fifth, the 1, stays as text behind the
        // decoded B.
        QTest::newRow("zero-led") << u"\\u0041\\u00421"_s << u"AB1"_s;
    }
    void uniToChi()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(decodeEscapes(text, u"\\u"_s), decoded);
    }

    void patternFilter_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("filtered");
        QTest::newRow("tags") << u"<tr><td>600000</td><td>8.5</td></tr>"_s << u"<[^>]+>"_s << u"6000008.5"_s;
        QTest::newRow("letters any case") << u"Abc abc ABC x"_s << u"abc"_s << u"   x"_s;
        // A pattern that does not compile leaves the text as it was.
        QTest::newRow("unbalanced parenthesis") << u"a(b"_s << u"(b"_s << u"a(b"_s;
        QTest::newRow("lazy") << u"<a><b>"_s << u"<.+?>"_s << u""_s;
        QTest::newRow("dot stops at LF") << u"x<a\nb>y"_s << u"<.+?>"_s << u"x<a\nb>y"_s;
        QTest::newRow("dot crosses CR") << u"x<a\rb>y"_s << u"<.+?>"_s << u"xy"_s;
        QTest::newRow("dot stops at LF") << u"x<a\nb>y"_s << u"<.+?>"_s << u"x<a\nb>y"_s;
        QTest::newRow("anchor is the whole text") << u"a\na"_s << u"^a"_s << u"\na"_s;
        QTest::newRow("pattern with a line break") << u"x\r\ny"_s << u"\r\n"_s << u"xy"_s;
        // A pattern that can match nothing must still come to an end: the two letters go, and the
        // empty matches around b remove nothing.
        QTest::newRow("empty matches") << u"aab"_s << u"a*"_s << u"b"_s;
        // Perl-compatible expressions have no escape of this form, yet patterns written for
        // scripts use it, so the filter has to accept it, here as both bounds of a range.
        QTest::newRow("\\u range strips Chinese") << u"浦发银行600000"_s << u"[\\u4e00-\\u9fa5]"_s << u"600000"_s;
        QTest::newRow("\\u outside a class") << u"a浦b"_s << u"\\u6D66"_s << u"ab"_s;
        QTest::newRow("\\u in a negated class") << u"浦发x1"_s << u"[^\\u4e00-\\u9fa5]"_s << u"浦发"_s;
        QTest::newRow("escaped backslash before u") << u"a\\u6d66b浦"_s << u"\\\\u6d66"_s << u"ab浦"_s;
        QTest::newRow("\\u with too few digits") << u"u12"_s << u"\\u12"_s << u"u12"_s;
        // Script expressions match UTF-16 units: a pair of escapes is the character it encodes.
        QTest::newRow("surrogate pair") << u"a😀b😀"_s << u"\\ud83d\\ude00"_s << u"ab"_s;
        QTest::newRow("any pair") << u"a😀b𠀀c"_s << u"[\\ud800-\\udbff][\\udc00-\\udfff]"_s << u"abc"_s;
        // The class of low halves covers U+1F600 to U+1F64F together with the high half before it.
        // The rocket, U+1F680, lies behind that range and stays.
        QTest::newRow("high half, class of low halves")
            << u"😀🙏🚀x"_s << u"\\ud83d[\\ude00-\\ude4f]"_s << u"🚀x"_s;
        QTest::newRow("alternatives of pairs")
            << u"🌀😀🚀x"_s << u"\\ud83c[\\udf00-\\udfff]|\\ud83d[\\udc00-\\ude4f]"_s << u"🚀x"_s;
        // Read unit by unit, this class would hold a range running backwards, from the low half
        // de00 to the high half d83d. The pairs have to be joined first, to U+1F600 up to U+1F64F.
        QTest::newRow("range of pairs in a class") << u"😀🙂🚀"_s << u"[\\ud83d\\ude00-\\ud83d\\ude4f]+"_s << u"🚀"_s;
        QTest::newRow("lone half matches nothing") << u"a😀"_s << u"\\ud83d"_s << u"a😀"_s;
    }
    void patternFilter()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, filtered);
        QCOMPARE(applyFilter(text, pattern), filtered);
    }

    // A pattern that backtracks without end must not hang the run: the text stays, and the
    // caller learns why.
    void patternFilterBound_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        // The b at the end keeps the pattern from matching at the end of the text, so the engine
        // would try every way of splitting the 5000 letters between the two repeats.
        QTest::newRow("nested repeat") << u"(a+)+$"_s << QString(5000, u'a') + u'b';
        QTest::newRow("after earlier matches") << u"x|(a+)+$"_s << u"xx"_s + QString(5000, u'a') + u'b';
        QTest::newRow("words and blanks") << u"(\\w+\\s?)+$"_s << QString(5000, u'a') + u'!';
    }
    void patternFilterBound()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        bool limitHit = false;
        // On the limit the text comes back whole. In the row with earlier matches the two x are
        // therefore still there, although the pattern had already matched them.
        QCOMPARE(applyFilter(text, pattern, &limitHit), text);
        QVERIFY(limitHit);
        // The same flag is passed again while it is still true, which proves that a filter that
        // finishes resets it and callers can reuse it.
        QCOMPARE(applyFilter(u"xaab"_s, u"a+"_s, &limitHit), u"xb"_s);
        QVERIFY(!limitHit);
    }
};

QTEST_GUILESS_MAIN(TestCleaners)
#include "tst_cleaners.moc"
