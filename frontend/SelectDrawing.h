// Drawing helpers of the selection screen's files.
#pragma once
#include <string>

#include "kit/KitTypes.h"

namespace selectdraw {

int TextWidth(const std::string& text, KitHandle font);
// A text with its top-left corner at (x, y); edged fonts draw the edge in `edge`.
void Text(int x, int y, const std::string& text, KitColor colour, KitHandle font,
          KitColor edge = 0);
// A text centred at x: drawn from x minus half its width, rounded toward zero.
void Centred(int cx, int y, const std::string& text, KitColor colour, KitHandle font,
             KitColor edge = 0);
// An image at its own size with transparency; nothing for a missing image.
void Picture(int x, int y, KitHandle image);
void Stretched(int x1, int y1, int x2, int y2, KitHandle image);

}  // namespace selectdraw
