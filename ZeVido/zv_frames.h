#pragma once
// Solid fills, two-colour frames, the 3D bevel and side lines: the frames every control of the
// library draws with. Each draws on a canvas in its logical coordinates, within its clip, and
// leaves the canvas's brush, pen and colours as they were.
//
// A two-colour frame is one pixel wide just inside the rectangle: the left and top lines in the
// top-left colour, the right and bottom lines over the whole side in the bottom-right colour,
// which so owns the top-right and bottom-left corners (as the platform's edges do).

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/draw_edge.h"
#include "gui/rect.h"

namespace zv {

void FillColor(gui::Canvas& canvas, const gui::Rect& rect, gui::Color color);

void DrawTwoColorFrame(gui::Canvas& canvas, const gui::Rect& rect, gui::Color topLeft, gui::Color bottomRight);

// The four shades of a bevel made from one base colour. The button-face system colour gives the
// system's own button shades; any other colour its hue and saturation with the lightness L raised
// by L / 3 (highlight), lowered by L / 2 (dark) and by L / 3 (shadow), each at most 239; a colour
// of lightness 0 takes the system's highlight, dark shadow and shadow.
struct TZvBevelColors {
  gui::Color highlight;
  gui::Color dark;
  gui::Color face;
  gui::Color shadow;
};
TZvBevelColors BevelColorsOf(gui::Color base);

// Two nested two-colour frames (the outer one on rect, the inner one a pixel inside), coloured by
// BevelColorsOf(base) after the state:
//   raised, not pressed: highlight / dark, face / shadow
//   flat, not pressed:   highlight / shadow, face / face
//   raised, pressed:     dark / highlight, shadow / face
//   flat, pressed:       shadow / highlight, face / face
// A thin bevel draws the outer frame only.
void DrawBevel(gui::Canvas& canvas, const gui::Rect& rect, gui::Color base, bool raised, bool pressed, bool thin);
// The same with shades of the caller's (a button with custom shadow colours).
void DrawBevel(gui::Canvas& canvas, const gui::Rect& rect, const TZvBevelColors& colors, bool raised, bool pressed,
               bool thin);

// One-pixel lines on the sides named by the BF_LEFT, BF_TOP, BF_RIGHT and BF_BOTTOM bits: left
// and top in `first`, right and bottom in `second`, as the two-colour frame draws them. Answers
// the rectangle inside the lines drawn.
gui::Rect DrawSideLines(gui::Canvas& canvas, const gui::Rect& rect, unsigned sides, gui::Color first, gui::Color second);

// Where an item of w x h goes centred in a box of W x H at (0, 0): left = max(W / 2 - w / 2, 0),
// right = min(left + W - 1, left + w - 1), top and bottom alike, halves rounded toward zero.
// right and bottom are the item's last column and row.
gui::Rect CenterRect(int itemWidth, int itemHeight, int boxWidth, int boxHeight);

}  // namespace zv
