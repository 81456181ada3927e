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

QString cleanWebNumber(const QString& cell)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    // A plain number keeps every character: it is given back without a copy.
    if (std::all_of(cell.begin(), cell.end(), [&](QChar c) { return isDigit(c) || c == u'-' || c == u'.'; }))
        return cell;
    QString text = trimBlanks(cell);
    cutBeforeTag(text);
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isDigit(c) || c == u'-' || c == u'.') {
            kept += c;
            continue;
        }
        // an exponent right after the digits stays, so "1e39" does not become 139
        if ((c == u'e' || c == u'E') && !kept.isEmpty() && (isDigit(kept.back()) || kept.back() == u'.')) {
            qsizetype j = i + 1;
            if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
                ++j;
            if (j < text.size() && isDigit(text[j])) {
                kept += text.sliced(i, j - i);
                i = j - 1;
            }
        }
    }
    return kept;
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
