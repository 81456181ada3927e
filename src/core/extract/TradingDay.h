#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <utility>

namespace korvesta {

// The most recent weekday on or before the day that is not a closed day.
QDate lastTradingDay(QDate day, const QSet<QDate>& closedDays);

// Fills 【交易日1】..【交易日9】 in the forms of 【时间1】..【时间9】, from the last trading day.
QString fillTradingDayPlaceholders(const QString& text, const QDateTime& now, const QSet<QDate>& closedDays);

// The days of a settings section of closed days: keys of eight digits (yyyymmdd) naming a real
// date; the values are the user's notes. Other keys come back in rejected.
QSet<QDate> readClosedDays(const QList<std::pair<QString, QString>>& entries,
                           QStringList* rejected = nullptr);

} // namespace korvesta
