#include "extract/TextNumber.h"

#include <QVarLengthArray>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The number's characters as ASCII; most numbers fit the inline buffer, so no allocation.
using NumberChars = QVarLengthArray<char, 64>;

// Digits of a mantissa or exponent, appended to out; returns how many.
int readDigits(Cursor& in, NumberChars& out)
{
    int count = 0;
    for (; isAsciiDigit(in.peek()); in.next(), ++count)
        out.append(char(in.peek().unicode()));
    return count;
}

// The fifteen significant digits of a magnitude and the power of ten of the first: 1234.5
// gives "123450000000000" and 3. Rounded half away from zero, as Qt's 'g' formatting rounds: an
// exact tie at the sixteenth digit goes up, where the library's shortest form would go to even.
struct Digits
{
    std::string digits;
    int exponent = 0;
};

// Digits and exponent of a "d.ddde±x" text.
Digits splitScientific(std::string_view e)
{
    const size_t ePos = e.find('e');
    Digits out;
    out.digits += e.front();
    if (ePos > 2)
        out.digits += e.substr(2, ePos - 2);
    std::from_chars(e.data() + ePos + (e[ePos + 1] == '+' ? 2 : 1), e.data() + e.size(), out.exponent);
    return out;
}

Digits fifteenDigits(double magnitude)
{
    // Sixteen correctly rounded digits decide unless the last is 5: then the exact value lies
    // within half a unit of a tie, and only its exact expansion (at most 767 digits) tells.
    char buffer[800];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 15);
    Digits out = splitScientific(std::string_view(buffer, written.ptr));
    bool up = out.digits[15] >= '6';
    if (out.digits[15] == '5') {
        written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific, 766);
        out = splitScientific(std::string_view(buffer, written.ptr));
        up = out.digits[15] >= '5';
    }
    out.digits.resize(15);
    if (up) {
        int i = 14;
        for (; i >= 0 && out.digits[size_t(i)] == '9'; --i)
            out.digits[size_t(i)] = '0';
        if (i < 0) {
            out.digits.insert(out.digits.begin(), '1');
            out.digits.pop_back();
            ++out.exponent;
        } else {
            ++out.digits[size_t(i)];
        }
    }
    return out;
}

// A value that is the double nearest to units / 10^decimals, |units| below 10^15: its fifteen
// significant digits are those of units, so its texts come from that whole number directly. Most
// values a source gives (prices, amounts) are such, with three decimals or six.
struct Decimal
{
    qint64 units = 0;
    int decimals = 0;
};

std::optional<Decimal> exactDecimal(double value)
{
    constexpr double kBelow = 1e15; // units a double holds exactly, and fifteen digits show
    if (!(std::fabs(value) < 1e12))
        return std::nullopt;
    for (const auto& [decimals, scale] : {std::pair{3, 1e3}, std::pair{6, 1e6}}) {
        const double units = std::nearbyint(value * scale);
        if (std::fabs(units) < kBelow && units / scale == value)
            return Decimal{qint64(units), decimals};
    }
    return std::nullopt;
}

// The thousandths of an exact decimal without their sign, rounded half away from zero.
quint64 thousandths(const Decimal& exact)
{
    const quint64 units = quint64(std::llabs(exact.units));
    return exact.decimals == 6 ? (units + 500) / 1000 : units;
}

} // namespace

