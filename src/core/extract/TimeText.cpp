#include "extract/TimeText.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace korvesta {

Clock SystemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

namespace {

std::optional<QTime> readTime(const QRegularExpressionMatch& m, int first)
{
    if (!m.hasCaptured(first))
        return QTime(0, 0);
    const int h = m.capturedView(first).toInt();
    const int min = m.capturedView(first + 1).toInt();
    const int s = m.hasCaptured(first + 2) ? m.capturedView(first + 2).toInt() : 0;
    if (!QTime::isValid(h, min, s))
        return std::nullopt;
    return QTime(h, min, s);
}

} // namespace

std::optional<QDateTime> ReadDateText(QStringView text)
{
    // The same forms on every locale. Separators of one date must agree; digits are ASCII.
    static const QRegularExpression dateForm(
        uR"(^ *(?:(\d{4})(?:([-/])(\d{1,2})\2(\d{1,2})|年(\d{1,2})月(\d{1,2})日)(?: +(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?)?)"
        uR"(|(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?) *$)"_s);
    const QRegularExpressionMatch m = dateForm.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    QDate date(1899, 12, 30);
    std::optional<QTime> time;
    if (m.hasCaptured(1)) {
        const bool dashed = m.hasCaptured(2);
        const int y = m.capturedView(1).toInt();
        const int mo = m.capturedView(dashed ? 3 : 5).toInt();
        const int d = m.capturedView(dashed ? 4 : 6).toInt();
        if (!QDate::isValid(y, mo, d))
            return std::nullopt;
        date = QDate(y, mo, d);
        time = readTime(m, 7);
    } else {
        time = readTime(m, 10);
    }
    if (!time)
        return std::nullopt;
    // UTC: a local midnight that a daylight-saving change skips must not move the day
    return QDateTime(date, *time, Qt::UTC);
}

bool IsDateText(QStringView text)
{
    return ReadDateText(text).has_value();
}

QString NormalizeTime(const QDateTime& value, int kind)
{
    if (!value.isValid())
        return {};
    const QDate d = value.date();
    const QString year = QString::number(d.year());
    const QString month2 = QString::number(d.month()).rightJustified(2, u'0');
    const QString day2 = QString::number(d.day()).rightJustified(2, u'0');
    switch (kind) {
    case 2:
        return year + u'-' + month2 + u'-' + day2;
    case 5:
        return year + month2 + day2;
    case 6:
        return year + QString::number(d.month()) + QString::number(d.day());
    case 9:
        return year + u'-' + QString::number(d.month()) + u'-' + QString::number(d.day());
    default:
        return {};
    }
}

QString NormalizeTime(QStringView dateText, int kind)
{
    const std::optional<QDateTime> value = ReadDateText(dateText);
    return value ? NormalizeTime(*value, kind) : QString();
}

QString 替换时间格式(const QString& text, const QDateTime& now)
{
    const QDate d = now.date();
    const QString values[9] = {
        NormalizeTime(now, 2),
        NormalizeTime(now, 5),
        NormalizeTime(now, 6),
        NormalizeTime(now, 9),
        QString::number(d.year()),
        QString::number(d.month()),
        QString::number(d.month()).rightJustified(2, u'0'),
        QString::number(d.day()),
        QString::number(d.day()).rightJustified(2, u'0'),
    };
    QString out = text;
    for (int i = 0; i < 9; ++i)
        out.replace(u"【时间"_s + QChar(u'1' + i) + u'】', values[i]);
    return out;
}

} // namespace korvesta
