#pragma once
// The tie between a control and its action (gui/action.h). A control makes its link through
// Control::CreateActionLink, so a control with more to follow (a check state, an image) answers
// a link of its own class.
//
// A property is linked while the client still shows the action's value of it: then a new value
// of the action reaches the client; a value the client was given by hand stays.

#include <string>

namespace gui {

class Action;
class Control;

class ActionLink {
 public:
  explicit ActionLink(Control* client) : m_client(client) {}
  virtual ~ActionLink();
  ActionLink(const ActionLink&) = delete;
  ActionLink& operator=(const ActionLink&) = delete;

  Control* Client() const { return m_client; }
  Action* GetAction() const { return m_action; }
  // Links to `action` (nullptr unlinks), out of the old action's links.
  void SetAction(Action* action);
  // Executes the action; false without one.
  bool Execute();

  virtual bool IsCaptionLinked() const;
  virtual bool IsCheckedLinked() const;
  virtual bool IsEnabledLinked() const;
  virtual bool IsHelpContextLinked() const;
  virtual bool IsHintLinked() const;
  virtual bool IsImageIndexLinked() const;
  virtual bool IsVisibleLinked() const;

  // A new value of the action's property, before the action stores it.
  virtual void SetCaption(const std::u16string& caption);
  // A plain control has no check state nor image: these do nothing here.
  virtual void SetChecked(bool checked);
  virtual void SetImageIndex(int index);
  virtual void SetEnabled(bool enabled);
  virtual void SetHelpContext(int helpContext);
  virtual void SetHint(const std::string& hint);
  virtual void SetVisible(bool visible);

 private:
  friend class Action;
  // The action is told its link's client is to follow a change.
  void Change();

  Control* m_client;
  Action* m_action = nullptr;
};

}  // namespace gui
