#pragma once
// TZvButtonControl: the base of the library's windowed push buttons (the popup button). It adds
// to the themed control (theme class "BUTTON") a Unicode caption and hint, optional
// transparency, the text draw type and the one-colour frame settings its descendant paints with,
// and accelerators: a dialog character that is the caption's accelerator (compared as wide
// characters without regard to case, so Cyrillic accelerators work) clicks a button that can
// take the focus. Linked to an action (gui/action.h) it follows the action's caption, hint,
// check state, enabling, visibility and help context (TZvButtonActionLink).
//
// Construction takes the caption out of the component name's reach, and gives the button the
// button-face colour and a button-text font.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_text_effect.h"
#include "ZeVido/zv_wide_hint.h"
#include "ZeVido/zv_xp_themed_control.h"
#include "gui/color.h"

#include <memory>
#include <string>

namespace zv {

class TZvButtonControl : public TZvXPThemedControl {
 public:
  explicit TZvButtonControl(gui::Component* owner = nullptr);

  // The caption is the control's text: SetCaption sends CM_TEXTCHANGED only for a new text.

  // The Unicode hint (hides the control's 8-bit Hint, which AnsiHint reads: the packed form).
  const TZvFString& Hint() const { return m_hint.Get(); }
  void SetHint(const TZvFString& hint) { m_hint.Set(*this, hint); }
  const std::string& AnsiHint() const { return gui::Control::Hint(); }

  // A transparent button's window has WS_EX_TRANSPARENT and is not opaque; changing it
  // re-creates the window. A transparent button repaints at once whenever it moves.
  bool Transparent() const { return m_transparent; }
  virtual void SetTransparent(bool transparent);

  TZvTextDrawType TextDrawType() const { return m_textDrawType; }
  void SetTextDrawType(TZvTextDrawType type);

  // One-colour frames; the colours repaint only while MoneyFlat is on.
  bool MoneyFlat() const { return m_moneyFlat; }
  void SetMoneyFlat(bool moneyFlat);
  gui::Color MoneyFlatActiveColor() const { return m_moneyFlatActive; }
  void SetMoneyFlatActiveColor(gui::Color color);
  gui::Color MoneyFlatInactiveColor() const { return m_moneyFlatInactive; }
  void SetMoneyFlatInactiveColor(gui::Color color);
  gui::Color MoneyFlatDownColor() const { return m_moneyFlatDown; }
  void SetMoneyFlatDownColor(gui::Color color);

  virtual bool GetChecked() const = 0;
  virtual void SetChecked(bool checked) = 0;

 protected:
  void CreateParams(gui::WindowParams& params) override;
  void Dispatch(gui::Message& message) override;
  std::unique_ptr<gui::ActionLink> CreateActionLink() override;
  // Takes the action's check state (unless an action linked while loading finds the button
  // checked already), enabling, visibility, help context, hint and caption.
  void ActionChange(gui::Action* sender, bool checkDefaults) override;

 private:
  void SetMoneyFlatColor(gui::Color& field, gui::Color color);

  bool m_transparent = false;
  TZvTextDrawType m_textDrawType = tdtNormal;
  TZvWideHint m_hint;
  bool m_moneyFlat = false;
  gui::Color m_moneyFlatActive = gui::clBlack;
  gui::Color m_moneyFlatInactive = gui::clBlack;
  gui::Color m_moneyFlatDown = gui::clBlack;
};

}  // namespace zv
