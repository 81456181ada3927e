#include "net/RequestHeaders.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace korvesta {

namespace {

bool isTokenChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0x7F || u <= 0x20)
        return false;
    return !QStringView(u"()<>@,;:\\\"/[]?={}").contains(c);
}

QStringList headerLines(const QString& text)
{
    QString unified = text;
    unified.replace(u"\r\n"_s, u"\n"_s);
    return unified.split(u'\n');
}

const QString kMark = u"***"_s;

QString maskedLine(const QString& line)
{
    const qsizetype colon = line.indexOf(u':');
    return colon < 0 ? kMark : line.first(colon).trimmed() + u": "_s + kMark;
}

} // namespace

Result<HttpHeaders> parseRequestHeaders(const QString& text)
{
    HttpHeaders headers;
    int number = 0;
    for (const QString& line : headerLines(text)) {
        ++number;
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype colon = line.indexOf(u':');
        const QString name = colon < 0 ? QString() : line.first(colon).trimmed();
        const QString value = colon < 0 ? QString() : line.sliced(colon + 1).trimmed();
        const auto bad = [&](const QString& why) { return fail(u"请求头第 %1 行%2"_s.arg(number).arg(why)); };
        if (colon < 0)
            return bad(u"缺少冒号，应为“名称: 值”"_s);
        if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isTokenChar))
            return bad(u"的名称无效"_s);
        for (QChar c : value) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return bad(u"的值含有控制字符"_s);
        }
        headers.append({name.toLatin1(), value.toUtf8()});
    }
    return headers;
}

QString maskedRequestHeaders(const QString& text)
{
    QStringList out;
    for (const QString& line : headerLines(text)) {
        if (!line.trimmed().isEmpty())
            out.append(maskedLine(line));
    }
    return out.join(u"\r\n"_s);
}

QString unmaskedRequestHeaders(const QString& edited, const QString& original)
{
    QStringList hidden;
    for (const QString& line : headerLines(original)) {
        if (!line.trimmed().isEmpty())
            hidden.append(line);
    }
    QList<bool> used(hidden.size(), false);
    QStringList out;
    for (const QString& line : headerLines(edited)) {
        if (line.trimmed().isEmpty())
            continue;
        QString kept = line;
        // "Name: ***" as shown, blanks aside
        const QString shown = maskedLine(line);
        const qsizetype colon = line.indexOf(u':');
        const bool mark = colon < 0 ? line.trimmed() == kMark : line.sliced(colon + 1).trimmed() == kMark;
        for (qsizetype i = 0; mark && i < hidden.size(); ++i) {
            if (!used.at(i) && maskedLine(hidden.at(i)) == shown) {
                used[i] = true;
                kept = hidden.at(i);
                break;
            }
        }
        out.append(kept);
    }
    return out.join(u"\r\n"_s);
}

} // namespace korvesta
