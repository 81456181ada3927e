/*
 * Checks the conversions between text and numbers in both directions, mostly through data tables.
 * Reading comes in three degrees: leadingNumber takes what it can from the start and falls back to
 * 0, isNumberText judges the whole text, and parseDouble gives a value or nothing. Writing comes
 * in two: numberText with up to fifteen significant digits, and threeDecimals with a fixed
 * fraction. Rounding at ties gets the closest attention, as binary doubles and decimal digits
 * easily disagree there.
 */
#include "extract/TextNumber.h"

#include <QTest>

#include <limits>

using namespace korvesta;
using namespace Qt::StringLiterals;

class TestTextNumber : public QObject
{
    Q_OBJECT
private slots:
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("number");
        QTest::newRow("empty") << u""_s << 0.0;
        QTest::newRow("word") << u"code"_s << 0.0;
        QTest::newRow("zero-filled") << u"02"_s << 2.0;
        QTest::newRow("stops at letters") << u"600000.SH"_s << 600000.0;
        // Blanks, tabs and line feeds are skipped even between digits, so "1 2" reads as 12. A
        // carriage return is not skipped and ends the number.
        QTest::newRow("blanks inside digits") << u"1 2"_s << 12.0;
        QTest::newRow("tab and line feed") << u"\t1\n5"_s << 15.0;
        QTest::newRow("carriage return ends it") << u"1\r5"_s << 1.0;
        QTest::newRow("sign") << u"-3.25"_s << -3.25;
        QTest::newRow("plus and blank") << u" + 7"_s << 7.0;
        QTest::newRow("point first") << u".5"_s << 0.5;
        QTest::newRow("second point ends it") << u"1.2.3"_s << 1.2;
        // The second sign is no digit, so no number has begun and the result is 0.
        QTest::newRow("double sign") << u"--5"_s << 0.0;
        QTest::newRow("exponent") << u"1.5E3"_s << 1500.0;
        // D marks an exponent just as E does: 2 times 10 to the power -2 is 0.02.
        QTest::newRow("D exponent") << u"2d-2"_s << 0.02;
        // An exponent mark without digits after it is dropped, and the number before it stays.
        QTest::newRow("bare exponent mark") << u"7e"_s << 7.0;
        QTest::newRow("exponent sign only") << u"7e+x"_s << 7.0;
        QTest::newRow("thousands comma ends it") << u"1,234"_s << 1.0;
        // &H starts a hexadecimal number, 1 * 16 + 15 = 31, and &O an octal one, 1 * 8 + 7 = 15.
        QTest::newRow("hex") << u"&H1F"_s << 31.0;
        QTest::newRow("hex lower case") << u"&hff"_s << 255.0;
        QTest::newRow("octal") << u"&O17"_s << 15.0;
        QTest::newRow("bare ampersand") << u"&12"_s << 0.0;
        QTest::newRow("full-width digits") << u"１２"_s << 0.0;
        // A number too large for a double gives 0 and not infinity.
        QTest::newRow("overflow") << u"1e999"_s << 0.0;
        // 300 hexadecimal digits need 1200 bits, beyond the largest double, which lies just below
        // 2 to the power 1024.
        QTest::newRow("hex overflow") << u"&H"_s + QString(300, u'F') << 0.0;
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, number);
        QCOMPARE(korvesta::leadingNumber(text), number);
    }

    // Stricter than leadingNumber: the whole text has to be a number, so "1 2" fails here although
    // it reads as 12 there. Commas go the other way: they are accepted between digits before the
    // point, where leadingNumber stops.
    void isNumberText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("blanks") << u"  "_s << false;
        QTest::newRow("digit") << u"7"_s << true;
        QTest::newRow("point alone") << u"."_s << false;
        QTest::newRow("sign alone") << u"-"_s << false;
        QTest::newRow("date digits") << u"20160722"_s << true;
        QTest::newRow("blanks around") << u" -1.5 "_s << true;
        QTest::newRow("blank inside") << u"1 2"_s << false;
        QTest::newRow("thousands") << u"1,234,567.5"_s << true;
        QTest::newRow("leading comma") << u",123"_s << false;
        QTest::newRow("trailing comma") << u"123,"_s << false;
        QTest::newRow("comma in fraction") << u"1.2,5"_s << false;
        // A point may end the number if a digit stands before it; a point alone is refused.
        QTest::newRow("trailing point") << u"5."_s << true;
        QTest::newRow("exponent") << u"1e-5"_s << true;
        QTest::newRow("exponent without digits") << u"1e"_s << false;
        QTest::newRow("two points") << u"1.2.3"_s << false;
        QTest::newRow("date") << u"2016-07-22"_s << false;
        QTest::newRow("time") << u"15:30"_s << false;
        QTest::newRow("word") << u"code"_s << false;
        // Blanks around a number are allowed, a tab is not.
        QTest::newRow("tab around") << u"\t5"_s << false;
    }
    void isNumberText()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(korvesta::isNumberText(text), number);
    }

    // Fifteen significant digits are kept and trailing zeros dropped. Values that round to 1E+15
    // or more, or lie below 0.0001, take the exponent form with at least two exponent digits.
    void numberText_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << u"0"_s;
        // Zero has no sign in the text, even when the double has one.
        QTest::newRow("negative zero") << -0.0 << u"0"_s;
        QTest::newRow("integer") << 14534.0 << u"14534"_s;
        QTest::newRow("fraction") << 8.5 << u"8.5"_s;
        QTest::newRow("negative") << -0.25 << u"-0.25"_s;
        // The sum is 0.30000000000000004 as a double; fifteen digits hide the error.
        QTest::newRow("binary noise") << 0.1 + 0.2 << u"0.3"_s;
        QTest::newRow("fifteen digits") << 123456789012345.0 << u"123456789012345"_s;
        QTest::newRow("rounds to fifteen") << 1.23456789012345678 << u"1.23456789012346"_s;
        // The form is chosen after rounding: the value is below 1E+15, but its fifteen digits
        // carry over to it.
        QTest::newRow("rounds up to 1E+15") << 999999999999999.9 << u"1E+15"_s;
        QTest::newRow("large") << 1.5e20 << u"1.5E+20"_s;
        QTest::newRow("three-digit exponent") << 1e100 << u"1E+100"_s;
        QTest::newRow("six decimals") << -12.345678 << u"-12.345678"_s;
        QTest::newRow("thousandths below one") << 0.005 << u"0.005"_s;
        QTest::newRow("largest thousandths") << 999999999999.999 << u"999999999999.999"_s;
        QTest::newRow("small fixed") << 0.0001 << u"0.0001"_s;
        QTest::newRow("small exponent") << 0.00001 << u"1E-05"_s;
        QTest::newRow("small with digits") << -1.5e-5 << u"-1.5E-05"_s;
        QTest::newRow("not finite") << std::numeric_limits<double>::infinity() << u"0"_s;
        // an exact tie at the sixteenth digit rounds away from zero, not to even
        QTest::newRow("tie, even neighbour below") << 100000000000002.5 << u"100000000000003"_s;
        QTest::newRow("tie, negative") << -100000000000002.5 << u"-100000000000003"_s;
        QTest::newRow("tie in the fraction") << 12345678901234.25 << u"12345678901234.3"_s;
        QTest::newRow("tie carries to 1E+15") << 999999999999999.5 << u"1E+15"_s;
        // the sixteenth digit shows 5 but the double lies below the tie
        QTest::newRow("just below a tie") << 0.3000000000000005 << u"0.3"_s;
    }
    void numberText()
    {
        QFETCH(double, number);
        QFETCH(QString, text);
        QCOMPARE(korvesta::numberText(number), text);
    }

    // These values need no more than fifteen digits, so writing and reading them must give back
    // the same double.
    void numberTextReadsBack()
    {
        for (double n : {600000.0, 1e15, 1.5e-5, -123.456, 0.1})
            QCOMPARE(korvesta::leadingNumber(korvesta::numberText(n)), n);
    }
    // Qt's 'g' formatting is the reference for the digits; around ties is where they could part.
    void numberTextAgreesWithQtAroundTies()
    {
        for (double base : {1e14, 12345678901234.0, 1e-3, 3.0}) {
            // From 1e13 on, quarters are exact in binary, so the steps land right on ties: .5 for
            // 1e14, and .25 and .75 for the fourteen-digit base. For the small bases the step is
            // relative, so that it changes digits around the sixteenth.
            const double step = base >= 1e13 ? 0.25 : base * 1e-15;
            for (int i = 0; i < 400; ++i) {
                const double x = base + i * step;
                QCOMPARE(korvesta::numberText(x), QString::number(x, 'g', 15).toUpper());
            }
        }
    }

    // The fraction always has three digits and there is no exponent form, so 1e20 is written out
    // in full.
    void threeDecimals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("decimal tie") << 2.0005 << u"2.001"_s;
        QTest::newRow("below tie") << 0.00049 << u"0.000"_s;
        QTest::newRow("carry") << 999.9996 << u"1000.000"_s;
        QTest::newRow("many decimals") << 1.23456789 << u"1.235"_s;
        QTest::newRow("huge") << 1e20 << u"100000000000000000000.000"_s;
        // A negative value that rounds to zero loses its minus sign.
        QTest::newRow("negative small") << -0.0004 << u"0.000"_s;
        QTest::newRow("negative tie") << -2.0005 << u"-2.001"_s;
        QTest::newRow("six decimals") << 12.345678 << u"12.346"_s;
        QTest::newRow("thousandths") << -14534.125 << u"-14534.125"_s;
        QTest::newRow("largest thousandths") << 999999999999.999 << u"999999999999.999"_s;
        QTest::newRow("integer") << 7.0 << u"7.000"_s;
        // Rounding goes through fifteen significant digits first: 12345678901234.25 becomes .3 and
        // then .300. Rounding straight to three decimals would give .250.
        QTest::newRow("tie at the fifteenth digit") << 12345678901234.25 << u"12345678901234.300"_s;
    }
    void threeDecimals()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(korvesta::threeDecimals(value), text);
    }

    // The whole text must be a finite number, with blanks around it and a leading plus allowed.
    // "12abc", "inf" and an overflow give no value, where leadingNumber would fall back to a
    // prefix or to 0.
    void parseDouble_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << u"14534.5"_s << true << 14534.5;
        QTest::newRow("blanks and plus") << u" +7 "_s << true << 7.0;
        QTest::newRow("exponent") << u"-1.5e3"_s << true << -1500.0;
        QTest::newRow("trailing text") << u"12abc"_s << false << 0.0;
        QTest::newRow("infinity") << u"inf"_s << false << 0.0;
        QTest::newRow("overflow") << u"1e999"_s << false << 0.0;
        QTest::newRow("full-width digit") << u"１"_s << false << 0.0;
        QTest::newRow("empty") << u""_s << false << 0.0;
    }
    void parseDouble()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const std::optional<double> parsed = korvesta::parseDouble(text);
        // The value is compared only for rows that parse; the 0.0 in the other rows is filler.
        QCOMPARE(parsed.has_value(), ok);
        if (ok)
            QCOMPARE(*parsed, value);
    }
};

QTEST_GUILESS_MAIN(TestTextNumber)
#include "tst_textnumber.moc"
