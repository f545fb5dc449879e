#pragma once
// The small arrow of scroll bars and drop-down buttons: a triangle of rows 7, 5, 3 and 1 pixels
// long from its base to its tip (4 x 7 pixels pointing left or right, 7 x 4 up or down), centred
// in a rectangle with CenterRect. Greyed, it is drawn one pixel further right and down in button
// highlight and then in place in button shadow. A rectangle smaller than 3 x 6 (left, right) or
// 6 x 3 (up, down) gets no arrow. The canvas's pen and brush are left as they were.

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/rect.h"

namespace zv {

enum class TZvArrowDirection { Left, Up, Right, Down };

void DrawArrow(gui::Canvas& canvas, const gui::Rect& rect, TZvArrowDirection direction, bool enabled, gui::Color color);

}  // namespace zv
