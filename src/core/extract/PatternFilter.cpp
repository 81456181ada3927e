#include "extract/PatternFilter.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace korvesta {

QString applyFilter(const QString& text, const QString& pattern)
{
    // "." stops at a line feed only, as in the script expressions filters are written for.
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return text;
    QString out = text;
    out.remove(expression);
    return out;
}

} // namespace korvesta
