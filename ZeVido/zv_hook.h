#pragma once
// TZvHook: lets a component see, change and stop the messages of a control without subclassing
// it: the hook puts a procedure of its own in front of the control's window procedure.
//
// Every hook of one control shares that control's chain. A message goes to OnBeforeProcess of
// the hooks from the newest to the oldest, stopping at the first that marks it handled; unless
// handled it goes to the procedure the control had before its first hook; then to
// OnAfterProcess of every hook, newest first (the after-event has no handled flag: each of
// them sees the message and the answer the control gave). When the last hook of a control goes,
// the control gets back the procedure it had, unless another procedure has been put in front of
// the chain meanwhile, which keeps working through it.
//
// A hook is active only with both Control and Active set, and not while the hook is loading (it
// then hooks when loading ends). A hook forgets a control that is deleted. GUI thread only.

#include "gui/component.h"
#include "gui/control.h"
#include "gui/message.h"

#include <functional>

class TZvHook : public gui::Component {
 public:
  using TBeforeProcessEvent = std::function<void(gui::Message& message, bool& handled)>;
  using TAfterProcessEvent = std::function<void(gui::Message& message)>;

  explicit TZvHook(gui::Component* owner = nullptr);
  ~TZvHook() override;

  gui::Control* Control() const { return m_control; }
  void SetControl(gui::Control* control);
  bool Active() const { return m_active; }
  void SetActive(bool active);
  // Also hook while the control is being designed (there is no designer here: kept for callers).
  bool DesignActive() const { return m_designActive; }
  void SetDesignActive(bool value);

  TBeforeProcessEvent OnBeforeProcess;
  TAfterProcessEvent OnAfterProcess;

  // Whether the hook sits in its control's chain now.
  bool Hooked() const { return m_hooked; }

 protected:
  void Loaded() override;
  void Notification(gui::Component* component, gui::Operation operation) override;

 private:
  // Hooks or unhooks after the properties.
  void Update();
  void Unhook();

  gui::Control* m_control = nullptr;
  gui::Component* m_controlComponent = nullptr;  // the same object, compared when it goes
  bool m_active = false;
  bool m_designActive = false;
  bool m_hooked = false;
};
