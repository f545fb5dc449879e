/*
 * Ties a client control to an action. SetAction keeps the link's entry in the action's list,
 * through which the action offers its new values; the caption, enabled, help context, hint and
 * visible setters pass a value on only if client and action still agree. The action stores a value
 * after offering it, so that test compares against the old one.
 */
#include "gui/action_link.h"

#include <algorithm>

#include "gui/action.h"
#include "gui/control.h"

namespace gui {

ActionLink::~ActionLink() { SetAction(nullptr); }

void ActionLink::SetAction(Action* action) {
  if (action == m_action) return;
  if (m_action) {
    auto& links = m_action->m_links;
    // The action's destructor unlinks until its list is empty, so the entry must really leave here
    // or that loop would not end.
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  m_action = action;
  if (m_action) m_action->m_links.push_back(this);
}

bool ActionLink::Execute() { return m_action && m_action->Execute(); }

void ActionLink::Change() {
  if (m_action) m_client->ActionChange(m_action, false);
}

// With the action at "Open", a client renamed "Load" no longer follows; setting it back to "Open"
// links it again.
bool ActionLink::IsCaptionLinked() const { return m_action && m_client->Caption() == m_action->Caption(); }
bool ActionLink::IsCheckedLinked() const { return m_action != nullptr; }
bool ActionLink::IsEnabledLinked() const { return m_action && m_client->Enabled() == m_action->Enabled(); }
bool ActionLink::IsHelpContextLinked() const {
  return m_action && m_client->HelpContext() == m_action->HelpContext();
}
bool ActionLink::IsHintLinked() const { return m_action && m_client->Hint() == m_action->Hint(); }
bool ActionLink::IsImageIndexLinked() const { return false; }
bool ActionLink::IsVisibleLinked() const { return m_action && m_client->Visible() == m_action->Visible(); }

void ActionLink::SetCaption(const std::u16string& caption) {
  if (IsCaptionLinked()) m_client->SetCaption(caption);
}
void ActionLink::SetChecked(bool) {}
void ActionLink::SetImageIndex(int) {}
void ActionLink::SetEnabled(bool enabled) {
  if (IsEnabledLinked()) m_client->SetEnabled(enabled);
}
void ActionLink::SetHelpContext(int helpContext) {
  if (IsHelpContextLinked()) m_client->SetHelpContext(helpContext);
}
void ActionLink::SetHint(const std::string& hint) {
  if (IsHintLinked()) m_client->SetHint(hint);
}
void ActionLink::SetVisible(bool visible) {
  if (IsVisibleLinked()) m_client->SetVisible(visible);
}

}  // namespace gui
