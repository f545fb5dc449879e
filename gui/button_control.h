#pragma once
// What a push button and a check box share: they look pushed while the left button holds them
// down with the pointer over them, or while Space is down with the focus on them, and a press
// that completes (the button released over the control, Space released) calls Pressed. A press
// takes the focus; losing the mouse to another control or a mouse mode ending (a menu, a modal
// box) cancels it.

#include "gui/custom_control.h"

namespace gui {

class ButtonControl : public CustomControl {
 public:
  explicit ButtonControl(Component* owner = nullptr);
  ~ButtonControl() override;

  bool Pushed() const { return m_pushed; }

 protected:
  // A completed press.
  virtual void Pressed() = 0;
  // The caption in the font's colour, or embossed while the control (or a parent) is disabled.
  void DrawCaption(Canvas& canvas, Rect rect, unsigned flags);

  void MouseDown(MouseButton button, ShiftState shift, int x, int y) override;
  void MouseMove(ShiftState shift, int x, int y) override;
  void MouseUp(MouseButton button, ShiftState shift, int x, int y) override;
  void KeyDown(int& key, ShiftState shift) override;
  void KeyUp(int& key, ShiftState shift) override;
  void Dispatch(Message& message) override;

 private:
  void SetPushed(bool value);

  bool m_pushed = false;
  bool m_tracking = false;
  bool m_spaceDown = false;
};

}  // namespace gui
