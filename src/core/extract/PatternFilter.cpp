#include "extract/PatternFilter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

// Backtracking steps one match may take; far above what a sensible filter needs on a page.
constexpr int kMatchLimit = 1000000;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

QString translateUnicodeEscapes(const QString& pattern)
{
    if (!pattern.contains(u"\\u"_s, Qt::CaseInsensitive))
        return pattern;
    QString out;
    out.reserve(pattern.size() + 8);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != u'\\' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar next = pattern[i + 1];
        if (next == u'u' && i + 5 < pattern.size() && isHexDigit(pattern[i + 2]) && isHexDigit(pattern[i + 3]) &&
            isHexDigit(pattern[i + 4]) && isHexDigit(pattern[i + 5])) {
            out += u"\\x{"_s + pattern.sliced(i + 2, 4) + u'}';
            i += 5;
        } else {
            // any other escape, "\\" included, passes whole, so its second character is not read
            // as the start of one
            out += c;
            out += next;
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
