#pragma once
// A control without a window of its own: its parent paints it (WinControl::PaintControls) on the
// parent's canvas, after the parent's own pixels, so the pixels under it are already there.
// Paint draws on Canvas(), which during the paint has its origin at the control's top-left, a
// clip inside its rectangle and the control's font; outside painting it is a canvas on the
// parent's window at the control's place.

#include <memory>

#include "gui/canvas.h"
#include "gui/control.h"
#include "gui/idle_canvas.h"

namespace gui {

class GraphicControl : public Control {
 public:
  explicit GraphicControl(Component* owner = nullptr);
  ~GraphicControl() override;

  Canvas& GetCanvas();

 protected:
  virtual void Paint();
  void Dispatch(Message& message) override;

 private:
  Canvas* m_paintCanvas = nullptr;
  IdleCanvas m_idleCanvas;
};

}  // namespace gui