char* putDigits(quint64 number, char* end)
{
    do {
        *--end = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return end;
}

double leadingNumber(QStringView text)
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

    NumberChars number;
    if (in.peek() == u'-')
        number.append('-');
    if (in.peek() == u'-' || in.peek() == u'+')
        in.next();
    int digits = readDigits(in, number);
    if (in.peek() == u'.') {
        number.append('.');
        in.next();
        digits += readDigits(in, number);
    }
    if (digits == 0)
        return 0;

    const QChar e = in.peek().toUpper();
    if (e == u'E' || e == u'D') {
        // an exponent marker without digits after it is not part of the number
        const qsizetype mark = in.position();
        const qsizetype length = number.size();
        number.append('e');
        in.next();
        if (in.peek() == u'-' || in.peek() == u'+') {
            number.append(char(in.peek().unicode()));
            in.next();
        }
        if (readDigits(in, number) == 0) {
            number.resize(length);
            in.reset(mark);
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.constData(), number.constData() + number.size(), value);
    // an overflowing text would otherwise carry infinity into codes and values
    if (error != std::errc() || end != number.constData() + number.size() || !std::isfinite(value))
        return 0;
    return value;
}

bool isPlainNumber(QStringView text)
{
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    const qsizetype intStart = i;
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    if (i == intStart)
        return false;
    if (i < text.size() && text[i] == u'.') {
        const qsizetype fraction = ++i;
        while (i < text.size() && isAsciiDigit(text[i]))
            ++i;
        if (i == fraction)
            return false;
    }
    return i == text.size();
}

std::optional<PlainNumber> readPlainNumber(QStringView text)
{
    const qsizetype size = text.size();
    qsizetype i = text.startsWith(u'-') ? 1 : 0;
    int significant = 0; // digits from the first that is not 0 on
    int decimals = 0;
    quint64 mantissa = 0; // of the first nineteen significant digits
    const auto digits = [&](bool fraction) {
        const qsizetype from = i;
        for (; i < size && isAsciiDigit(text[i]); ++i) {
            const int digit = text[i].unicode() - u'0';
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant <= 19)
                mantissa = mantissa * 10 + quint64(digit);
            decimals += fraction ? 1 : 0;
        }
        return i > from;
    };
    if (!digits(false))
        return std::nullopt;
    if (i < size && text[i] == u'.') {
        ++i;
        if (!digits(true))
            return std::nullopt;
    }
    if (i != size)
        return std::nullopt;
    PlainNumber read;
    // Fifteen significant digits pin a normal double: its fifteen-digit text is the one it was read from.
    read.readsBack = significant <= 15;
    double value = 0;
    if (significant <= 15 && decimals <= 22) {
        // The whole digits and the power of ten are both exact doubles, so one division rounds the
        // quotient once, correctly, as reading the text does.
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        value = double(mantissa) / kPowers[decimals];
        if (text.startsWith(u'-'))
            value = -value;
    } else {
        NumberChars chars;
        for (const QChar c : text)
            chars.append(char(c.unicode()));
        const char* end = chars.constData() + chars.size();
        const auto result = std::from_chars(chars.constData(), end, value);
        if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
            return read;
    }
    read.value = value;
    read.readsBack = read.readsBack && (value == 0 || std::fabs(value) >= 1e-300);
    return read;
}

bool isNumberText(QStringView text)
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

char* putNumberText(double number, char* end)
{
    char* begin = end;
    if (number == 0 || !std::isfinite(number)) {
        *--begin = '0';
        return begin;
    }
    // Whole numbers below 10^15 are their own shortest text; codes, dates and most values.
    if (std::fabs(number) < 1e15 && number == std::trunc(number)) {
        begin = putDigits(quint64(std::fabs(number)), end);
        if (number < 0)
            *--begin = '-';
        return begin;
    }
    // The shortest fifteen-digit text of units / 10^decimals: its digits, trailing zeros dropped.
    // Below 10^-4 the text takes an exponent, which the general way below writes.
    if (const std::optional<Decimal> exact = exactDecimal(number); exact && std::fabs(number) >= 1e-4) {
        quint64 units = quint64(std::llabs(exact->units));
        int decimals = exact->decimals;
        for (; units != 0 && units % 10 == 0; units /= 10)
            --decimals; // not whole, so a decimal stays
        begin = putDigits(units, end);
        while (end - begin <= decimals)
            *--begin = '0';
        std::memmove(begin - 1, begin, size_t(end - begin - decimals));
        --begin;
        end[-decimals - 1] = '.';
        if (number < 0)
            *--begin = '-';
        return begin;
    }

    auto [digits, exponent] = fifteenDigits(std::fabs(number));
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string out;
    if (number < 0)
        out += '-';
    const int count = int(digits.size());
    if (exponent >= 15 || exponent <= -5) {
        out += digits.front();
        if (count > 1)
            out.append(".").append(digits, 1);
        out += 'E';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out.append("0.").append(size_t(-exponent - 1), '0').append(digits);
    } else if (count <= exponent + 1) {
        out.append(digits).append(size_t(exponent + 1 - count), '0');
    } else {
        out.append(digits, 0, size_t(exponent + 1)).append(".").append(digits, size_t(exponent + 1));
    }
    return std::copy_backward(out.cbegin(), out.cend(), end);
}

