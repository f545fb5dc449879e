#pragma once
// The fill of a canvas: a solid colour, nothing (clear), or a pattern bitmap tiled from the
// target bitmap's own (0, 0), so that patterns of neighbouring paints join without a seam. A
// monochrome pattern is coloured by the canvas: black pixels take its text colour and white ones
// its background colour, as the platform's pattern brushes do. A value; the pattern is shared.

#include <memory>

#include "gui/bitmap.h"
#include "gui/color.h"

namespace gui {

enum class BrushStyle { Solid, Clear, Pattern };

struct Brush {
  BrushStyle style = BrushStyle::Solid;
  Color color = clWhite;
  std::shared_ptr<const Bitmap> pattern;

  static Brush SolidColor(Color c) { return Brush{BrushStyle::Solid, c, nullptr}; }
  static Brush ClearBrush() { return Brush{BrushStyle::Clear, clWhite, nullptr}; }
  // An empty or missing pattern fills nothing, as a clear brush.
  static Brush PatternOf(std::shared_ptr<const Bitmap> bitmap) { return Brush{BrushStyle::Pattern, clWhite, std::move(bitmap)}; }

  friend bool operator==(const Brush&, const Brush&) = default;
};

}  // namespace gui
