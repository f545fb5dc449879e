/*
 * Lends the canvas given to PaintWindow to GetCanvas() for the length of Paint, and outside a
 * paint has GetCanvas() acquire an idle canvas clipped to the control's visible part.
 */
#include "gui/custom_control.h"

#include "gui/paint_canvas_scope.h"
#include "gui/top_level_window.h"

namespace gui {

CustomControl::CustomControl(Component* owner) : WinControl(owner) {}

CustomControl::~CustomControl() = default;

Canvas& CustomControl::GetCanvas() {
  if (m_paintCanvas) return *m_paintCanvas;
  TopLevelWindow* w = HandleAllocated() ? Window() : nullptr;
  // With no window the clip is empty, but the font is still handed over.
  if (!w) return m_idleCanvas.Acquire(nullptr, Region(), Point(), GetFont());
  Rect client = w->ClientRectOf(*this);
  Region clip = w->VisibleRegionOf(*this, true).Intersected(Region(client));
  return m_idleCanvas.Acquire(w, clip, client.TopLeft(), GetFont());
}

void CustomControl::PaintWindow(Canvas& canvas) {
  PaintCanvasScope scope(m_paintCanvas, canvas, GetFont(), GetColor());
  Paint();
}

void CustomControl::Paint() {}

}  // namespace gui
