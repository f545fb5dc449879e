/*
 * Builds a 3D edge from up to two nested one-pixel rings. DrawEdge turns the edge and style flags
 * into colours for an outer and an inner Ring, then DrawRing paints each and hands on the
 * rectangle left inside. EdgeInside does the same shrinking without painting, so the two must keep
 * agreeing on which sides cost a pixel.
 */
#include "gui/draw_edge.h"

namespace gui {
namespace {

struct Ring {
  bool present = false;
  Color topLeft;
  Color bottomRight;
};

Rect Shrink(const Rect& r, unsigned sides) {
  return {r.left + ((sides & BF_LEFT) ? 1 : 0), r.top + ((sides & BF_TOP) ? 1 : 0),
          r.right - ((sides & BF_RIGHT) ? 1 : 0), r.bottom - ((sides & BF_BOTTOM) ? 1 : 0)};
}

// Draws one ring on `sides` and returns the rectangle inside it.
Rect DrawRing(Canvas& canvas, const Rect& r, const Ring& ring, unsigned sides) {
  if (!ring.present) return r;
  // Left and top lines stop one pixel short of a drawn bottom or right side: in a 10 by 10 square
  // at 0, 0 with all sides, the top line covers x 0 to 8 and the right line owns x 9.
  const int bottomEnd = (sides & BF_BOTTOM) ? r.bottom - 1 : r.bottom;
  const int rightEnd = (sides & BF_RIGHT) ? r.right - 1 : r.right;
  if (sides & BF_LEFT) canvas.FillRect({r.left, r.top, r.left + 1, bottomEnd}, ring.topLeft);
  if (sides & BF_TOP) canvas.FillRect({r.left, r.top, rightEnd, r.top + 1}, ring.topLeft);
  if (sides & BF_RIGHT) canvas.FillRect({r.right - 1, r.top, r.right, r.bottom}, ring.bottomRight);
  if (sides & BF_BOTTOM) canvas.FillRect({r.left, r.bottom - 1, r.right, r.bottom}, ring.bottomRight);
  return Shrink(r, sides);
}

}  // namespace

Rect EdgeInside(const Rect& rect, unsigned edge, unsigned flags) {
  Rect inside = rect;
  if (edge & BDR_OUTER) inside = Shrink(inside, flags & BF_RECT);
  if (edge & BDR_INNER) inside = Shrink(inside, flags & BF_RECT);
  return inside;
}

bool DrawEdge(Canvas& canvas, Rect& rect, unsigned edge, unsigned flags, const EdgeColors& c) {
  if (flags & BF_DIAGONAL) return false;
  const bool soft = (flags & BF_SOFT) != 0;
  Ring outer, inner;
  if (edge & BDR_OUTER) {
    const bool raised = (edge & BDR_RAISEDOUTER) != 0;
    outer = {true, raised ? (soft ? c.highlight : c.light) : (soft ? c.darkShadow : c.shadow),
             raised ? c.darkShadow : c.highlight};
  }
  if (edge & BDR_INNER) {
    const bool raised = (edge & BDR_RAISEDINNER) != 0;
    inner = {true, raised ? (soft ? c.light : c.highlight) : (soft ? c.shadow : c.darkShadow), raised ? c.shadow : c.light};
  }
  // Only the colours are replaced; present keeps its value, so a ring the edge lacks stays
  // undrawn. BF_MONO wins over BF_FLAT.
  if (flags & (BF_FLAT | BF_MONO)) {
    const Color outerColor = (flags & BF_MONO) ? c.frame : c.shadow;
    const Color innerColor = (flags & BF_MONO) ? c.window : c.face;
    outer.topLeft = outer.bottomRight = outerColor;
    inner.topLeft = inner.bottomRight = innerColor;
  }
  const unsigned sides = flags & BF_RECT;
  // The outer ring is drawn first, and what it leaves is where the inner ring goes.
  Rect inside = DrawRing(canvas, DrawRing(canvas, rect, outer, sides), inner, sides);
  if (flags & BF_MIDDLE) canvas.FillRect(inside, (flags & BF_MONO) ? c.window : c.face);
  if (flags & BF_ADJUST) rect = inside;
  return true;
}

}  // namespace gui
