#include "gui/button.h"

#include "gui/accelerator.h"
#include "gui/custom_form.h"
#include "gui/draw_edge.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"
#include "gui/virtual_keys.h"

namespace gui {

Button::Button(Component* owner) : CustomControl(owner) {
  SetControlStyle(csCaptureMouse | csClickEvents | csSetCaption | csOpaque | csDoubleClicks);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 75, 25);
}

Button::~Button() = default;

void Button::SetDefault(bool value) {
  if (value == m_default) return;
  m_default = value;
  if (CustomForm* form = GetParentForm(*this)) {
    Message changed(CM_FOCUSCHANGED);
    changed.sender = form->ActiveControl();
    form->Perform(changed);
  }
}

void Button::Click() {
  if (CustomForm* form = GetParentForm(*this)) form->SetModalResult(m_modalResult);
  CustomControl::Click();
}

void Button::SetPushed(bool value) {
  if (value == m_pushed) return;
  m_pushed = value;
  Invalidate();
}

void Button::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    m_tracking = true;
    SetPushed(true);
  }
  CustomControl::MouseDown(button, shift, x, y);
}

void Button::MouseMove(ShiftState shift, int x, int y) {
  if (m_tracking) SetPushed(ClientRect().Contains(Point{x, y}));
  CustomControl::MouseMove(shift, x, y);
}

void Button::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  if (button == mbLeft) {
    m_tracking = false;
    SetPushed(false);
  }
  CustomControl::MouseUp(button, shift, x, y);
}

void Button::KeyDown(int& key, ShiftState shift) {
  if (key == VK_SPACE && !(shift & kModifierKeys)) {
    m_spaceDown = true;
    SetPushed(true);
  }
  CustomControl::KeyDown(key, shift);
}

void Button::KeyUp(int& key, ShiftState shift) {
  if (key == VK_SPACE && m_spaceDown) {
    m_spaceDown = false;
    SetPushed(false);
    Click();
  }
  CustomControl::KeyUp(key, shift);
}

void Button::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      m.result = DLGC_BUTTON | (m_active ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      return;
    case CM_DIALOGKEY:
      if (((m.key == VK_RETURN && m_active) || (m.key == VK_ESCAPE && m_cancel)) && !(m.shift & kModifierKeys) &&
          CanFocus()) {
        Click();
        m.result = 1;
      }
      return;
    case CM_DIALOGCHAR:
      if (IsAccel(static_cast<char16_t>(m.key), Text()) && CanFocus()) {
        Click();
        m.result = 1;
      }
      return;
    case CM_FOCUSCHANGED: {
      bool active = m.sender == this || (m_default && !dynamic_cast<Button*>(m.sender));
      if (active != m_active) {
        m_active = active;
        Invalidate();
      }
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      m_spaceDown = false;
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

void Button::Paint() {
  Canvas& canvas = GetCanvas();
  Rect r = ClientRect();
  canvas.FillRect(r, GetColor());
  bool framed = m_active || m_pushed;
  if (framed) {
    canvas.SetBrush(Brush::SolidColor(clWindowFrame));
    canvas.FrameRect(r);
    r = r.Inflated(-1, -1);
  }
  if (m_pushed) {
    canvas.SetBrush(Brush::SolidColor(clBtnShadow));
    canvas.FrameRect(r);
    r = r.Inflated(-1, -1);
  } else {
    DrawEdge(canvas, r, EDGE_RAISED, BF_RECT | BF_SOFT | BF_ADJUST);
  }
  Rect text = r;
  if (m_pushed) text = text.Translated(1, 1);
  canvas.SetBkMode(TRANSPARENT);
  unsigned flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
  if (!Enabled() || ParentDisabled()) {
    Rect shifted = text.Translated(1, 1);
    canvas.SetTextColor(clBtnHighlight);
    DrawText(canvas, Text(), shifted, flags);
    canvas.SetTextColor(clBtnShadow);
  } else {
    canvas.SetTextColor(GetFont().color);
  }
  DrawText(canvas, Text(), text, flags);
  if (Focused()) {
    Rect focus = ClientRect().Inflated(-4, -4);
    canvas.SetTextColor(clBlack);
    canvas.SetBkColor(clWhite);
    canvas.DrawFocusRect(focus);
  }
}

}  // namespace gui
