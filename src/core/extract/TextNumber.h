#pragma once

#include <QString>

#include <optional>

namespace korvesta {

// The number at the start of a text: blanks, tabs and line feeds skipped anywhere, optional
// sign, digits with one decimal point, optional exponent; "&H"/"&O" prefixes read hex/octal.
// 0 when there is none.
double leadingNumber(QStringView text);
// One number apart from blanks at either end; "," allowed between digits.
bool isNumberText(QStringView text);
// Shortest text with at most 15 significant digits; "1E+15" / "1E-05" for extreme magnitudes.
QString numberText(double number);
// Exactly three decimals with a point whatever the locale, rounded half away from zero on the
// fifteen significant digits the value is shown with, so "1.0005" gives "1.001".
QString threeDecimals(double value);
// The number the three-decimal text stands for.
double roundedToThreeDecimals(double value);
// A whole text that is one finite decimal number (blanks around it allowed); nullopt otherwise.
std::optional<double> parseDouble(QStringView text);

} // namespace korvesta
