#pragma once

#include <QString>

namespace korvesta {

// Removes every match, ignoring case; an invalid pattern leaves the text as it is. "\uXXXX" in
// the pattern stands for that character, as in script expressions. The work of each match is
// bounded: a pattern that backtracks without end leaves the text as it is, with limitHit set.
QString applyFilter(const QString& text, const QString& pattern, bool* limitHit = nullptr); // 正则替换

// The pattern with each "\uXXXX" (four hex digits, backslash not itself escaped) as "\x{XXXX}".
QString translateUnicodeEscapes(const QString& pattern);

} // namespace korvesta
