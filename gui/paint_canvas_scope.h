#pragma once
// While a control's Paint runs, GetCanvas is the canvas the paint message brought, prepared with
// the control's font and colour; afterwards (also when Paint throws) it is what it was before, so
// a paint nested inside another control's Paint leaves the outer one's canvas in place.

#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/font.h"

namespace gui {

class PaintCanvasScope {
 public:
  PaintCanvasScope(Canvas*& slot, Canvas& canvas, const Font& font, Color color)
      : m_slot(slot), m_previous(slot) {
    m_slot = &canvas;
    canvas.SetFont(font);
    canvas.SetBrush(Brush::SolidColor(color));
  }
  ~PaintCanvasScope() { m_slot = m_previous; }
  PaintCanvasScope(const PaintCanvasScope&) = delete;
  PaintCanvasScope& operator=(const PaintCanvasScope&) = delete;

 private:
  Canvas*& m_slot;
  Canvas* m_previous;
};

}  // namespace gui
