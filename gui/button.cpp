/*
 * Turns completed presses and dialog keys into clicks and paints the button from its state. Mouse,
 * Space, Enter, Escape and the accelerator all end in Click. Focus notices keep m_active current,
 * and that one flag decides the dark frame, the dialog code and whether Enter clicks.
 */
#include "gui/button.h"

#include "gui/accelerator.h"
#include "gui/custom_form.h"
#include "gui/draw_edge.h"
#include "gui/draw_text_flags.h"
#include "gui/virtual_keys.h"

namespace gui {

Button::Button(Component* owner) : ButtonControl(owner) {
  SetControlStyle(ControlStyle() | csOpaque);
  SetParentColor(false);
  SetColor(clBtnFace);
  SetBounds(0, 0, 75, 25);
}

Button::~Button() = default;

void Button::SetDefault(bool value) {
  if (value == m_default) return;
  m_default = value;
  if (CustomForm* form = GetParentForm(*this)) {
    // Repeats the form's focus notice with the focus unchanged, so that buttons work out again
    // which one is active.
    Message changed(CM_FOCUSCHANGED);
    changed.sender = form->ActiveControl();
    form->Perform(changed);
  }
}

void Button::Click() {
  // Set before the base class runs the click, so a handler run there can still replace the result.
  if (CustomForm* form = GetParentForm(*this)) form->SetModalResult(m_modalResult);
  ButtonControl::Click();
}

void Button::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      m.result = DLGC_BUTTON | (m_active ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
      return;
    case CM_DIALOGKEY:
      // Enter follows m_active, while Escape works wherever the focus is. With a modifier key held
      // neither clicks, and the result stays untouched.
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
      // With the focus in an edit, the cast gives null and the default button is active; with it
      // on another button, that one takes over. A null sender counts as no button.
      bool active = m.sender == this || (m_default && !dynamic_cast<Button*>(m.sender));
      if (active != m_active) {
        m_active = active;
        Invalidate();
      }
      return;
    }
    default:
      ButtonControl::Dispatch(m);
      return;
  }
}

void Button::Paint() {
  Canvas& canvas = GetCanvas();
  Rect r = ClientRect();
  canvas.FillRect(r, GetColor());
  if (m_active || Pushed()) {
    canvas.SetBrush(Brush::SolidColor(clWindowFrame));
    canvas.FrameRect(r);
    r = r.Inflated(-1, -1);
  }
  if (Pushed()) {
    canvas.SetBrush(Brush::SolidColor(clBtnShadow));
    canvas.FrameRect(r);
    r = r.Inflated(-1, -1);
  } else {
    DrawEdge(canvas, r, EDGE_RAISED, BF_RECT | BF_SOFT | BF_ADJUST);
  }
  // The caption moves one pixel right and down with the sunken face.
  DrawCaption(canvas, Pushed() ? r.Translated(1, 1) : r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (Focused()) {
    canvas.SetTextColor(clBlack);
    canvas.SetBkColor(clWhite);
    canvas.DrawFocusRect(ClientRect().Inflated(-4, -4));
  }
}

}  // namespace gui
