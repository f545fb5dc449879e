#pragma once
// Pixel pictures for the painters' tests: each pixel of an area as one letter, so that a small
// drawing reads as a table of rows.

#include "gui/bitmap.h"
#include "gui/color.h"
#include "gui/rect.h"

#include <string>
#include <utility>
#include <vector>

// '.' for `background`, the letter of the first listed colour the pixel has, '?' for any other.
inline std::vector<std::string> PixelPicture(const gui::Bitmap& bitmap, const gui::Rect& area, gui::Pixel background,
                                             const std::vector<std::pair<char, gui::Color>>& names) {
  std::vector<std::string> rows;
  for (int y = area.top; y < area.bottom; ++y) {
    std::string row;
    for (int x = area.left; x < area.right; ++x) {
      gui::Pixel p = bitmap.At(x, y);
      char c = p == background ? '.' : '?';
      for (const auto& [letter, color] : names) {
        if (c == '?' && p == gui::ToPixel(color)) c = letter;
      }
      row += c;
    }
    rows.push_back(row);
  }
  return rows;
}
