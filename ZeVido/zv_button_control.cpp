/*
 * Holds a push button's settings and turns window messages and action changes into calls on them.
 * The setters return early on an unchanged value; otherwise they store the new one and repaint, or
 * rebuild the window when transparency changes, as CreateParams supplies its style bit. Dispatch
 * deals with a few messages itself and leaves the others to the themed base class.
 * CreateActionLink supplies the link to an action, while ActionChange copies the action's whole
 * state in one go.
 */
#include "ZeVido/zv_button_control.h"

#include "ZeVido/zv_accel_char.h"
#include "ZeVido/zv_button_action_link.h"
#include "gui/action.h"
#include "gui/code_page.h"

namespace zv {

TZvButtonControl::TZvButtonControl(gui::Component* owner) : TZvXPThemedControl(owner, u"BUTTON") {
  SetControlStyle(ControlStyle() & ~gui::csSetCaption);
  SetColor(gui::clBtnFace);
  gui::Font font = GetFont();
  font.color = gui::clBtnText;
  SetFont(font);
}

void TZvButtonControl::SetTransparent(bool transparent) {
  if (transparent == m_transparent) return;
  m_transparent = transparent;
  SetControlStyle(transparent ? ControlStyle() & ~gui::csOpaque : ControlStyle() | gui::csOpaque);
  // WS_EX_TRANSPARENT is given when the window is created, so CreateParams has to run again with
  // the new flag.
  RecreateWnd();
}

void TZvButtonControl::SetTextDrawType(TZvTextDrawType type) {
  if (type == m_textDrawType) return;
  m_textDrawType = type;
  Invalidate();
}

void TZvButtonControl::SetMoneyFlat(bool moneyFlat) {
  if (moneyFlat == m_moneyFlat) return;
  m_moneyFlat = moneyFlat;
  Invalidate();
}

void TZvButtonControl::SetMoneyFlatColor(gui::Color& field, gui::Color color) {
  if (color == field) return;
  field = color;
  // The colour is stored even while MoneyFlat is off; it shows later, because SetMoneyFlat
  // repaints.
  if (m_moneyFlat) Invalidate();
}

void TZvButtonControl::SetMoneyFlatActiveColor(gui::Color color) { SetMoneyFlatColor(m_moneyFlatActive, color); }
void TZvButtonControl::SetMoneyFlatInactiveColor(gui::Color color) { SetMoneyFlatColor(m_moneyFlatInactive, color); }
void TZvButtonControl::SetMoneyFlatDownColor(gui::Color color) { SetMoneyFlatColor(m_moneyFlatDown, color); }

void TZvButtonControl::CreateParams(gui::WindowParams& params) {
  TZvXPThemedControl::CreateParams(params);
  if (m_transparent)
    params.exStyle |= gui::WS_EX_TRANSPARENT;
  else
    params.exStyle &= ~gui::WS_EX_TRANSPARENT;
}

std::unique_ptr<gui::ActionLink> TZvButtonControl::CreateActionLink() {
  return std::make_unique<TZvButtonActionLink>(this);
}

void TZvButtonControl::ActionChange(gui::Action* sender, bool checkDefaults) {
  TZvXPThemedControl::ActionChange(sender, checkDefaults);
  if (!checkDefaults || !GetChecked()) SetChecked(sender->Checked());
  SetEnabled(sender->Enabled());
  SetVisible(sender->Visible());
  SetHelpContext(sender->HelpContext());
  SetHint(gui::AnsiToWide(sender->Hint()));
  SetCaption(sender->Caption());
}

void TZvButtonControl::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::CM_DIALOGCHAR:
      if (IsAccel(static_cast<char16_t>(m.key), Caption()) && CanFocus()) {
        Click();
        // Marks the character as taken; the base class does not see it.
        m.result = 1;
        return;
      }
      break;
    case gui::WM_CHANGEUISTATE:
    case gui::WM_UPDATEUISTATE:
      DefaultHandler(m);
      return;
    case gui::WM_MOVE:
      TZvXPThemedControl::Dispatch(m);
      // What shows through the button depends on where it stands, so its old pixels no longer fit
      // after a move.
      if (m_transparent) Repaint();
      return;
    case gui::CM_HINTSHOW:
      TZvXPThemedControl::Dispatch(m);
      m_hint.HintShow(*this, m);
      return;
    default:
      break;
  }
  TZvXPThemedControl::Dispatch(m);
}

}  // namespace zv
