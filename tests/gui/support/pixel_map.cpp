/*
 * Turns an area of a bitmap into text rows for comparison, and builds a small picture for
 * placement tests.
 */
#include "tests/gui/support/pixel_map.h"

namespace gui::testing {

std::vector<std::string> PixelMap(const Bitmap& bitmap, const Rect& area, const Legend& legend) {
  std::vector<std::string> rows;
  for (int y = area.top; y < area.bottom; ++y) {
    std::string row;
    for (int x = area.left; x < area.right; ++x) {
      // The mark stays when no legend entry matches; otherwise the first match wins, so a repeated
      // colour shows its earlier symbol.
      char c = '?';
      for (const auto& [color, symbol] : legend)
        if (SameRgb(bitmap.At(x, y), ToPixel(color))) {
          c = symbol;
          break;
        }
      row += c;
    }
    rows.push_back(row);
  }
  return rows;
}

Bitmap FourColourPicture(Color topLeft, Color topRight, Color bottomLeft, Color bottomRight) {
  Bitmap b(2, 2);
  b.Set(0, 0, ToPixel(topLeft));
  b.Set(1, 0, ToPixel(topRight));
  b.Set(0, 1, ToPixel(bottomLeft));
  b.Set(1, 1, ToPixel(bottomRight));
  return b;
}

}  // namespace gui::testing
