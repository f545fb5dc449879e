/*
 * Draws a panel from the outside in: face colour, outer bevel, inner bevel, then the caption in
 * what is left. One rectangle is handed through these steps and shrinks at each bevel, so their
 * order fixes the layout. The setters repaint only when a value really changes.
 */
#include "gui/panel.h"

#include <algorithm>

#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"

namespace gui {
namespace {

// `width` one-pixel rings inside `r`: top and left in `topLeft`, bottom and right in
// `bottomRight`; `r` shrinks by them.
void Frame3D(Canvas& canvas, Rect& r, Color topLeft, Color bottomRight, int width) {
  // Stops early once the rectangle is used up, so a bevel wider than the panel is harmless.
  for (int i = 0; i < width && !r.IsEmpty(); ++i) {
    canvas.FillRect({r.left, r.top, r.right, r.top + 1}, topLeft);
    canvas.FillRect({r.left, r.top, r.left + 1, r.bottom}, topLeft);
    // Drawn after the top and left edges, so the shared top-right and bottom-left corners take the
    // bottomRight colour.
    canvas.FillRect({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
    canvas.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    r = r.Inflated(-1, -1);
  }
}

void Bevel(Canvas& canvas, Rect& r, BevelCut cut, int width) {
  if (cut == bvNone) return;
  // Takes the same room as a drawn bevel but leaves the face colour showing.
  if (cut == bvSpace) {
    r = r.Inflated(-width, -width);
    return;
  }
  Frame3D(canvas, r, cut == bvLowered ? clBtnShadow : clBtnHighlight, cut == bvLowered ? clBtnHighlight : clBtnShadow,
          width);
}

}  // namespace

Panel::Panel(Component* owner) : CustomControl(owner) {
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csOpaque | csDoubleClicks |
                  csReplicatable);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 185, 41);
}

Panel::~Panel() = default;

void Panel::SetBevelInner(BevelCut cut) {
  if (cut == m_inner) return;
  m_inner = cut;
  Invalidate();
}

void Panel::SetBevelOuter(BevelCut cut) {
  if (cut == m_outer) return;
  m_outer = cut;
  Invalidate();
}

void Panel::SetBevelWidth(int width) {
  // Zero and negative widths become 1; a bevel is switched off by its cut, bvNone, not by its
  // width.
  width = std::max(1, width);
  if (width == m_width) return;
  m_width = width;
  Invalidate();
}

void Panel::SetAlignment(Alignment value) {
  if (value == m_alignment) return;
  m_alignment = value;
  Invalidate();
}

void Panel::Paint() {
  Canvas& canvas = GetCanvas();
  Rect r = ClientRect();
  canvas.FillRect(r, GetColor());
  // With both bevels drawn at width 2, a client area of 185 by 41 leaves 177 by 33 for the
  // caption.
  Bevel(canvas, r, m_outer, m_width);
  Bevel(canvas, r, m_inner, m_width);
  if (Text().empty()) return;
  // Indexed by the numeric value of Alignment, so the order must match that enum.
  static constexpr unsigned kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextColor((Enabled() && !ParentDisabled()) ? GetFont().color : clGrayText);
  DrawText(canvas, Text(), r, DT_SINGLELINE | DT_VCENTER | kAlign[m_alignment]);
}

}  // namespace gui
