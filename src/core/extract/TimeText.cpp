#include "extract/TimeText.h"


using namespace Qt::StringLiterals;

namespace korvesta {

Clock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

namespace {

// A small reader over the text; digits are ASCII only.
class Reader
{
public:
    explicit Reader(QStringView text) : m_text(text) {}
    bool atEnd() const { return m_pos == m_text.size(); }
    bool take(QChar c)
    {
        if (atEnd() || m_text[m_pos] != c)
            return false;
        ++m_pos;
        return true;
    }
    // A full-width blank is a blank too: Chinese pages pad dates with it.
    void skipBlanks()
    {
        while (take(u' ') || take(QChar(0x3000))) {
        }
    }
    // Between min and max digits; -1 when fewer than min.
    int number(int min, int max)
    {
        int value = 0;
        int count = 0;
        while (count < max && !atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9') {
            value = value * 10 + (m_text[m_pos].unicode() - u'0');
            ++m_pos;
            ++count;
        }
        return count >= min ? value : -1;
    }
    qsizetype position() const { return m_pos; }
    void reset(qsizetype pos) { m_pos = pos; }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// h:m[:s] on a 24-hour clock.
std::optional<QTime> readClock(Reader& in)
{
    const int h = in.number(1, 2);
    if (h < 0 || !in.take(u':'))
        return std::nullopt;
    const int m = in.number(1, 2);
    if (m < 0)
        return std::nullopt;
    int s = 0;
    if (in.take(u':') && (s = in.number(1, 2)) < 0)
        return std::nullopt;
    if (!QTime::isValid(h, m, s))
        return std::nullopt;
    return QTime(h, m, s);
}

} // namespace

std::optional<QDateTime> readDateText(QStringView text, const QDate& today)
{
    // The same forms on every locale: y-m-d, y/m/d or y年m月d日, y-m or y/m (its first day),
    // m-d or m/d (of today's year), each with an optional time after blanks; or a time alone.
    // The separators of one date must agree.
    Reader in(text);
    in.skipBlanks();
    QDate date(1899, 12, 30);
    QTime time(0, 0);
    const qsizetype start = in.position();
    int year = in.number(4, 4);
    bool hasDate = year >= 0 && !in.atEnd() && !in.take(u':');
    int month = -1;
    int day = -1;
    if (hasDate) {
        if (in.take(u'年')) {
            month = in.number(1, 2);
            if (month < 0 || !in.take(u'月'))
                return std::nullopt;
            day = in.number(1, 2);
            if (day < 0 || !in.take(u'日'))
                return std::nullopt;
        } else {
            const QChar separator = in.take(u'-') ? u'-' : in.take(u'/') ? u'/' : QChar();
            if (separator.isNull())
                return std::nullopt;
            month = in.number(1, 2);
            if (month < 0)
                return std::nullopt;
            // a month alone stands for its first day
            day = in.take(separator) ? in.number(1, 2) : 1;
            if (day < 0)
                return std::nullopt;
        }
    } else {
        // A month and day alone belong to today's year. One to three digits before the first
        // separator are never a year.
        in.reset(start);
        month = in.number(1, 2);
        const QChar separator = month < 0 ? QChar() : in.take(u'-') ? u'-' : in.take(u'/') ? u'/' : QChar();
        if (!separator.isNull()) {
            day = in.number(1, 2);
            if (day < 0 || !today.isValid())
                return std::nullopt;
            year = today.year();
            hasDate = true;
        }
    }
    if (hasDate) {
        if (!QDate::isValid(year, month, day))
            return std::nullopt;
        date = QDate(year, month, day);
        const qsizetype afterDate = in.position();
        in.skipBlanks();
        if (in.position() > afterDate && !in.atEnd()) {
            const std::optional<QTime> clock = readClock(in);
            if (!clock)
                return std::nullopt;
            time = *clock;
        }
    } else {
        in.reset(start);
        const std::optional<QTime> clock = readClock(in);
        if (!clock)
            return std::nullopt;
        time = *clock;
    }
    in.skipBlanks();
    if (!in.atEnd())
        return std::nullopt;
    // UTC: a local midnight that a daylight-saving change skips must not move the day
    return QDateTime(date, time, Qt::UTC);
}

bool isDateText(QStringView text, const QDate& today)
{
    return readDateText(text, today).has_value();
}

bool isCalendarDay(quint32 yyyymmdd)
{
    if (yyyymmdd < 10000101 || yyyymmdd > 99991231)
        return false;
    return QDate(int(yyyymmdd / 10000), int(yyyymmdd / 100 % 100), int(yyyymmdd % 100)).isValid();
}

QString normalizeTime(const QDateTime& value, TimeForm form)
{
    if (!value.isValid())
        return {};
    const QDate d = value.date();
    // The usual form of the usual years, written at once: every source row has a date.
    if (form == TimeForm::Compact && d.year() >= 1000 && d.year() <= 9999) {
        const int number = d.year() * 10000 + d.month() * 100 + d.day();
        char16_t digits[8];
        for (int i = 7, rest = number; i >= 0; --i, rest /= 10)
            digits[i] = char16_t(u'0' + rest % 10);
        return QString(reinterpret_cast<const QChar*>(digits), 8);
    }
    const QString year = QString::number(d.year());
    const QString month2 = QString::number(d.month()).rightJustified(2, u'0');
    const QString day2 = QString::number(d.day()).rightJustified(2, u'0');
    switch (form) {
    case TimeForm::Dashed:
        return year + u'-' + month2 + u'-' + day2;
    case TimeForm::Compact:
        return year + month2 + day2;
    case TimeForm::Unpadded:
        return year + QString::number(d.month()) + QString::number(d.day());
    case TimeForm::DashedShort:
        return year + u'-' + QString::number(d.month()) + u'-' + QString::number(d.day());
    }
    return {};
}

QString normalizeTime(QStringView dateText, TimeForm form, const QDate& today)
{
    const std::optional<QDateTime> value = readDateText(dateText, today);
    return value ? normalizeTime(*value, form) : QString();
}

QString fillTimePlaceholders(const QString& text, const QDateTime& now)
{
    const QDate d = now.date();
    const QString values[9] = {
        normalizeTime(now, TimeForm::Dashed),
        normalizeTime(now, TimeForm::Compact),
        normalizeTime(now, TimeForm::Unpadded),
        normalizeTime(now, TimeForm::DashedShort),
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
