#pragma once
// The toolkit's check box in the classic look: a sunken 13-pixel box with a check mark, and its
// caption beside it (right of the box unless Alignment is taLeftJustify).
//
// Changing the state, by the user (a click, Space, the accelerator) or by the program (Checked,
// State), runs OnClick, as the toolkit's check box does. A click toggles unchecked -> checked
// (-> greyed with AllowGrayed) -> unchecked.

#include "gui/alignment.h"
#include "gui/button_control.h"

namespace gui {

enum CheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class CheckBox : public ButtonControl {
 public:
  explicit CheckBox(Component* owner = nullptr);
  ~CheckBox() override;

  bool Checked() const { return m_state == cbChecked; }
  void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
  CheckBoxState State() const { return m_state; }
  void SetState(CheckBoxState state);
  bool AllowGrayed() const { return m_allowGrayed; }
  void SetAllowGrayed(bool value) { m_allowGrayed = value; }
  Alignment GetAlignment() const { return m_alignment; }
  void SetAlignment(Alignment value);
  // The next state a click gives.
  void Toggle();

  // The box's rectangle in client coordinates.
  Rect BoxRect() const;

 protected:
  void Pressed() override { Toggle(); }
  void Paint() override;
  void Dispatch(Message& message) override;

 private:
  CheckBoxState m_state = cbUnchecked;
  bool m_allowGrayed = false;
  Alignment m_alignment = taRightJustify;
};

}  // namespace gui
