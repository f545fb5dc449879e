#pragma once
// Gradient fills in bands: band i of N spans from the rectangle's start + MulDiv(i, length, N) to
// start + MulDiv(i + 1, length, N) along the gradient and the whole rectangle across it; each of
// its channels is start + MulDiv(i, end - start, N - 1). Equal colours fill solidly.
//
// A gradient of one band is its start colour (the band formula would divide by N - 1 = 0); no
// band at all draws nothing.

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

namespace zv {

// vertical: the colour changes from top to bottom; otherwise from left to right.
void DrawGradient(gui::Canvas& canvas, const gui::Rect& rect, gui::Color start, gui::Color end, bool vertical, int steps);

// The part of a larger gradient over `gradientRect` that falls in `paintRect`, which lies at
// `origin` in the gradient's coordinates: the bands are those of the large rectangle, and only
// their intersection with paintRect shifted by origin is filled (at paintRect's own place).
void DrawGradientClipped(gui::Canvas& canvas, const gui::Rect& paintRect, const gui::Rect& gradientRect, gui::Point origin,
                         gui::Color start, gui::Color end, bool vertical, int steps);

}  // namespace zv
