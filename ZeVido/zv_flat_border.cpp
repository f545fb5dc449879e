/*
 * Paints a window border in one of two ways. The line-like kinds are handled in a switch and drawn
 * wholly with DrawSideLines, the background rings usually first and the visible lines over them.
 * The other kinds fall through to a table that picks a platform edge, after which a further ring
 * may be drawn in the rectangle that edge leaves. Every step takes the same set of sides,
 * converted once by EdgeSidesOf, except the single bottom line.
 */
#include "ZeVido/zv_flat_border.h"

#include "ZeVido/zv_frames.h"
#include "gui/draw_edge.h"

namespace zv {

unsigned EdgeSidesOf(TZvBorderSides sides) {
  return ((sides & ebsLeft) ? gui::BF_LEFT : 0u) | ((sides & ebsTop) ? gui::BF_TOP : 0u) |
         ((sides & ebsRight) ? gui::BF_RIGHT : 0u) | ((sides & ebsBottom) ? gui::BF_BOTTOM : 0u);
}

void DrawFlatBorder(gui::Canvas& canvas, const gui::Rect& rect, TZvFlatBorderType type, TZvBorderSides sides,
                    gui::Color lineColor, gui::Color backColor, bool active, bool /*enabled*/) {
  unsigned edgeSides = EdgeSidesOf(sides);
  // Two nested one-pixel frames: answers the rectangle inside the second.
  auto backRings = [&] {
    gui::Rect inner = DrawSideLines(canvas, rect, edgeSides, backColor, backColor);
    return DrawSideLines(canvas, inner, edgeSides, backColor, backColor);
  };
  switch (type) {
    // The frame starts again at rect, over the outer background ring. Without the active look the
    // inner ring stays in the background colour, which wipes the inner frame an earlier active
    // drawing left.
    case fbtFlat: {
      backRings();
      gui::Rect inner = DrawSideLines(canvas, rect, edgeSides, gui::clBtnShadow, gui::clBtnHighlight);
      if (active) DrawSideLines(canvas, inner, edgeSides, gui::clBtnText, gui::cl3DLight);
      return;
    }
    case fbtLine:
      backRings();
      if (sides & ebsBottom) DrawSideLines(canvas, rect, gui::BF_BOTTOM, gui::clWindowFrame, gui::clWindowFrame);
      return;
    case fbtLineBorder:
      backRings();
      DrawSideLines(canvas, rect, edgeSides, gui::clWindowFrame, gui::clWindowFrame);
      return;
    case fbtNone:
      backRings();
      return;
    case fbtColorLineBorder: {
      gui::Rect inner = DrawSideLines(canvas, rect, edgeSides, lineColor, lineColor);
      DrawSideLines(canvas, inner, edgeSides, backColor, backColor);
      return;
    }
    default:
      break;
  }
  // Indexed by the enum value, so the order must follow TZvFlatBorderType: fbtEtched is 9 and
  // takes EDGE_ETCHED. Entry 0 only keeps the places aligned, since fbtFlat has returned above.
  static constexpr unsigned kEdges[] = {
      gui::EDGE_RAISED,    gui::EDGE_SUNKEN,     gui::BDR_SUNKENINNER, gui::BDR_SUNKENOUTER,
      gui::EDGE_RAISED,    gui::BDR_RAISEDINNER, gui::BDR_RAISEDOUTER, gui::EDGE_BUMP,
      gui::EDGE_BUMP,      gui::EDGE_ETCHED,     gui::EDGE_BUMP,
  };
  if (type < fbtFlat || type > fbtFramed) return;
  unsigned edge = kEdges[type];
  gui::Rect inside = rect;
  gui::DrawEdge(canvas, inside, edge, edgeSides | gui::BF_ADJUST);
  bool oneRing = edge == gui::BDR_SUNKENINNER || edge == gui::BDR_SUNKENOUTER || edge == gui::BDR_RAISEDINNER ||
                 edge == gui::BDR_RAISEDOUTER;
  if (oneRing) DrawSideLines(canvas, inside, edgeSides, backColor, backColor);
  if (type == fbtBigBump) DrawSideLines(canvas, inside, edgeSides, gui::clBtnFace, gui::clBtnFace);
  if (type == fbtFramed) DrawSideLines(canvas, inside, edgeSides, gui::clBtnShadow, gui::clBtnShadow);
}

}  // namespace zv
