/*
 * Gives a windowless control a canvas. Dispatch runs Paint on the canvas that arrives with
 * WM_PAINT; at other times GetCanvas builds one on the parent's window.
 */
#include "gui/graphic_control.h"

#include "gui/paint_canvas_scope.h"
#include "gui/top_level_window.h"
#include "gui/win_control.h"

namespace gui {

GraphicControl::GraphicControl(Component* owner) : Control(owner) {}

GraphicControl::~GraphicControl() = default;

Canvas& GraphicControl::GetCanvas() {
  if (m_paintCanvas) return *m_paintCanvas;
  WinControl* parent = Parent();
  TopLevelWindow* w = parent && parent->HandleAllocated() ? parent->Window() : nullptr;
  if (!w) return m_idleCanvas.Acquire(nullptr, Region(), Point(), GetFont());
  Rect parentClient = w->ClientRectOf(*parent);
  // Bounds are relative to the parent: a control at (5, 5) in a client area starting at (10, 20)
  // lands at (15, 25).
  Rect mine = BoundsRect().Translated(parentClient.left, parentClient.top);
  Region clip = w->VisibleRegionOf(*parent, true).Intersected(Region(mine.Intersected(parentClient)));
  return m_idleCanvas.Acquire(w, clip, mine.TopLeft(), GetFont());
}

void GraphicControl::Dispatch(Message& m) {
  if (m.msg == WM_PAINT && m.canvas) {
    PaintCanvasScope scope(m_paintCanvas, *m.canvas, GetFont(), GetColor());
    Paint();
    return;
  }
  Control::Dispatch(m);
}

void GraphicControl::Paint() {}

}  // namespace gui
