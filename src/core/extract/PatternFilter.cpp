#include "extract/PatternFilter.h"

#include <QRegularExpression>

#include <optional>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Backtracking steps one match may take; far above what a sensible filter needs on a page.
constexpr int kMatchLimit = 1000000;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The UTF-16 unit a "\uXXXX" at `at` stands for.
std::optional<char16_t> escapedUnit(const QString& pattern, qsizetype at)
{
    if (at + 6 > pattern.size() || pattern[at] != u'\\' || pattern[at + 1] != u'u')
        return std::nullopt;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        if (!isHexDigit(pattern[i]))
            return std::nullopt;
    }
    return char16_t(pattern.sliced(at + 2, 4).toUShort(nullptr, 16));
}

struct UnitRange
{
    char16_t from;
    char16_t to;
};

// The units of one half of a surrogate pair as a pattern gives them: one "\uXXXX", or a class of
// nothing but such escapes and ranges of them. Where it ends; nullopt when it is no such set.
std::optional<qsizetype> surrogateSet(const QString& pattern, qsizetype at, bool high, QList<UnitRange>& ranges)
{
    const auto isHalf = [high](char16_t unit) {
        return high ? QChar::isHighSurrogate(unit) : QChar::isLowSurrogate(unit);
    };
    if (const std::optional<char16_t> unit = escapedUnit(pattern, at)) {
        if (!isHalf(*unit))
            return std::nullopt;
        ranges.append({*unit, *unit});
        return at + 6;
    }
    if (at >= pattern.size() || pattern[at] != u'[')
        return std::nullopt;
    qsizetype i = at + 1;
    while (i < pattern.size() && pattern[i] != u']') {
        const std::optional<char16_t> from = escapedUnit(pattern, i);
        if (!from)
            return std::nullopt;
        i += 6;
        char16_t to = *from;
        if (i + 1 < pattern.size() && pattern[i] == u'-' && pattern[i + 1] != u']') {
            const std::optional<char16_t> end = escapedUnit(pattern, i + 1);
            if (!end)
                return std::nullopt;
            to = *end;
            i += 7;
        }
        if (to < *from || !isHalf(*from) || !isHalf(to))
            return std::nullopt;
        ranges.append({*from, to});
    }
    if (i >= pattern.size() || ranges.isEmpty())
        return std::nullopt;
    return i + 1;
}

// A high surrogate set followed by a low one ("\ud83d\ude00", "\ud83d[\ude00-\ude4f]",
// "[\ud800-\udbff][\udc00-\udfff]") as the characters the pairs encode: script expressions match
// UTF-16 units, ours match characters, and a lone surrogate makes no valid pattern. Inside a
// class only a pair of single escapes is taken, as one character of it.
std::optional<qsizetype> surrogatePairs(const QString& pattern, qsizetype at, bool inClass, QString& out)
{
    QList<UnitRange> highs;
    QList<UnitRange> lows;
    const std::optional<qsizetype> afterHigh = surrogateSet(pattern, at, true, highs);
    if (!afterHigh || (inClass && pattern[at] == u'['))
        return std::nullopt;
    const std::optional<qsizetype> end = surrogateSet(pattern, *afterHigh, false, lows);
    if (!end || (inClass && pattern[*afterHigh] == u'['))
        return std::nullopt;
    QList<std::pair<char32_t, char32_t>> points;
    for (const UnitRange& high : std::as_const(highs)) {
        for (const UnitRange& low : std::as_const(lows)) {
            // every low half after a run of high ones is one run of characters
            if (low.from == 0xDC00 && low.to == 0xDFFF) {
                points.append({QChar::surrogateToUcs4(high.from, low.from), QChar::surrogateToUcs4(high.to, low.to)});
                continue;
            }
            for (char32_t unit = high.from; unit <= high.to; ++unit)
                points.append({QChar::surrogateToUcs4(char16_t(unit), low.from),
                               QChar::surrogateToUcs4(char16_t(unit), low.to)});
        }
    }
    const auto point = [](char32_t c) { return u"\\x{"_s + QString::number(c, 16) + u'}'; };
    if (points.size() == 1 && points.first().first == points.first().second) {
        out += point(points.first().first);
        return end;
    }
    out += u'[';
    for (const auto& [from, to] : std::as_const(points))
        out += from == to ? point(from) : point(from) + u'-' + point(to);
    out += u']';
    return end;
}

} // namespace

QString translateUnicodeEscapes(const QString& pattern)
{
    if (!pattern.contains(u"\\u"_s, Qt::CaseInsensitive))
        return pattern;
    QString out;
    out.reserve(pattern.size() + 8);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' || (c == u'[' && !inClass)) {
            if (const std::optional<qsizetype> end = surrogatePairs(pattern, i, inClass, out)) {
                i = *end - 1;
                continue;
            }
        }
        if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
        if (c != u'\\' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (escapedUnit(pattern, i)) {
            out += u"\\x{"_s + pattern.sliced(i + 2, 4) + u'}';
            i += 5;
        } else {
            // any other escape, "\\" included, passes whole, so its second character is not read
            // as the start of one
            out += c;
            out += pattern[i + 1];
            ++i;
        }
    }
    return out;
}

QString applyFilter(const QString& text, const QString& pattern, bool* limitHit)
{
    if (limitHit)
        *limitHit = false;
    // "." stops at a line feed only, as in the script expressions filters are written for.
    const QRegularExpression expression(u"(*LIMIT_MATCH=%1)"_s.arg(kMatchLimit) + translateUnicodeEscapes(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return text;
    QString out;
    qsizetype kept = 0;
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        out += QStringView(text).sliced(kept, match.capturedStart() - kept);
        kept = match.capturedEnd();
    }
    // The matches end at the first failure; one that is no plain "no match" is the bound.
    if (!expression.match(text, kept).isValid()) {
        if (limitHit)
            *limitHit = true;
        return text;
    }
    out += QStringView(text).sliced(kept);
    return out;
}

} // namespace korvesta
