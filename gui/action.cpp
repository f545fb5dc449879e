#include "gui/action.h"

#include "gui/action_link.h"

namespace gui {

Action::Action(Component* owner) : Component(owner) {}

Action::~Action() {
  Destroying();
  // The clients hear of the going through their free notification; a link without one (made by
  // hand) is cut here.
  while (!m_links.empty()) m_links.back()->SetAction(nullptr);
}

void Action::Change() {
  // A client may unlink itself while it follows: walk a copy.
  const std::vector<ActionLink*> links = m_links;
  for (ActionLink* link : links)
    if (link->GetAction() == this) link->Change();
}

void Action::SetCaption(const std::u16string& caption) {
  if (caption == m_caption) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetCaption(caption);
  m_caption = caption;
}

void Action::SetChecked(bool checked) {
  if (checked == m_checked) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetChecked(checked);
  m_checked = checked;
}

void Action::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetEnabled(enabled);
  m_enabled = enabled;
}

void Action::SetVisible(bool visible) {
  if (visible == m_visible) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetVisible(visible);
  m_visible = visible;
}

void Action::SetHelpContext(int helpContext) {
  if (helpContext == m_helpContext) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetHelpContext(helpContext);
  m_helpContext = helpContext;
}

void Action::SetHint(const std::string& hint) {
  if (hint == m_hint) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetHint(hint);
  m_hint = hint;
}

void Action::SetImageIndex(int index) {
  if (index == m_imageIndex) return;
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) link->SetImageIndex(index);
  m_imageIndex = index;
}

bool Action::Execute() {
  if (!m_enabled || !m_onExecute) return false;
  m_onExecute();
  return true;
}

}  // namespace gui
