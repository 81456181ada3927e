/*
 * Walks back from a date to the nearest open weekday and writes that day into placeholder text.
 * The closed days come from settings keys parsed into a set; the date forms are borrowed from
 * fillTimePlaceholders, one digit at a time.
 */
#include "extract/TradingDay.h"

#include "extract/TimeText.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Far enough back for any list of holidays, short enough that a list closing every day ends.
constexpr int kMaxDaysBack = 366;

} // namespace

// Sunday 2016-07-10 with the 8th closed steps over the 10th, 9th and 8th and gives Thursday the
// 7th.
QDate lastTradingDay(QDate day, const QSet<QDate>& closedDays)
{
    QDate at = day;
    for (int back = 0; back < kMaxDaysBack; ++back, at = at.addDays(-1)) {
        if (at.dayOfWeek() <= 5 && !closedDays.contains(at))
            return at;
    }
    // Reached only when 366 days in a row, the given one included, were weekends or closed; this
    // earlier day is itself untested.
    return at;
}

QString fillTradingDayPlaceholders(const QString& text, const QDateTime& now, const QSet<QDate>& closedDays)
{
    if (!text.contains(u"【交易日"_s))
        return text;
    const QDateTime tradingDay(lastTradingDay(now.date(), closedDays), now.time());
    QString out = text;
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        // the same forms as the day placeholders, taken from the trading day
        const QString value = fillTimePlaceholders(u"【时间"_s + QChar(digit) + u'】', tradingDay);
        out.replace(u"【交易日"_s + QChar(digit) + u'】', value);
    }
    return out;
}

QSet<QDate> readClosedDays(const QList<std::pair<QString, QString>>& entries, QStringList* rejected)
{
    QSet<QDate> days;
    for (const auto& [key, note] : entries) {
        const QString name = key.trimmed();
        const bool digits = name.size() == 8 && std::all_of(name.cbegin(), name.cend(),
                                                            [](QChar c) { return c >= u'0' && c <= u'9'; });
        // Eight digits can still name no day: 20160230 parses as invalid and is rejected.
        const QDate day = digits ? QDate::fromString(name, u"yyyyMMdd"_s) : QDate();
        if (day.isValid())
            days.insert(day);
        else if (rejected)
            rejected->append(key);
    }
    return days;
}

} // namespace korvesta
