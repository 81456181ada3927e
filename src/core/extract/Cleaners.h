#pragma once

#include <QString>

namespace korvesta {

// The text between the first start marker and the first end marker after it (see the
// implementation for the empty-marker rules).
QString cutBetween(const QString& text, const QString& startMarker, const QString& endMarker);
// A cell as clean text: trimmed, tags removed, control characters and apostrophes dropped.
QString cleanWebCell(const QString& cell); // 网页数据整理
// A number cell once cleaned: the first number it holds, as plain ASCII text ("-" for any minus
// sign, grouping commas dropped, an exponent kept), or empty when it holds none.
struct NumberCell
{
    QString number;
    bool blank = false; // nothing but blanks once tags and control characters are gone
};
NumberCell cleanWebNumber(const QString& cell); // 网页数据整理数值
// Decodes "\uXXXX" escapes whose first digit is 0-9.
QString decodeEscapes(const QString& text, const QString& delimiter); // decodeEscapes

} // namespace korvesta
