/*
 * Checks how date text is recognised, rewritten and put into addresses. Texts and QDateTime values
 * go through normalizeTime in several forms, isDateText answers whether a text is a date, and
 * fillTimePlaceholders swaps numbered marks for parts of a given day. Tables are built by slots
 * ending in _data, and Qt Test runs the slot of the same name once per row. An unreadable date is
 * expected as an empty string, so there is no separate error to look for. One test changes Qt's
 * default locale, which the whole process shares, and puts it back.
 */
#include "extract/TimeText.h"

#include <QLocale>
#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

class TestTimeText : public QObject
{
    Q_OBJECT
private slots:
    void normalizeText_data()
    {
        QTest::addColumn<QString>("text");
        // An int rather than a TimeForm, cast at the call, so that a row can also pass 3, a number
        // for which empty text is expected.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("normal");
        const QString t = u"2016-7-22 9:05:00"_s;
        QTest::newRow("kind 5") << t << 5 << u"20160722"_s;
        QTest::newRow("kind 2") << t << 2 << u"2016-07-22"_s;
        // The numbers are joined without padding, so this form cannot be read back: 2016-1-11 and
        // 2016-11-1 both give 2016111.
        QTest::newRow("kind 6") << t << 6 << u"2016722"_s;
        QTest::newRow("kind 9") << t << 9 << u"2016-7-22"_s;
        QTest::newRow("year month day characters") << u"2016年7月22日"_s << 5 << u"20160722"_s;
        QTest::newRow("slashes") << u"2016/7/5"_s << 2 << u"2016-07-05"_s;
        // A time without a date counts from day zero of OLE Automation dates, 30 December 1899.
        QTest::newRow("time alone") << u"15:30"_s << 5 << u"18991230"_s;
        QTest::newRow("unused kind") << t << 3 << u""_s;
        QTest::newRow("not a date") << u"2016-13-01"_s << 5 << u""_s;
    }
    void normalizeText()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, normal);
        QCOMPARE(normalizeTime(QStringView(text), TimeForm(kind)), normal);
    }

    void isDateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("date");
        QTest::newRow("dashes") << u"2016-07-22"_s << true;
        QTest::newRow("short month and day") << u"2016/7/2"_s << true;
        QTest::newRow("characters") << u"2016年07月22日"_s << true;
        QTest::newRow("with time") << u"2016-07-22 15:30:00"_s << true;
        QTest::newRow("with short time") << u"2016年7月22日 9:05"_s << true;
        // Agrees with normalizeText, where the same text gets a day, 18991230.
        QTest::newRow("time alone") << u"15:30"_s << true;
        QTest::newRow("time with seconds") << u"23:59:59"_s << true;
        QTest::newRow("blanks around") << u" 2016-07-22 "_s << true;
        QTest::newRow("leap day") << u"2016-02-29"_s << true;
        QTest::newRow("no leap day") << u"2015-02-29"_s << false;
        QTest::newRow("day 31 of a 30-day month") << u"2016-04-31"_s << false;
        QTest::newRow("hour 24") << u"24:00"_s << false;
        QTest::newRow("mixed separators") << u"2016-07/22"_s << false;
        QTest::newRow("two-digit year") << u"16-07-22"_s << false;
        // The compact form is written by normalizeTime but not recognised here as a date.
        QTest::newRow("digits only") << u"20160722"_s << false;
        QTest::newRow("weekday") << u"2016-07-22 周五"_s << false;
        QTest::newRow("markup") << u"<b>2016-07-22</b>"_s << false;
        QTest::newRow("word") << u"code"_s << false;
        QTest::newRow("empty") << u""_s << false;
        // Full-width digits are decimal digits to Unicode, so QChar::isDigit accepts them; a check
        // built on it alone would let this row through.
        QTest::newRow("full-width digits") << u"２０１６-07-22"_s << false;
        QTest::newRow("ISO T separator") << u"2016-07-22T15:30"_s << false;
        QTest::newRow("three-digit day") << u"2016-07-229"_s << false;
        QTest::newRow("time without minutes") << u"2016-07-22 15"_s << false;
    }
    void isDateText()
    {
        QFETCH(QString, text);
        QFETCH(bool, date);
        // Qualified because inside the class the bare name finds the slot, which takes no
        // arguments.
        QCOMPARE(korvesta::isDateText(text), date);
    }

    // Daily lists write the month and day alone, monthly data the year and month.
    void shortDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("compact"); // empty: not a date
        // A fixed day keeps the rows independent of the machine's clock. 2023 has no 29 February,
        // which the leap day row with this date relies on.
        const QDate today(2023, 3, 15);
        QTest::newRow("month-day of today's year") << u"07-22"_s << today << u"20230722"_s;
        QTest::newRow("month/day unpadded") << u"7/2"_s << today << u"20230702"_s;
        QTest::newRow("month-day with a time") << u"12-31 15:30"_s << today << u"20231231"_s;
        QTest::newRow("leap day in a leap year") << u"2-29"_s << QDate(2024, 1, 2) << u"20240229"_s;
        // QString() here and u""_s in the other table expect the same thing, as Qt compares a null
        // and an empty string as equal.
        QTest::newRow("leap day in another year") << u"2-29"_s << today << QString();
        QTest::newRow("no month 13") << u"13-01"_s << today << QString();
        QTest::newRow("mixed separators") << u"07-22/1"_s << today << QString();
        QTest::newRow("month-day without today") << u"07-22"_s << QDate() << QString();
        QTest::newRow("year-month") << u"2016-07"_s << today << u"20160701"_s;
        // The year stands in the text, so an invalid today does no harm, while the bare 07-22
        // above cannot be completed without one.
        QTest::newRow("year/month unpadded") << u"2016/7"_s << QDate() << u"20160701"_s;
        QTest::newRow("no month 13 of a year") << u"2016-13"_s << today << QString();
        QTest::newRow("year-month, then the other separator") << u"2016-07/22"_s << today << QString();
        QTest::newRow("full-width blanks around") << u"\u30002016-07-22\u3000"_s << today << u"20160722"_s;
        QTest::newRow("full-width blank before a month-day") << u"\u30007-22"_s << today << u"20230722"_s;
        QTest::newRow("two-digit year") << u"16-07-22"_s << today << QString();
        QTest::newRow("three-digit year") << u"216-07-22"_s << today << QString();
        // Its start, 6/07, would pass as 7 June of today's year; the rest of the text has to count
        // too.
        QTest::newRow("one-digit year") << u"6/07/22"_s << today << QString();
        QTest::newRow("three digits then a month") << u"216-07"_s << today << QString();
        QTest::newRow("time alone still") << u"15:30"_s << today << u"18991230"_s;
    }
    void shortDates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, today);
        QFETCH(QString, compact);
        QCOMPARE(normalizeTime(QStringView(text), TimeForm::Compact, today), compact);
    }

    // US English puts the month first and German the day, so a reading that followed the locale
    // could take 7/5 for 7 May.
    void readingIgnoresLocale()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString us = normalizeTime(u"2016/7/5"_s, TimeForm::Compact);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString de = normalizeTime(u"2016/7/5"_s, TimeForm::Compact);
        // Restored before the comparisons, because a failing QCOMPARE leaves the slot at once and
        // later tests would run under the German locale.
        QLocale::setDefault(saved);
        QCOMPARE(us, u"20160705"_s);
        QCOMPARE(de, us);
    }

    // One minute before midnight must still give the same day, and an invalid QDateTime gives
    // empty text.
    void normalizeValue()
    {
        const QDateTime day(QDate(2016, 7, 5), QTime(23, 59));
        QCOMPARE(normalizeTime(day, TimeForm::Dashed), u"2016-07-05"_s);
        QCOMPARE(normalizeTime(day, TimeForm::Compact), u"20160705"_s);
        QCOMPARE(normalizeTime(day, TimeForm::Unpadded), u"201675"_s);
        QCOMPARE(normalizeTime(day, TimeForm::DashedShort), u"2016-7-5"_s);
        QCOMPARE(normalizeTime(QDateTime(), TimeForm::Compact), u""_s);
    }

    void placeholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("filled");
        QTest::newRow("query") << u"d=【时间2】&y=【时间5】&m=【时间7】&n=【时间6】"_s
                               << u"d=20170105&y=2017&m=01&n=1"_s;
        // Month and day have one digit, so padded and unpadded marks differ: 6 gives 1 but 7 gives
        // 01, 8 gives 5 but 9 gives 05.
        QTest::newRow("all")
            << u"【时间1】 【时间2】 【时间3】 【时间4】 【时间5】 【时间6】 【时间7】 【时间8】 【时间9】"_s
            << u"2017-01-05 20170105 201715 2017-1-5 2017 1 01 5 05"_s;
        // The mark sits inside the note's own brackets; the inner pair is replaced and the outer
        // pair stays.
        QTest::newRow("twice and in a note")
            << u"【行情【时间9】】http://x/【时间9】.htm"_s << u"【行情05】http://x/05.htm"_s;
        QTest::newRow("ASCII brackets") << u"[时间1]"_s << u"[时间1]"_s;
        QTest::newRow("unknown digit") << u"【时间0】"_s << u"【时间0】"_s;
        QTest::newRow("none") << u"http://x/a.htm"_s << u"http://x/a.htm"_s;
    }
    void placeholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, filled);
        QCOMPARE(fillTimePlaceholders(text, QDateTime(QDate(2017, 1, 5), QTime(8, 0))), filled);
    }
};

QTEST_GUILESS_MAIN(TestTimeText)
#include "tst_timetext.moc"
