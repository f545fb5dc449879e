/*
 * Turns mouse, key and focus events into one pushed look and calls Pressed when a press completes.
 * m_tracking marks a press held by the mouse and m_spaceDown one held by Space; a release counts
 * only while its flag is still set. The mouse and key handlers then pass the event on to the base
 * class.
 */
#include "gui/button_control.h"

#include "gui/draw_text.h"
#include "gui/virtual_keys.h"

namespace gui {

ButtonControl::ButtonControl(Component* owner) : CustomControl(owner) {
  SetControlStyle(csCaptureMouse | csSetCaption | csDoubleClicks);
  SetTabStop(true);
}

ButtonControl::~ButtonControl() = default;

void ButtonControl::SetPushed(bool value) {
  if (value == m_pushed) return;
  m_pushed = value;
  Invalidate();
}

void ButtonControl::DrawCaption(Canvas& canvas, Rect rect, unsigned flags) {
  canvas.SetBkMode(TRANSPARENT);
  if (Enabled() && !ParentDisabled()) {
    canvas.SetTextColor(GetFont().color);
    DrawText(canvas, Text(), rect, flags);
  } else {
    DrawDisabledText(canvas, Text(), rect, flags);
  }
}

void ButtonControl::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    m_tracking = true;
    SetPushed(true);
  }
  CustomControl::MouseDown(button, shift, x, y);
}

void ButtonControl::MouseMove(ShiftState shift, int x, int y) {
  // Dragging off the control raises it but keeps the press alive; coming back sinks it again.
  if (m_tracking) SetPushed(ClientRect().Contains(Point{x, y}));
  CustomControl::MouseMove(shift, x, y);
}

void ButtonControl::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  if (button == mbLeft && m_tracking) {
    // Cleared before Pressed, so code run by the click sees a raised button, and a capture loss
    // during it finds no press to cancel.
    m_tracking = false;
    SetPushed(false);
    if (ClientRect().Contains(Point{x, y})) Pressed();
  }
  CustomControl::MouseUp(button, shift, x, y);
}

void ButtonControl::KeyDown(int& key, ShiftState shift) {
  // Key repeat is harmless: setting the same pushed state again returns at once.
  if (key == VK_SPACE && !(shift & kModifierKeys)) {
    m_spaceDown = true;
    SetPushed(true);
  }
  CustomControl::KeyDown(key, shift);
}

void ButtonControl::KeyUp(int& key, ShiftState shift) {
  // A Space that went down while another control had the focus does nothing when released here.
  if (key == VK_SPACE && m_spaceDown) {
    m_spaceDown = false;
    SetPushed(false);
    Pressed();
  }
  CustomControl::KeyUp(key, shift);
}

void ButtonControl::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      m_spaceDown = false;
      // A focus change ends a Space press, but a press held by the mouse keeps its look.
      if (!m_tracking) SetPushed(false);
      Invalidate();
      return;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      // Releasing its own capture on the button's release ends nothing; losing it to another
      // control, or a mouse mode ending, does.
      if (m.msg == WM_CANCELMODE || m.sender) {
        m_tracking = false;
        SetPushed(false);
      }
      CustomControl::Dispatch(m);
      return;
    default:
      CustomControl::Dispatch(m);
      return;
  }
}

}  // namespace gui
