#pragma once
// The toolkit's component: an object with an owner, a name and a state, that tells interested
// components when it goes away.
//
// Ownership: a component with an owner is deleted by that owner (owned components are deleted
// newest first when the owner goes), so it must be made with `new`; deleting it earlier is
// allowed and takes it out of the owner's list. A component without an owner belongs to whoever
// made it.
//
// Notifications: when a component is inserted into an owner, or goes away, its owner and every
// component the owner owns get Notification (component, opInsert / opRemove); so do the
// components that asked for it with FreeNotification, wherever they live. A component told
// about a removal must drop every pointer it keeps to it.
//
// Loading: forms are built in code, so BeginLoad / EndLoad bracket the construction the way
// reading a form file did: between them the component and everything it owns (including
// components made meanwhile) are csLoading and csReading, setters that only store while loading
// keep their meaning, and EndLoad calls Loaded on the component and then on everything it owns,
// in the order they were made. Designing is never set: there is no designer.
//
// GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace gui {

enum ComponentStateFlag : unsigned {
  csLoading = 0x0001,
  csReading = 0x0002,
  csWriting = 0x0004,
  csDestroying = 0x0008,
  csDesigning = 0x0010,
  csAncestor = 0x0020,
  csUpdating = 0x0040,
  csFreeNotification = 0x0100,
};

enum Operation { opInsert, opRemove };

class Component {
 public:
  explicit Component(Component* owner = nullptr);
  virtual ~Component();
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  Component* Owner() const { return m_owner; }
  const std::string& Name() const { return m_name; }
  virtual void SetName(const std::string& name);
  // The component's own state; a loading owner marks components made while it loads too.
  unsigned ComponentState() const { return m_state; }
  bool Loading() const { return (m_state & csLoading) != 0; }
  bool Reading() const { return (m_state & csReading) != 0; }
  bool IsDestroying() const { return (m_state & csDestroying) != 0; }
  bool Designing() const { return (m_state & csDesigning) != 0; }

  // The components this one owns, oldest first.
  const std::vector<Component*>& Components() const { return m_components; }
  int ComponentCount() const { return static_cast<int>(m_components.size()); }
  // The owned component with this name (compared without regard to ASCII case), or nullptr.
  Component* FindComponent(const std::string& name) const;
  // Moves `component` under this owner (out of its old one).
  void InsertComponent(Component* component);
  // Takes `component` out of this owner; it then belongs to the caller.
  void RemoveComponent(Component* component);
  // Deletes every owned component, newest first. Destructors of classes whose owned components
  // need the derived parts of their owner while they go call this first.
  void DestroyComponents();

  // `component` will get Notification(this, opRemove) when this one goes, and the other way
  // round; RemoveFreeNotification undoes both.
  void FreeNotification(Component* component);
  void RemoveFreeNotification(Component* component);

  // See the loading bracket above. Calls may nest; the outermost EndLoad calls Loaded.
  void BeginLoad();
  void EndLoad();

  // Marks the component (and what it owns) as going away; the destructors call it, and a
  // derived destructor that needs the flag early calls it first.
  void Destroying();

 protected:
  // Called once loading ends; the base clears csLoading.
  virtual void Loaded();
  // `component` was inserted into or removed from this component's owner's family, or a
  // component this one asked for free notification goes. The base forwards it to every owned
  // component and drops a free notification of a removed component.
  virtual void Notification(Component* component, Operation operation);

  void SetComponentState(unsigned flags) { m_state |= flags; }
  void ClearComponentState(unsigned flags) { m_state &= ~flags; }

 private:
  void CollectLoading(std::vector<Component*>& out);

  Component* m_owner = nullptr;
  std::string m_name;
  unsigned m_state = 0;
  int m_loadDepth = 0;
  std::vector<Component*> m_components;
  std::vector<Component*> m_freeNotifies;
};

}  // namespace gui
