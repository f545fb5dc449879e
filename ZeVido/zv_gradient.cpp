/*
 * Paints a gradient as solid bands, each cut to the area being painted. The bands are laid out
 * over the whole gradientRect, so separate pieces painted with matching origins join without a
 * seam. Adding origin takes canvas coordinates to gradient coordinates, and each fill subtracts it
 * again.
 */
#include "ZeVido/zv_gradient.h"

#include "ZeVido/zv_hls.h"
#include "gui/mul_div.h"

namespace zv {

void DrawGradientClipped(gui::Canvas& canvas, const gui::Rect& paintRect, const gui::Rect& gradientRect, gui::Point origin,
                         gui::Color start, gui::Color end, bool vertical, int steps) {
  if (steps <= 0) return;
  gui::Rect target = paintRect.Translated(origin.x, origin.y);
  gui::Color from = gui::ColorToRGB(start), to = gui::ColorToRGB(end);
  // One step must leave here, because the colour formula below divides by steps - 1.
  if (from == to || steps == 1) {
    canvas.FillRect(target.Intersected(gradientRect).Translated(-origin.x, -origin.y), from);
    return;
  }
  int first = vertical ? gradientRect.top : gradientRect.left;
  int length = vertical ? gradientRect.Height() : gradientRect.Width();
  int r0 = static_cast<int>(RedOf(from)), g0 = static_cast<int>(GreenOf(from)), b0 = static_cast<int>(BlueOf(from));
  int dr = static_cast<int>(RedOf(to)) - r0, dg = static_cast<int>(GreenOf(to)) - g0, db = static_cast<int>(BlueOf(to)) - b0;
  for (int i = 0; i < steps; ++i) {
    // Each band ends where the next begins, so rounding leaves no gap: length 100 in 3 steps is
    // cut at 0, 33, 67 and 100.
    int a = first + gui::MulDiv(i, length, steps), b = first + gui::MulDiv(i + 1, length, steps);
    gui::Rect band = vertical ? gui::Rect{gradientRect.left, a, gradientRect.right, b}
                              : gui::Rect{a, gradientRect.top, b, gradientRect.bottom};
    gui::Rect part = band.Intersected(target);
    // With more steps than pixels some bands have no width.
    if (part.IsEmpty()) continue;
    // Dividing by steps - 1 makes the last band exactly the end colour: 0 to 200 in 3 steps gives
    // 0, 100, 200.
    gui::Color c = gui::RgbColor(r0 + gui::MulDiv(i, dr, steps - 1), g0 + gui::MulDiv(i, dg, steps - 1),
                                 b0 + gui::MulDiv(i, db, steps - 1));
    canvas.FillRect(part.Translated(-origin.x, -origin.y), c);
  }
}

void DrawGradient(gui::Canvas& canvas, const gui::Rect& rect, gui::Color start, gui::Color end, bool vertical, int steps) {
  DrawGradientClipped(canvas, rect, rect, {0, 0}, start, end, vertical, steps);
}

}  // namespace zv
