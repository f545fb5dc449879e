#pragma once
// The platform's 3D edges: one or two rings of one-pixel lines, each ring drawn in a top-left
// and a bottom-right colour, on the chosen sides of a rectangle.
//
// Edge kinds: the outer ring is raised (top-left 3D light, bottom-right 3D dark shadow) or
// sunken (button shadow, button highlight); the inner ring is raised (button highlight, button
// shadow) or sunken (3D dark shadow, 3D light). BF_SOFT exchanges the top-left colours of the
// two rings (a raised edge then starts with the highlight outside). BF_FLAT draws both rings in
// button shadow (outer) and button face (inner); BF_MONO in the window frame colour (outer) and
// the window colour (inner).
//
// Lines: a ring's left and top lines belong to its top-left colour, its right and bottom lines
// run the whole side in the bottom-right colour, so that colour owns the top-right and
// bottom-left corners when both sides are drawn. The inner ring lies inside the outer ring on
// every side the outer ring was drawn. BF_MIDDLE fills what is left inside (button face, or the
// window colour with BF_MONO); BF_ADJUST shrinks the rectangle by the lines drawn on each side.
// Diagonal edges (BF_DIAGONAL) are not drawn: nothing in the widget library asks for them.

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

namespace gui {

constexpr unsigned BDR_RAISEDOUTER = 0x1;
constexpr unsigned BDR_SUNKENOUTER = 0x2;
constexpr unsigned BDR_RAISEDINNER = 0x4;
constexpr unsigned BDR_SUNKENINNER = 0x8;
constexpr unsigned BDR_OUTER = 0x3;
constexpr unsigned BDR_INNER = 0xC;
constexpr unsigned BDR_RAISED = 0x5;
constexpr unsigned BDR_SUNKEN = 0xA;
constexpr unsigned EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr unsigned EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr unsigned EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;

constexpr unsigned BF_LEFT = 0x1;
constexpr unsigned BF_TOP = 0x2;
constexpr unsigned BF_RIGHT = 0x4;
constexpr unsigned BF_BOTTOM = 0x8;
constexpr unsigned BF_TOPLEFT = BF_TOP | BF_LEFT;
constexpr unsigned BF_TOPRIGHT = BF_TOP | BF_RIGHT;
constexpr unsigned BF_BOTTOMLEFT = BF_BOTTOM | BF_LEFT;
constexpr unsigned BF_BOTTOMRIGHT = BF_BOTTOM | BF_RIGHT;
constexpr unsigned BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr unsigned BF_DIAGONAL = 0x10;
constexpr unsigned BF_MIDDLE = 0x800;
constexpr unsigned BF_SOFT = 0x1000;
constexpr unsigned BF_ADJUST = 0x2000;
constexpr unsigned BF_FLAT = 0x4000;
constexpr unsigned BF_MONO = 0x8000;

// The six colours of an edge; a theme provider passes its own.
struct EdgeColors {
  Color light = cl3DLight;
  Color highlight = clBtnHighlight;
  Color shadow = clBtnShadow;
  Color darkShadow = cl3DDkShadow;
  Color face = clBtnFace;
  Color window = clWindow;
  Color frame = clWindowFrame;
};

// The rectangle inside the edge: what DrawEdge leaves in `rect` with BF_ADJUST.
Rect EdgeInside(const Rect& rect, unsigned edge, unsigned flags);

// Draws the edge on `canvas`; with BF_ADJUST `rect` becomes the rectangle inside it. false, and
// nothing drawn, for a diagonal edge.
bool DrawEdge(Canvas& canvas, Rect& rect, unsigned edge, unsigned flags, const EdgeColors& colors = EdgeColors());

}  // namespace gui
