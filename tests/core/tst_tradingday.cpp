/*
 * Checks the search for the last trading day on or before a given day, and the placeholders filled
 * with it. Key and value pairs go through readClosedDays, which yields a set of dates;
 * lastTradingDay then steps back over weekends and the days in that set.
 */
#include "extract/TradingDay.h"

#include <QTest>

using namespace korvesta;
using namespace Qt::StringLiterals;

class TestTradingDay : public QObject
{
    Q_OBJECT

private slots:
    void tradingDayGoesBack_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("closed");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("friday") << QDate(2024, 1, 5) << QStringList() << QDate(2024, 1, 5);
        QTest::newRow("saturday") << QDate(2024, 1, 6) << QStringList() << QDate(2024, 1, 5);
        QTest::newRow("sunday") << QDate(2024, 1, 7) << QStringList() << QDate(2024, 1, 5);
        // 1 January 2024 is a Monday: once closed, the search passes Sunday and Saturday and ends
        // on Friday 29 December.
        QTest::newRow("new year closed")
            << QDate(2024, 1, 1) << QStringList{u"20240101"_s} << QDate(2023, 12, 29);
        // Starts on a Sunday, passes Saturday and the four closed days from Friday 4 back to
        // Tuesday 1 October, and ends on Monday.
        QTest::newRow("holiday week")
            << QDate(2024, 10, 6) << QStringList{u"20241001"_s, u"20241002"_s, u"20241003"_s, u"20241004"_s}
            << QDate(2024, 9, 30);
    }
    void tradingDayGoesBack()
    {
        QFETCH(QDate, today);
        QFETCH(QStringList, closed);
        QFETCH(QDate, expected);
        QList<std::pair<QString, QString>> entries;
        for (const QString& day : closed)
            entries.append({day, u"休市"_s});
        QCOMPARE(lastTradingDay(today, readClosedDays(entries)), expected);
    }

    void placeholdersTakeTheTradingDay()
    {
        // Sunday 5 March 2017: the trading day is Friday the 3rd; 时间 keeps today.
        const QDateTime now(QDate(2017, 3, 5), QTime(9, 30));
        const QString text =
            u"d=【交易日2】&a=【交易日1】&b=【交易日4】&y=【交易日5】&m=【交易日7】&n=【交易日8】&t=【时间2】"_s;
        QCOMPARE(fillTradingDayPlaceholders(text, now, {}),
                 u"d=20170303&a=2017-03-03&b=2017-3-3&y=2017&m=03&n=3&t=【时间2】"_s);
        QCOMPARE(fillTradingDayPlaceholders(u"[交易日1]"_s, now, {}), u"[交易日1]"_s);
    }

    void closedDayKeys()
    {
        QStringList rejected;
        // Blanks around a key are dropped. A dashed key and 30 February are refused and reported
        // in their given order; an empty value does not matter.
        const QSet<QDate> days = readClosedDays(
            {{u"20240101"_s, u"元旦"_s}, {u"2024-02-10"_s, {}}, {u"20240230"_s, {}}, {u" 20240212 "_s, {}}},
            &rejected);
        QCOMPARE(days, (QSet<QDate>{QDate(2024, 1, 1), QDate(2024, 2, 12)}));
        QCOMPARE(rejected, (QStringList{u"2024-02-10"_s, u"20240230"_s}));
        // a list that closes every day cannot hang a fetch
        QSet<QDate> all;
        for (QDate d(2023, 1, 1); d <= QDate(2024, 1, 10); d = d.addDays(1))
            all.insert(d);
        // The set closes 375 days in a row, so the search needs a bound; which day it then gives
        // is left open.
        QVERIFY(lastTradingDay(QDate(2024, 1, 10), all).isValid());
    }
};

QTEST_GUILESS_MAIN(TestTradingDay)
#include "tst_tradingday.moc"
