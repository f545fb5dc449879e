#include "gui/custom_control.h"

#include "gui/top_level_window.h"

namespace gui {

CustomControl::CustomControl(Component* owner) : WinControl(owner) {}

CustomControl::~CustomControl() = default;

Canvas& CustomControl::GetCanvas() {
  if (m_paintCanvas) return *m_paintCanvas;
  TopLevelWindow* w = HandleAllocated() ? Window() : nullptr;
  if (!w) return m_idleCanvas.Acquire(nullptr, Region(), Point(), GetFont());
  Rect client = w->ClientRectOf(*this);
  Region clip = w->VisibleRegionOf(*this, true).Intersected(Region(client));
  return m_idleCanvas.Acquire(w, clip, client.TopLeft(), GetFont());
}

void CustomControl::PaintWindow(Canvas& canvas) {
  Canvas* previous = m_paintCanvas;
  m_paintCanvas = &canvas;
  canvas.SetFont(GetFont());
  canvas.SetBrush(Brush::SolidColor(GetColor()));
  try {
    Paint();
  } catch (...) {
    m_paintCanvas = previous;
    throw;
  }
  m_paintCanvas = previous;
}

void CustomControl::Paint() {}

}  // namespace gui
