#pragma once
// Scroll bars of a window in a flat look: end buttons of the system scroll-bar width (or half the
// bar when it is shorter than two of them), the thumb, and the corner between two bars in button
// face. The layer has no system scroll bars to paint over, so the painter draws the whole bar:
// the track in the button colour, the buttons with their arrows and the thumb as frames (a
// one-pixel frame in the flat look, a raised bevel otherwise).

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

namespace zv {

struct TZvScrollInfo {
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
};

struct TZvFlatScrollBar {
  bool visible = false;
  bool enabled = true;
  TZvScrollInfo info;
};

// Where the parts of one bar lie.
struct TZvFlatScrollBarParts {
  gui::Rect startButton;  // top or left
  gui::Rect endButton;    // bottom or right
  gui::Rect track;        // between the buttons
  bool hasThumb = false;
  gui::Rect thumb;
};

// The thumb is max(MulDiv(page, track, range + 1), 8) long (range = max - min) and starts
// MulDiv(pos - min, track - thumb, range - page) into the track; there is no thumb without a page
// or when it does not fit the track, and it stays at the track's start when the page covers the
// whole range (range - page <= 0, where the formula would divide by zero).
TZvFlatScrollBarParts FlatScrollBarParts(const gui::Rect& bar, bool vertical, const TZvScrollInfo& info);

// Draws the bars of a window whose client rectangle (canvas coordinates) is `client`: a vertical
// bar right of it, a horizontal bar below it.
void DrawFlatScrollBars(gui::Canvas& canvas, const gui::Rect& client, const TZvFlatScrollBar& horizontal,
                        const TZvFlatScrollBar& vertical, bool flat, gui::Color buttonColor);

}  // namespace zv
