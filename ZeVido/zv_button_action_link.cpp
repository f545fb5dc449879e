#include "ZeVido/zv_button_action_link.h"

#include "ZeVido/zv_button_control.h"
#include "gui/action.h"
#include "gui/code_page.h"

namespace zv {

TZvButtonActionLink::TZvButtonActionLink(TZvButtonControl* client) : gui::ActionLink(client), m_button(client) {}

bool TZvButtonActionLink::IsCheckedLinked() const {
  return gui::ActionLink::IsCheckedLinked() && m_button->GetChecked() == GetAction()->Checked();
}

bool TZvButtonActionLink::IsHintLinked() const {
  return GetAction() && m_button->Hint() == gui::AnsiToWide(GetAction()->Hint());
}

void TZvButtonActionLink::SetCaption(const std::u16string& caption) {
  if (IsCaptionLinked()) m_button->SetCaption(caption);
  gui::ActionLink::SetCaption(caption);
}

void TZvButtonActionLink::SetChecked(bool checked) {
  if (IsCheckedLinked()) m_button->SetChecked(checked);
}

void TZvButtonActionLink::SetHint(const std::string& hint) {
  if (IsHintLinked()) m_button->SetHint(gui::AnsiToWide(hint));
  // The layer's link would put the 8-bit text over the packed hint; it stands down here, as the
  // button no longer shows the action's old hint.
  gui::ActionLink::SetHint(hint);
}

}  // namespace zv
