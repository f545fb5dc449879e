#pragma once
// An action: a command with its own caption, hint and state, which the controls linked to it
// (Control::SetAction) show and follow. Clicking a linked control that has no OnClick of its own
// executes the action.
//
// Changing a property offers the new value to every link (ActionLink::SetCaption and the like,
// which pass it to their client while the client still shows the action's old value), then
// stores it. Change makes every client take the action's whole state again
// (Control::ActionChange), as linking does. Freeing the action unlinks its clients.

#include "gui/component.h"
#include "gui/control.h"

#include <string>
#include <vector>

namespace gui {

class ActionLink;

class Action : public Component {
 public:
  explicit Action(Component* owner = nullptr);
  ~Action() override;

  const std::u16string& Caption() const { return m_caption; }
  void SetCaption(const std::u16string& caption);
  bool Checked() const { return m_checked; }
  void SetChecked(bool checked);
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  bool Visible() const { return m_visible; }
  void SetVisible(bool visible);
  int HelpContext() const { return m_helpContext; }
  void SetHelpContext(int helpContext);
  // 8-bit text in the system code page, "short|long", like Control::Hint.
  const std::string& Hint() const { return m_hint; }
  void SetHint(const std::string& hint);
  int ImageIndex() const { return m_imageIndex; }
  void SetImageIndex(int index);

  void SetOnExecute(NotifyEvent handler) { m_onExecute = std::move(handler); }
  // Runs OnExecute; false when the action is disabled or has no handler.
  bool Execute();

  // The links of the controls that follow this action, in the order they were linked.
  const std::vector<ActionLink*>& Links() const { return m_links; }
  // Every client takes the action's whole state.
  void Change();

 private:
  friend class ActionLink;
  // Offers a changed value to every link, then stores it.
  template <class T, class Offer>
  void Store(T& field, const T& value, Offer offer);

  std::u16string m_caption;
  bool m_checked = false;
  bool m_enabled = true;
  bool m_visible = true;
  int m_helpContext = 0;
  std::string m_hint;
  int m_imageIndex = -1;
  NotifyEvent m_onExecute;
  std::vector<ActionLink*> m_links;
};

}  // namespace gui
