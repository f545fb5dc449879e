/*
 * Builds every frame from one-pixel filled rectangles. DrawSideLines is the base:
 * DrawTwoColorFrame calls it for all four sides, and DrawBevel draws one or two such frames in
 * shades that BevelColorsOf derives from a base colour. CenterRect stands apart and only computes
 * a position.
 */
#include "ZeVido/zv_frames.h"

#include "ZeVido/zv_hls.h"

#include <algorithm>

namespace zv {

void FillColor(gui::Canvas& canvas, const gui::Rect& rect, gui::Color color) { canvas.FillRect(rect, color); }

void DrawTwoColorFrame(gui::Canvas& canvas, const gui::Rect& rect, gui::Color topLeft, gui::Color bottomRight) {
  DrawSideLines(canvas, rect, gui::BF_RECT, topLeft, bottomRight);
}

gui::Rect DrawSideLines(gui::Canvas& canvas, const gui::Rect& rect, unsigned sides, gui::Color first, gui::Color second) {
  if (rect.IsEmpty()) return rect;
  gui::Rect inside = rect;
  // Right and bottom last and over their whole side, so that they own the corners they share
  // with the top and left lines.
  if (sides & gui::BF_LEFT) canvas.FillRect({rect.left, rect.top, rect.left + 1, rect.bottom}, first);
  if (sides & gui::BF_TOP) canvas.FillRect({rect.left, rect.top, rect.right, rect.top + 1}, first);
  if (sides & gui::BF_RIGHT) canvas.FillRect({rect.right - 1, rect.top, rect.right, rect.bottom}, second);
  if (sides & gui::BF_BOTTOM) canvas.FillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, second);
  // Only the sides drawn move inward, so callers can nest rings by passing the answer on. With
  // left and right both drawn, a rectangle one pixel wide comes back with left past right.
  if (sides & gui::BF_LEFT) ++inside.left;
  if (sides & gui::BF_TOP) ++inside.top;
  if (sides & gui::BF_RIGHT) --inside.right;
  if (sides & gui::BF_BOTTOM) --inside.bottom;
  return inside;
}

TZvBevelColors BevelColorsOf(gui::Color base) {
  // The comparison is with the system colour itself, before any conversion to RGB, so the system
  // shades apply just when the caller passes clBtnFace.
  if (base == gui::clBtnFace) return {gui::clBtnHighlight, gui::cl3DDkShadow, gui::clBtnFace, gui::clBtnShadow};
  TZvHLS hls = RGBToHLS(base);
  int l = hls.lightness;
  // Each shade is a fraction of the lightness, so from 0 all would stay 0 and the bevel would
  // vanish into its face.
  if (l == 0) return {gui::clBtnHighlight, gui::cl3DDkShadow, base, gui::clBtnShadow};
  auto shade = [&](int lightness) { return HLSToRGB({hls.hue, std::min(239, lightness), hls.saturation}); };
  // Lightness 120 gives highlight 160, dark 60 and shadow 80; 200 would give a highlight of 266
  // and is held at 239.
  return {shade(l + l / 3), shade(l - l / 2), base, shade(l - l / 3)};
}

void DrawBevel(gui::Canvas& canvas, const gui::Rect& rect, gui::Color base, bool raised, bool pressed, bool thin) {
  DrawBevel(canvas, rect, BevelColorsOf(base), raised, pressed, thin);
}

void DrawBevel(gui::Canvas& canvas, const gui::Rect& rect, const TZvBevelColors& c, bool raised, bool pressed,
               bool thin) {
  struct Frames {
    gui::Color outerTL, outerBR, innerTL, innerBR;
  };
  // Pressing swaps the top-left and bottom-right colours of both frames, which turns the light
  // around; a new state should keep that symmetry.
  Frames f = !pressed ? (raised ? Frames{c.highlight, c.dark, c.face, c.shadow} : Frames{c.highlight, c.shadow, c.face, c.face})
                      : (raised ? Frames{c.dark, c.highlight, c.shadow, c.face} : Frames{c.shadow, c.highlight, c.face, c.face});
  DrawTwoColorFrame(canvas, rect, f.outerTL, f.outerBR);
  if (!thin) DrawTwoColorFrame(canvas, rect.Inflated(-1, -1), f.innerTL, f.innerBR);
}

// An item 16 wide in a box 24 wide gets left 12 - 8 = 4 and right 19. One 30 wide in a box of 20
// starts at 0 and is cut to right 19.
gui::Rect CenterRect(int itemWidth, int itemHeight, int boxWidth, int boxHeight) {
  gui::Rect r;
  r.left = std::max(boxWidth / 2 - itemWidth / 2, 0);
  r.right = std::min(r.left + boxWidth - 1, r.left + itemWidth - 1);
  r.top = std::max(boxHeight / 2 - itemHeight / 2, 0);
  r.bottom = std::min(r.top + boxHeight - 1, r.top + itemHeight - 1);
  return r;
}

}  // namespace zv
