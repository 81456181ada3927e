#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace korvesta {

// The number at the start of a text: blanks, tabs and line feeds skipped anywhere, optional
// sign, digits with one decimal point, optional exponent; "&H"/"&O" prefixes read hex/octal.
// 0 when there is none.
double leadingNumber(QStringView text);
// Digits with at most one decimal point between digits, an ASCII minus before them, nothing
// else: the cell std::from_chars reads whole.
bool isPlainNumber(QStringView text);
// A plain number read in one pass, without a copy of the text: nullopt when the text is none. Its
// value is nullopt when it is past a double.
struct PlainNumber
{
    std::optional<double> value;
    // At most fifteen significant digits, and not near a double's smallest: numberText of the
    // value reads back as the value itself.
    bool readsBack = false;
};
std::optional<PlainNumber> readPlainNumber(QStringView text);
// One number apart from blanks at either end; "," allowed between digits.
bool isNumberText(QStringView text);
// Shortest text with at most 15 significant digits; "1E+15" / "1E-05" for extreme magnitudes.
QString numberText(double number);
// The same in ASCII, put at the end of a buffer of at least kNumberTextSize chars; returns where
// it starts. A million record lines need no text each.
inline constexpr int kNumberTextSize = 32;
char* putNumberText(double number, char* end);
// The decimal digits of a whole number, put before end; returns where they start.
char* putDigits(quint64 number, char* end);
// Exactly three decimals with a point whatever the locale, rounded half away from zero on the
// fifteen significant digits the value is shown with, so "1.0005" gives "1.001".
QString threeDecimals(double value);
// The signed thousandths threeDecimals shows, when the value is a decimal of at most six places
// below 10^12, as a cell's number usually is; nullopt otherwise.
std::optional<qint64> exactThousandths(double value);
// The three-decimal text of signed thousandths, as threeDecimals writes it, put at the end of a
// buffer of at least kThousandthsTextSize chars; returns where it starts.
inline constexpr int kThousandthsTextSize = 24;
char* putThousandthsText(qint64 thousandths, char* end);
// The number the three-decimal text stands for.
double roundedToThreeDecimals(double value);
// The double nearest to signed thousandths, as reading their three-decimal text gives it.
double thousandthsValue(qint64 thousandths);
// A whole text that is one finite decimal number (blanks around it allowed); nullopt otherwise.
std::optional<double> parseDouble(QStringView text);

} // namespace korvesta