QString numberText(double number)
{
    char buffer[kNumberTextSize];
    char* const end = buffer + sizeof buffer;
    const char* begin = putNumberText(number, end);
    return QString::fromLatin1(begin, end - begin);
}

namespace {

// The three-decimal text in ASCII. Rounded on the fifteen significant digits the value is shown
// with, so that a value shown as "1.0005" gives "1.001" rather than what its binary neighbour
// would give.
std::string threeDecimalChars(double value)
{
    std::string digits; // the value times 1000, rounded half away from zero
    if (value != 0 && std::isfinite(value)) {
        const auto [mantissa, exponent] = fifteenDigits(std::fabs(value));
        const int keep = exponent + 4; // digits down to the thousandths
        const int size = int(mantissa.size());
        if (keep > 0) {
            digits.assign(mantissa, 0, size_t(std::min(keep, size)));
            if (keep > size)
                digits.append(size_t(keep - size), '0');
        }
        if (keep >= 0 && keep < size && mantissa[size_t(keep)] >= '5') {
            int i = int(digits.size()) - 1;
            for (; i >= 0 && digits[size_t(i)] == '9'; --i)
                digits[size_t(i)] = '0';
            if (i < 0)
                digits.insert(digits.begin(), '1');
            else
                ++digits[size_t(i)];
        }
    }
    const size_t firstNonZero = digits.find_first_not_of('0');
    digits.erase(0, firstNonZero == std::string::npos ? digits.size() : firstNonZero);
    const bool zero = digits.empty();
    if (digits.size() < 4)
        digits.insert(0, 4 - digits.size(), '0');
    digits.insert(digits.size() - 3, 1, '.');
    if (value < 0 && !zero)
        digits.insert(digits.begin(), '-');
    return digits;
}

} // namespace

char* putThousandthsText(qint64 thousandths, char* end)
{
    const quint64 units = quint64(thousandths < 0 ? -thousandths : thousandths);
    char* begin = putDigits(units, end);
    while (end - begin < 4)
        *--begin = '0';
    std::memmove(begin - 1, begin, size_t(end - begin - 3));
    --begin;
    end[-4] = '.';
    if (thousandths < 0)
        *--begin = '-';
    return begin;
}

std::optional<qint64> exactThousandths(double value)
{
    const std::optional<Decimal> exact = exactDecimal(value);
    if (!exact)
        return std::nullopt;
    const qint64 units = qint64(thousandths(*exact));
    return value < 0 ? -units : units;
}

QString threeDecimals(double value)
{
    if (const std::optional<qint64> units = exactThousandths(value)) {
        char buffer[kThousandthsTextSize];
        char* const end = buffer + sizeof buffer;
        const char* begin = putThousandthsText(*units, end);
        return QString::fromLatin1(begin, end - begin);
    }
    const std::string text = threeDecimalChars(value);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

double thousandthsValue(qint64 thousandths)
{
    return thousandths == 0 ? 0 : double(thousandths) / 1e3;
}

double roundedToThreeDecimals(double value)
{
    if (const std::optional<qint64> units = exactThousandths(value))
        return thousandthsValue(*units);
    const std::string text = threeDecimalChars(value);
    double rounded = 0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

std::optional<double> parseDouble(QStringView text)
{
    // Blanks around the number are allowed, as a reader of typed numbers allows them.
    text = text.trimmed();
    if (text.startsWith(u'+'))
        text = text.sliced(1);
    NumberChars chars;
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        chars.append(char(c.unicode()));
    }
    double value = 0;
    const char* end = chars.constData() + chars.size();
    const auto result = std::from_chars(chars.constData(), end, value);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace korvesta
