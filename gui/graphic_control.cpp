#include "gui/graphic_control.h"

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
  Rect mine = BoundsRect().Translated(parentClient.left, parentClient.top);
  Region clip = w->VisibleRegionOf(*parent, true).Intersected(Region(mine.Intersected(parentClient)));
  return m_idleCanvas.Acquire(w, clip, mine.TopLeft(), GetFont());
}

void GraphicControl::Dispatch(Message& m) {
  if (m.msg == WM_PAINT && m.canvas) {
    Canvas* previous = m_paintCanvas;
    m_paintCanvas = m.canvas;
    m.canvas->SetFont(GetFont());
    m.canvas->SetBrush(Brush::SolidColor(GetColor()));
    try {
      Paint();
    } catch (...) {
      m_paintCanvas = previous;
      throw;
    }
    m_paintCanvas = previous;
    return;
  }
  Control::Dispatch(m);
}

void GraphicControl::Paint() {}

}  // namespace gui
