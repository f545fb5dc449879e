#include "ZeVido/zv_arrow.h"

#include "ZeVido/zv_frames.h"

namespace zv {
namespace {

// The triangle with its bounding box's top-left at (x, y).
void Triangle(gui::Canvas& canvas, int x, int y, TZvArrowDirection direction, gui::Color color) {
  for (int k = 0; k < 4; ++k) {
    // k counts from the tip; the line at k is 2k + 1 pixels long, centred on the middle row or
    // column of the 7-pixel base.
    switch (direction) {
      case TZvArrowDirection::Up: canvas.FillRect({x + 3 - k, y + k, x + 4 + k, y + k + 1}, color); break;
      case TZvArrowDirection::Down: canvas.FillRect({x + 3 - k, y + 3 - k, x + 4 + k, y + 4 - k}, color); break;
      case TZvArrowDirection::Left: canvas.FillRect({x + k, y + 3 - k, x + k + 1, y + 4 + k}, color); break;
      case TZvArrowDirection::Right: canvas.FillRect({x + 3 - k, y + 3 - k, x + 4 - k, y + 4 + k}, color); break;
    }
  }
}

}  // namespace

void DrawArrow(gui::Canvas& canvas, const gui::Rect& rect, TZvArrowDirection direction, bool enabled, gui::Color color) {
  bool horizontal = direction == TZvArrowDirection::Left || direction == TZvArrowDirection::Right;
  int w = horizontal ? 4 : 7, h = horizontal ? 7 : 4;
  if (rect.Width() < (horizontal ? 3 : 6) || rect.Height() < (horizontal ? 6 : 3)) return;
  gui::Rect place = CenterRect(w, h, rect.Width(), rect.Height());
  int x = rect.left + place.left, y = rect.top + place.top;
  if (enabled) {
    Triangle(canvas, x, y, direction, color);
    return;
  }
  Triangle(canvas, x + 1, y + 1, direction, gui::clBtnHighlight);
  Triangle(canvas, x, y, direction, gui::clBtnShadow);
}

}  // namespace zv
