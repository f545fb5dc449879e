#pragma once
// The line of a canvas: one pixel wide, solid or clear (draws nothing). Wider pens and dashes are
// not offered: nothing in the widget library draws them.

#include "gui/color.h"

namespace gui {

enum class PenStyle { Solid, Clear };

struct Pen {
  PenStyle style = PenStyle::Solid;
  Color color = clBlack;

  friend bool operator==(const Pen&, const Pen&) = default;
};

}  // namespace gui
