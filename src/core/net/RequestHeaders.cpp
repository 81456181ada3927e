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
        if (line.trimmed().isEmpty())
            continue;
        const qsizetype colon = line.indexOf(u':');
        out.append(colon < 0 ? u"***"_s : line.first(colon).trimmed() + u": ***"_s);
    }
    return out.join(u"\r\n"_s);
}

} // namespace korvesta
