#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace korvesta {

using Clock = std::function<QDateTime()>;
Clock systemClock();

// The date forms a source may carry: y-m-d, y/m/d, y年m月d日, y-m and y/m (the first of the
// month), m-d and m/d (that day of today's year; no date without today), each optionally
// followed by a blank and h:m[:s], or a time of day alone (which stands for 30 December 1899).
// Years have four digits. Blanks around, full-width ones too, are allowed.
bool isDateText(QStringView text, const QDate& today = {});
std::optional<QDateTime> readDateText(QStringView text, const QDate& today = {});

// Whether an eight-digit number YYYYMMDD names a day of the calendar.
bool isCalendarDay(quint32 yyyymmdd);

// The date forms a time text is brought to (the numbers are the original's format kinds).
enum class TimeForm {
    Dashed = 2,      // "2016-07-05"
    Compact = 5,     // "20160705"
    Unpadded = 6,    // "201675"
    DashedShort = 9, // "2016-7-5"
};
QString normalizeTime(const QDateTime& value, TimeForm form);
// Empty when the text is not a date text.
QString normalizeTime(QStringView dateText, TimeForm form, const QDate& today = {});

// Fills 【时间1】..【时间9】 from one reading of the clock.
QString fillTimePlaceholders(const QString& text, const QDateTime& now); // 替换时间格式

} // namespace korvesta
