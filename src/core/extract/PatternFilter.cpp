#include "extract/PatternFilter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace korvesta {

QString 正则替换(const QString& text, const QString& pattern)
{
    // Filters are written for script expressions, where "." stops at CR as well as LF;
    // the newline convention makes ours do the same.
    const QRegularExpression expression(u"(*ANYCRLF)"_s + pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return text;
    QString out = text;
    out.remove(expression);
    return out;
}

} // namespace korvesta
