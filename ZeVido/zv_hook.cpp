#include "ZeVido/zv_hook.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

class CtlHook;

// The chains of all hooked controls. A chain goes when its control goes, or when its last hook
// goes and the control has its own procedure back; one that is running a message goes when the
// message is done.
class HookList : public gui::Component {
 public:
  static HookList& Instance() {
    static HookList* list = new HookList;
    return *list;
  }
  CtlHook& ChainOf(gui::Control& control);
  CtlHook* Find(const gui::Control& control) {
    auto it = m_chains.find(static_cast<const gui::Component*>(&control));
    return it == m_chains.end() ? nullptr : it->second.get();
  }
  // Deletes the chain now, or when it has finished the message it is running. controlGone: the
  // control is being deleted (and must not be touched any more).
  void Drop(const gui::Control& control) { Drop(static_cast<const gui::Component*>(&control), false); }
  void Drop(const gui::Component* control, bool controlGone);

 protected:
  void Notification(gui::Component* component, gui::Operation operation) override;

 private:
  // Keyed by the control as a component: a deleted control is told by its component part.
  std::map<const gui::Component*, std::unique_ptr<CtlHook>> m_chains;
};

// The procedure a chain puts in front of its control's; recognisable, so the chain can tell
// whether it is still in front.
struct ChainProcedure {
  CtlHook* chain;
  void operator()(gui::Message& message) const;
};

class CtlHook {
 public:
  explicit CtlHook(gui::Control& control) : m_control(control), m_key(&control), m_previous(control.WindowProc()) {
    control.SetWindowProc(ChainProcedure{this});
  }

  void Add(TZvHook* hook) { m_hooks.push_back(hook); }
  // Takes the hook out; true when the chain can go.
  bool Remove(TZvHook* hook) {
    m_hooks.erase(std::remove(m_hooks.begin(), m_hooks.end(), hook), m_hooks.end());
    if (!m_hooks.empty()) return false;
    const ChainProcedure* front = m_control.WindowProc().target<ChainProcedure>();
    if (!front || front->chain != this) return false;  // something chained after us: stay, passing through
    m_control.SetWindowProc(m_previous);
    return true;
  }

  void Process(gui::Message& message) {
    ++m_running;
    try {
      Run(message);
    } catch (...) {
      Finish();
      throw;
    }
    Finish();
  }

  bool Running() const { return m_running > 0; }
  void DropWhenDone(bool controlGone) {
    m_dropWhenDone = true;
    m_controlGone = m_controlGone || controlGone;
  }

 private:
  void Run(gui::Message& message) {
    // A copy: hooks may come and go while the message runs.
    const std::vector<TZvHook*> hooks = m_hooks;
    bool handled = false;
    for (auto it = hooks.rbegin(); it != hooks.rend() && !handled; ++it)
      if (Present(*it) && (*it)->OnBeforeProcess) (*it)->OnBeforeProcess(message, handled);
    if (!handled) m_previous(message);
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
      if (Present(*it) && (*it)->OnAfterProcess) (*it)->OnAfterProcess(message);
  }
  bool Present(TZvHook* hook) const { return std::find(m_hooks.begin(), m_hooks.end(), hook) != m_hooks.end(); }
  void Finish() {
    if (--m_running == 0 && m_dropWhenDone) HookList::Instance().Drop(m_key, m_controlGone);
  }

  gui::Control& m_control;
  const gui::Component* m_key;
  gui::WindowProcedure m_previous;
  std::vector<TZvHook*> m_hooks;
  int m_running = 0;
  bool m_dropWhenDone = false;
  bool m_controlGone = false;
};

void ChainProcedure::operator()(gui::Message& message) const { chain->Process(message); }

CtlHook& HookList::ChainOf(gui::Control& control) {
  std::unique_ptr<CtlHook>& chain = m_chains[static_cast<const gui::Component*>(&control)];
  if (!chain) {
    chain = std::make_unique<CtlHook>(control);
    control.FreeNotification(this);
  }
  return *chain;
}

void HookList::Drop(const gui::Component* control, bool controlGone) {
  auto it = m_chains.find(control);
  if (it == m_chains.end()) return;
  if (it->second->Running()) {
    it->second->DropWhenDone(controlGone);
    return;
  }
  m_chains.erase(it);
  if (!controlGone) RemoveFreeNotification(const_cast<gui::Component*>(control));
}

void HookList::Notification(gui::Component* component, gui::Operation operation) {
  gui::Component::Notification(component, operation);
  if (operation != gui::opRemove) return;
  Drop(component, true);
}

}  // namespace

TZvHook::TZvHook(gui::Component* owner) : gui::Component(owner) {}

TZvHook::~TZvHook() {
  Destroying();
  Unhook();
  if (m_control) m_control->RemoveFreeNotification(this);
}

void TZvHook::SetControl(gui::Control* control) {
  if (control == m_control) return;
  Unhook();
  if (m_control) m_control->RemoveFreeNotification(this);
  m_control = control;
  m_controlComponent = control;
  if (m_control) m_control->FreeNotification(this);
  Update();
}

void TZvHook::SetActive(bool active) {
  m_active = active;
  Update();
}

void TZvHook::SetDesignActive(bool value) {
  m_designActive = value;
  Update();
}

void TZvHook::Loaded() {
  gui::Component::Loaded();
  Update();
}

void TZvHook::Notification(gui::Component* component, gui::Operation operation) {
  gui::Component::Notification(component, operation);
  if (operation == gui::opRemove && m_control && component == m_controlComponent) {
    // The control's chain goes with it (the hook list is told too).
    m_hooked = false;
    m_control = nullptr;
  }
}

void TZvHook::Update() {
  const bool want = m_control && m_active && !Loading() && !IsDestroying() && (!Designing() || m_designActive);
  if (want == m_hooked) return;
  if (!want) {
    Unhook();
    return;
  }
  HookList::Instance().ChainOf(*m_control).Add(this);
  m_hooked = true;
}

void TZvHook::Unhook() {
  if (!m_hooked) return;
  m_hooked = false;
  HookList& list = HookList::Instance();
  CtlHook* chain = list.Find(*m_control);
  if (chain && chain->Remove(this)) list.Drop(*m_control);
}
