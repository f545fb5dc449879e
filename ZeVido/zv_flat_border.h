#pragma once
// The flat border painter shared by the advanced edit, the combo box and the editor: a border of
// one of fifteen kinds on chosen sides of a rectangle (normally the whole window rectangle).

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

#include <cstdint>

enum TZvFlatBorderType {
  fbtFlat,
  fbtSunken,
  fbtSunkenInner,
  fbtSunkenOuter,
  fbtRaised,
  fbtRaisedInner,
  fbtRaisedOuter,
  fbtBump,
  fbtBigBump,
  fbtEtched,
  fbtFramed,
  fbtLine,
  fbtLineBorder,
  fbtNone,
  fbtColorLineBorder
};

enum TZvBorderSide : std::uint8_t { ebsLeft = 1, ebsRight = 2, ebsTop = 4, ebsBottom = 8 };
using TZvBorderSides = std::uint8_t;
constexpr TZvBorderSides kZvAllBorderSides = ebsLeft | ebsRight | ebsTop | ebsBottom;

namespace zv {

// The platform's edge side flags (BF_LEFT, ...) of a set of sides.
unsigned EdgeSidesOf(TZvBorderSides sides);

// Draws the border on the named sides of rect:
// - fbtFlat: two nested one-pixel frames in the background colour, then the outer one in button
//   shadow (left, top) and button highlight (right, bottom); with the active look the inner one
//   in button text and 3D light.
// - fbtSunken to fbtFramed: the platform's edge (sunken, sunken inner, sunken outer, raised,
//   raised inner, raised outer, bump, bump, etched, bump); the one-ring kinds fill the ring
//   inside theirs in the background colour, so that a two-pixel border has no stale pixels;
//   fbtBigBump adds a ring of button face inside its bump and fbtFramed one of button shadow.
// - fbtLine, fbtLineBorder, fbtNone: two nested frames in the background colour; fbtLine then
//   draws the bottom line, fbtLineBorder a frame, both in the window-frame colour.
// - fbtColorLineBorder: a frame in the line colour, then one in the background colour.
// The enabled flag changes nothing of the drawing.
void DrawFlatBorder(gui::Canvas& canvas, const gui::Rect& rect, TZvFlatBorderType type, TZvBorderSides sides,
                    gui::Color lineColor, gui::Color backColor, bool active, bool enabled);

}  // namespace zv
