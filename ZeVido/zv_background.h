#pragma once
// Form backgrounds: how a form or container fills its client area with a picture or a colour,
// and the painters that draw any part of that background, for the form itself and for the
// controls on it that draw the form's background behind themselves.
//
// Coordinates: the canvas's logical coordinates are the window's client coordinates; the
// background lies on the content, which the window shows moved by its scroll position, so the
// picture stays with the content when the window scrolls.

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

enum TZvBkGndType {
  bgtTileBitmap,
  bgtStretchBitmap,
  bgtColorFill,
  bgtCenterBitmap,
  bgtHorzGradient,
  bgtVertGradient,
  bgtTopLeftBitmap,
};

namespace zv {

// Paints the part of the background that falls in paintRect:
// - colour fill (and the gradient types, which the image form paints itself): paintRect in
//   `color`;
// - the picture types, with paintRect moved by scrollOrigin onto the content: where that reaches
//   outside clientRect, paintRect is first filled with `color`. Tile: tiles of the bitmap's size
//   laid from the client's top-left corner; stretch: the bitmap stretched over the client; centre
//   and top-left: paintRect in `color`, then the bitmap centred in the client (CenterRect) or at
//   its top-left corner. An empty bitmap gives a colour fill.
void PaintBackground(gui::Canvas& canvas, const gui::Rect& paintRect, TZvBkGndType type, const gui::Bitmap& bitmap,
                     gui::Color color, gui::Point scrollOrigin, const gui::Rect& clientRect);

// The same, for a control drawing the form's background behind itself: with `dither`, every
// second pixel of what the picture covers, in a checkerboard fixed to the canvas's bitmap (the
// control's window), becomes ditherColor; with invertCombine the picture is combined with the
// canvas by XOR instead of copied.
void PaintBackgroundEx(gui::Canvas& canvas, const gui::Rect& paintRect, TZvBkGndType type, const gui::Bitmap& bitmap,
                       gui::Color color, gui::Point scrollOrigin, const gui::Rect& clientRect, bool dither,
                       gui::Color ditherColor, bool invertCombine);

}  // namespace zv
