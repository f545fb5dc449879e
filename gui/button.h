#pragma once
// The toolkit's push button in the classic look: a raised face that sinks while pushed, a dark
// outer frame while it is the button Enter clicks, a dotted focus frame, an embossed caption
// when disabled.
//
// Clicks: a left press and release on it, Space (press, release), Enter while it is the active
// button, Escape when it is the Cancel button, its accelerator; a programmatic Click does the
// same. Each click sets the parent form's ModalResult to this button's and runs OnClick.
//
// The active button: the focused button, or, while the focus is on some other control, the
// Default button (the form's CM_FOCUSCHANGED tells every button).

#include "gui/button_control.h"

namespace gui {

class Button : public ButtonControl {
 public:
  explicit Button(Component* owner = nullptr);
  ~Button() override;

  bool Default() const { return m_default; }
  void SetDefault(bool value);
  bool Cancel() const { return m_cancel; }
  void SetCancel(bool value) { m_cancel = value; }
  int GetModalResult() const { return m_modalResult; }
  void SetModalResult(int value) { m_modalResult = value; }
  // Whether Enter clicks this button now.
  bool Active() const { return m_active; }

  void Click() override;

 protected:
  void Pressed() override { Click(); }
  void Paint() override;
  void Dispatch(Message& message) override;

 private:
  bool m_default = false;
  bool m_cancel = false;
  int m_modalResult = 0;
  bool m_active = false;
};

}  // namespace gui
