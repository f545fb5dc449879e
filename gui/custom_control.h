#pragma once
// A windowed control that paints itself: Paint draws the client area on Canvas(), which during
// WM_PAINT is the window's paint canvas (origin at the client's top-left, clipped to the damage,
// with the control's font and colour as font and brush) and otherwise a canvas on the window
// (WinControl::GetDC) for measuring or drawing at once.

#include <memory>

#include "gui/canvas.h"
#include "gui/win_control.h"
#include "gui/idle_canvas.h"

namespace gui {

class CustomControl : public WinControl {
 public:
  explicit CustomControl(Component* owner = nullptr);
  ~CustomControl() override;

  Canvas& GetCanvas();

 protected:
  virtual void Paint();
  void PaintWindow(Canvas& canvas) override;

 private:
  Canvas* m_paintCanvas = nullptr;
  IdleCanvas m_idleCanvas;
};

}  // namespace gui
