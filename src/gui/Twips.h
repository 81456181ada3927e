#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

#include <cmath>

namespace korvesta::gui {

// Places are designed in twips, 15 to a pixel at 96 dpi; Qt scales pixels on high-dpi screens.
constexpr int kTwipsPerPixel = 15;

constexpr int px(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

inline QSize twipsSize(int width, int height)
{
    return QSize(px(width), px(height));
}

// The designed look: 12-pixel text (9 points at 96 dpi), on which the places were laid out.
inline QFont designFont(QFont font)
{
    font.setPixelSize(12);
    return font;
}

} // namespace korvesta::gui
