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

template <class T, class Offer>
void Action::Store(T& field, const T& value, Offer offer) {
  if (value == field) return;
  // A client may unlink itself while it follows: walk a copy.
  for (ActionLink* link : std::vector<ActionLink*>(m_links)) (link->*offer)(value);
  field = value;
}

void Action::SetCaption(const std::u16string& caption) { Store(m_caption, caption, &ActionLink::SetCaption); }
void Action::SetChecked(bool checked) { Store(m_checked, checked, &ActionLink::SetChecked); }
void Action::SetEnabled(bool enabled) { Store(m_enabled, enabled, &ActionLink::SetEnabled); }
void Action::SetVisible(bool visible) { Store(m_visible, visible, &ActionLink::SetVisible); }
void Action::SetHelpContext(int helpContext) { Store(m_helpContext, helpContext, &ActionLink::SetHelpContext); }
void Action::SetHint(const std::string& hint) { Store(m_hint, hint, &ActionLink::SetHint); }
void Action::SetImageIndex(int index) { Store(m_imageIndex, index, &ActionLink::SetImageIndex); }

bool Action::Execute() {
  if (!m_enabled || !m_onExecute) return false;
  m_onExecute();
  return true;
}

}  // namespace gui
