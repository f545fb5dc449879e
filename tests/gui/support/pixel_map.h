#pragma once
// Pixel tables for tests: an area of a bitmap as one string per row, each pixel shown as the
// character its colour has in a legend, so that an expected picture can be written by hand.

#include <string>
#include <utility>
#include <vector>

#include "gui/bitmap.h"
#include "gui/color.h"

namespace gui::testing {

using Legend = std::vector<std::pair<Color, char>>;

// Colours are compared by their colour channels (system colours resolved); a pixel whose colour
// is not in the legend shows as '?'.
std::vector<std::string> PixelMap(const Bitmap& bitmap, const Rect& area, const Legend& legend);

// A 2x2 picture whose every pixel has a colour of its own, to see where a picture lands.
Bitmap FourColourPicture(Color topLeft, Color topRight, Color bottomLeft, Color bottomRight);

}  // namespace gui::testing
