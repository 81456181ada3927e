#include "extract/TextNumber.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isSkipped(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

int digitValue(QChar c, int base)
{
    int v = -1;
    if (isAsciiDigit(c))
        v = c.unicode() - u'0';
    else if (c >= u'a' && c <= u'f')
        v = c.unicode() - u'a' + 10;
    else if (c >= u'A' && c <= u'F')
        v = c.unicode() - u'A' + 10;
    return v < base ? v : -1;
}

// Walks a text the way the number reader does: skipped characters do not exist for it.
class Cursor
{
public:
    explicit Cursor(QStringView text) : m_text(text) { skip(); }
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    void next()
    {
        ++m_pos;
        skip();
    }
    qsizetype position() const { return m_pos; }
    void reset(qsizetype pos) { m_pos = pos; }

private:
    void skip()
    {
        while (!atEnd() && isSkipped(m_text[m_pos]))
            ++m_pos;
    }
    QStringView m_text;
    qsizetype m_pos = 0;
};

double readInteger(Cursor& in, int base)
{
    double value = 0;
    for (int d; (d = digitValue(in.peek(), base)) >= 0; in.next())
        value = value * base + d;
    return value;
}

// Digits of a mantissa or exponent, appended to out; returns how many.
int readDigits(Cursor& in, QString& out)
{
    int count = 0;
    for (; isAsciiDigit(in.peek()); in.next(), ++count)
        out.append(in.peek());
    return count;
}

} // namespace

double LeadingNumber(QStringView text)
{
    Cursor in(text);
    if (in.peek() == u'&') {
        in.next();
        const QChar kind = in.peek().toUpper();
        if (kind == u'H' || kind == u'O') {
            in.next();
            const double value = readInteger(in, kind == u'H' ? 16 : 8);
            return std::isfinite(value) ? value : 0;
        }
        return 0;
    }

    QString number;
    if (in.peek() == u'-' || in.peek() == u'+') {
        number.append(in.peek());
        in.next();
    }
    int digits = readDigits(in, number);
    if (in.peek() == u'.') {
        number.append(u'.');
        in.next();
        digits += readDigits(in, number);
    }
    if (digits == 0)
        return 0;

    const QChar e = in.peek().toUpper();
    if (e == u'E' || e == u'D') {
        // an exponent marker without digits after it is not part of the number
        const qsizetype mark = in.position();
        QString exponent = u"e"_s;
        in.next();
        if (in.peek() == u'-' || in.peek() == u'+') {
            exponent.append(in.peek());
            in.next();
        }
        if (readDigits(in, exponent) > 0)
            number.append(exponent);
        else
            in.reset(mark);
    }
    // an overflowing text would otherwise carry infinity into codes and values
    const double value = number.toDouble();
    return std::isfinite(value) ? value : 0;
}

bool IsNumberText(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    const QStringView t = text.sliced(begin, end - begin);

    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
        ++i;
    int digits = 0;
    while (i < t.size()) {
        if (isAsciiDigit(t[i])) {
            ++digits;
            ++i;
        } else if (t[i] == u',' && i > 0 && isAsciiDigit(t[i - 1]) && i + 1 < t.size() &&
                   isAsciiDigit(t[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && isAsciiDigit(t[i])) {
            ++digits;
            ++i;
        }
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i].toUpper() == u'E' || t[i].toUpper() == u'D')) {
        ++i;
        if (i < t.size() && (t[i] == u'-' || t[i] == u'+'))
            ++i;
        const qsizetype start = i;
        while (i < t.size() && isAsciiDigit(t[i]))
            ++i;
        if (i == start)
            return false;
    }
    return i == t.size();
}

QString NumberText(double number)
{
    if (number == 0 || !std::isfinite(number))
        return u"0"_s;

    // "d.dddddddddddddde±x": fifteen significant digits, correctly rounded
    const QString e = QString::number(std::fabs(number), 'e', 14);
    const qsizetype ePos = e.indexOf(u'e');
    QString digits = e.first(ePos);
    digits.remove(1, 1);
    while (digits.size() > 1 && digits.endsWith(u'0'))
        digits.chop(1);
    const int exponent = e.sliced(ePos + 1).toInt();

    QString out;
    if (number < 0)
        out.append(u'-');
    if (exponent >= 15 || exponent <= -5) {
        out.append(digits.front());
        if (digits.size() > 1)
            out.append(u'.').append(digits.sliced(1));
        out.append(u'E').append(exponent < 0 ? u'-' : u'+');
        out.append(QString::number(std::abs(exponent)).rightJustified(2, u'0'));
    } else if (exponent < 0) {
        out.append(u"0."_s).append(QString(-exponent - 1, u'0')).append(digits);
    } else if (digits.size() <= exponent + 1) {
        out.append(digits).append(QString(exponent + 1 - digits.size(), u'0'));
    } else {
        out.append(digits.first(exponent + 1)).append(u'.').append(digits.sliced(exponent + 1));
    }
    return out;
}

} // namespace korvesta
