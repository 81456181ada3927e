#include "net/PasswordMask.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

const QString kMark = u"***"_s;

// Where an address's authority ends: its path, query or fragment, or the words after it.
bool endsAuthority(QChar c)
{
    return c == u'/' || c == u'?' || c == u'#' || c.isSpace();
}

bool allDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

struct Span
{
    qsizetype first;
    qsizetype end;
};

// The password of the address whose authority starts at `from`, when it has a non-empty one.
std::optional<Span> passwordAt(QStringView text, qsizetype from)
{
    qsizetype authorityEnd = from;
    while (authorityEnd < text.size() && !endsAuthority(text[authorityEnd]))
        ++authorityEnd;
    const QStringView authority = text.sliced(from, authorityEnd - from);
    const qsizetype colon = authority.indexOf(u':');
    if (colon < 0)
        return std::nullopt;
    // user:pw@host, whatever the host and port after the last @
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        if (colon + 1 < at)
            return Span{from + colon + 1, from + at};
        return std::nullopt;
    }
    // A password typed with a "/", "?" or "#" in it ends the authority early to a parser, and
    // the address then fails; it is no less a secret in the line that says so. What follows
    // the colon is then no port, and the password runs to the next @ of the address.
    if (authority.first(colon).contains(u'[') || allDigits(authority.sliced(colon + 1)))
        return std::nullopt;
    for (qsizetype i = authorityEnd; i < text.size() && !text[i].isSpace(); ++i) {
        if (text[i] == u'@')
            return Span{from + colon + 1, i};
    }
    return std::nullopt;
}

// Calls found(span) for each password of an address in the text, in order, until it returns false.
template <typename Found>
void forEachPassword(QStringView text, Found found)
{
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(u"://"); at >= 0; at = text.indexOf(u"://", from)) {
        from = at + 3;
        if (const std::optional<Span> password = passwordAt(text, from)) {
            if (!found(*password))
                return;
            from = password->end;
        }
    }
}

} // namespace

bool holdsPassword(QStringView text)
{
    bool holds = false;
    forEachPassword(text, [&](Span) {
        holds = true;
        return false;
    });
    return holds;
}

QString maskPasswords(const QString& text)
{
    QString masked;
    qsizetype copied = 0;
    forEachPassword(text, [&](Span password) {
        masked += QStringView(text).sliced(copied, password.first - copied);
        masked += kMark;
        copied = password.end;
        return true;
    });
    if (copied == 0)
        return text;
    masked += QStringView(text).sliced(copied);
    return masked;
}

} // namespace korvesta
