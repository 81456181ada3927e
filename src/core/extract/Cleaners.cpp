#include "extract/Cleaners.h"

#include "extract/TextNumber.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.sliced(begin, end - begin);
}

void cutBeforeTag(QString& text)
{
    const qsizetype lt = text.indexOf(u'<');
    if (lt >= 0)
        text.truncate(lt);
}

void removeLowControls(QString& text)
{
    text.removeIf([](QChar c) { return c.unicode() <= 13; });
}

} // namespace

QString cutBetween(const QString& text, const QString& startMarker, const QString& endMarker)
{
    if (startMarker.isEmpty() && endMarker.isEmpty())
        return {};
    QStringView rest = text;
    if (!startMarker.isEmpty()) {
        const qsizetype at = text.indexOf(startMarker);
        if (at < 0)
            rest = {};
        else
            rest = rest.sliced(at + startMarker.size());
        if (endMarker.isEmpty())
            return rest.toString();
    }
    const qsizetype end = rest.indexOf(endMarker);
    return end < 0 ? QString() : rest.first(end).toString();
}

QString cleanWebCell(const QString& cell)
{
    // Most cells have nothing to clean: they are given back as they are, without a copy.
    const auto clean = [](QChar c) { return c.unicode() > 13 && c != u'<' && c != u'\''; };
    if (cell.isEmpty() ||
        (cell.front() != u' ' && cell.back() != u' ' && std::all_of(cell.begin(), cell.end(), clean)))
        return cell;
    // a tag ends at a line feed, as in script expressions where "." stops only there
    static const QRegularExpression tag(u"<[^\\n]+?>"_s, QRegularExpression::CaseInsensitiveOption);
    QString text = trimBlanks(cell);
    if (text.contains(u'<')) {
        text.remove(tag);
        cutBeforeTag(text);
    }
    removeLowControls(text);
    text.remove(u'\'');
    return text;
}

NumberCell cleanWebNumber(const QString& cell)
{
    // A plain number, the usual cell, is its own text: it is given back without a copy.
    if (isPlainNumber(cell))
        return {cell};
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // Sources write minus as the ASCII hyphen, the minus sign or its full-width form.
    const auto isMinus = [](QChar c) { return c == u'-' || c == u'\u2212' || c == u'\uFF0D'; };
    QString text = trimBlanks(cell);
    cutBeforeTag(text);
    removeLowControls(text);
    const qsizetype size = text.size();
    const auto digitAt = [&](qsizetype i) { return i < size && isDigit(text[i]); };

    // The first number: what follows it ("%", a rank in brackets, a unit) is no part of it.
    qsizetype i = 0;
    while (i < size && !digitAt(i) && !(text[i] == u'.' && digitAt(i + 1)))
        ++i;
    NumberCell out;
    if (i == size) {
        out.blank = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
        return out;
    }
    QString& number = out.number;
    if (i > 0 && isMinus(text[i - 1]))
        number += u'-';
    // a comma between digits groups thousands: "1,234.5" is one number
    const auto groupingComma = [&](qsizetype at) {
        return at < size && text[at] == u',' && at > 0 && isDigit(text[at - 1]) && digitAt(at + 1);
    };
    for (; digitAt(i) || groupingComma(i); ++i) {
        if (text[i] != u',')
            number += text[i];
    }
    if (i < size && text[i] == u'.' && digitAt(i + 1)) {
        if (i == 0 || !isDigit(text[i - 1]))
            number += u'0'; // ".5" reads as 0.5
        number += u'.';
        for (++i; digitAt(i); ++i)
            number += text[i];
    }
    // an exponent right after the digits stays, so "1e39" does not become 1
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < size && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        if (digitAt(j)) {
            number += text.sliced(i, j - i);
            for (i = j; digitAt(i); ++i)
                number += text[i];
        }
    }
    return out;
}

QString decodeEscapes(const QString& text, const QString& delimiter)
{
    QString source = text;
    source.replace(u"\\r\\n"_s, u"<br>"_s);
    if (delimiter.isEmpty()) {
        source.remove(u'\\');
        return source;
    }

    QString out;
    out.reserve(source.size());
    qsizetype at = source.indexOf(delimiter);
    out.append(QStringView(source).first(at < 0 ? source.size() : at));
    while (at >= 0) {
        const qsizetype begin = at + delimiter.size();
        at = source.indexOf(delimiter, begin);
        const QStringView piece = QStringView(source).sliced(begin, (at < 0 ? source.size() : at) - begin);
        if (!piece.isEmpty() && piece.front() >= u'0' && piece.front() <= u'9') {
            const QString hex = u"&H"_s.append(piece.first(qMin<qsizetype>(4, piece.size())));
            out.append(QChar(char16_t(leadingNumber(hex))));
            if (piece.size() > 4)
                out.append(piece.sliced(4));
        } else {
            out.append(piece);
        }
    }
    out.remove(u'\\');
    return out;
}

} // namespace korvesta
