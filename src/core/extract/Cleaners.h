#pragma once

#include <QString>

namespace korvesta {

// The text between the first start marker and the first end marker after it (see the
// implementation for the empty-marker rules).
QString CutBetween(const QString& text, const QString& startMarker, const QString& endMarker);
// A cell as clean text: trimmed, tags removed, control characters and apostrophes dropped.
QString 网页数据整理(const QString& cell);
// A cell reduced to the digits, "-" and "." of its number.
QString 网页数据整理数值(const QString& cell);
// Decodes "\uXXXX" escapes whose first digit is 0-9.
QString UniToChi(const QString& text, const QString& delimiter);

} // namespace korvesta
