#pragma once

#include <QString>

namespace korvesta {

// Removes every match, ignoring case; an invalid pattern leaves the text as it is.
QString applyFilter(const QString& text, const QString& pattern); // 正则替换

} // namespace korvesta
