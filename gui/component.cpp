/*
 * Keeps a tree of components in which an owner deletes what it owns, and tells the others when one
 * comes or goes. News travels down the owner's tree through Notification, and across trees along
 * links made by FreeNotification. Loading is bracketed by BeginLoad and EndLoad, and Loaded runs
 * once the whole tree has been read.
 */
#include "gui/component.h"

#include <algorithm>

#include "gui/ascii_case.h"

namespace gui {
namespace {

void Erase(std::vector<Component*>& list, Component* c) { list.erase(std::remove(list.begin(), list.end(), c), list.end()); }

}  // namespace

Component::Component(Component* owner) {
  if (owner) {
    // Set before the insertion, so that those notified see the new component as loading. It then
    // takes part in the owner's EndLoad.
    if (owner->Loading()) m_state |= csLoading | csReading;
    owner->InsertComponent(this);
  }
}

Component::~Component() {
  Destroying();
  // Everyone interested hears of the removal while this object still has a name and a state.
  std::vector<Component*> notifies = std::move(m_freeNotifies);
  for (Component* c : notifies) {
    // The back link goes first, so that the other component is not left with a pointer to this
    // one.
    Erase(c->m_freeNotifies, this);
    c->Notification(this, opRemove);
  }
  DestroyComponents();
  if (m_owner) m_owner->RemoveComponent(this);
}

void Component::SetName(const std::string& name) { m_name = name; }

Component* Component::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (Component* c : m_components)
    if (EqualNoCase(c->m_name, name)) return c;
  return nullptr;
}

void Component::InsertComponent(Component* component) {
  if (!component || component->m_owner == this) return;
  // A component has one owner at a time; a new one takes it from the old, whose family hears of
  // the removal.
  if (component->m_owner) component->m_owner->RemoveComponent(component);
  m_components.push_back(component);
  component->m_owner = this;
  Notification(component, opInsert);
}

void Component::RemoveComponent(Component* component) {
  if (!component || component->m_owner != this) return;
  // Told while the component is still listed. It is not deleted: whoever removes it takes over its
  // ownership.
  Notification(component, opRemove);
  Erase(m_components, component);
  component->m_owner = nullptr;
}

void Component::DestroyComponents() {
  while (!m_components.empty()) {
    Component* c = m_components.back();
    // Removed before the delete, so that its destructor finds no owner to unregister from. The
    // list is read afresh each round because a destructor may remove others too.
    RemoveComponent(c);
    delete c;
  }
}

void Component::FreeNotification(Component* component) {
  if (!component || component == this) return;
  if (std::find(m_freeNotifies.begin(), m_freeNotifies.end(), component) == m_freeNotifies.end())
    m_freeNotifies.push_back(component);
  // The link goes both ways, so whichever of the two is destroyed first tells the other.
  if (std::find(component->m_freeNotifies.begin(), component->m_freeNotifies.end(), this) ==
      component->m_freeNotifies.end())
    component->m_freeNotifies.push_back(this);
  m_state |= csFreeNotification;
}

void Component::RemoveFreeNotification(Component* component) {
  if (!component) return;
  Erase(m_freeNotifies, component);
  Erase(component->m_freeNotifies, this);
}

void Component::BeginLoad() {
  // Calls nest, and the outermost one does the marking.
  if (m_loadDepth++ > 0) return;
  std::vector<Component*> all;
  all.push_back(this);
  for (Component* c : m_components) c->CollectLoading(all);
  for (Component* c : all) c->m_state |= csLoading | csReading;
}

void Component::EndLoad() {
  if (m_loadDepth == 0 || --m_loadDepth > 0) return;
  // Collected again, since components may have been created during the load.
  std::vector<Component*> all;
  all.push_back(this);
  for (Component* c : m_components) c->CollectLoading(all);
  // Cleared for all before the first Loaded runs, so that no override meets a component still
  // marked as reading.
  for (Component* c : all) c->m_state &= ~csReading;
  for (Component* c : all)
    if (c->Loading()) c->Loaded();
}

void Component::CollectLoading(std::vector<Component*>& out) {
  out.push_back(this);
  for (Component* c : m_components) c->CollectLoading(out);
}

void Component::Destroying() {
  if (m_state & csDestroying) return;
  m_state |= csDestroying;
  // The whole subtree is marked before any part of it is deleted.
  for (Component* c : m_components) c->Destroying();
}

// An override has to call this one, or csLoading stays set.
void Component::Loaded() { m_state &= ~csLoading; }

void Component::Notification(Component* component, Operation operation) {
  if (operation == opRemove) RemoveFreeNotification(component);
  // A copy: a notified component may delete others of the family.
  std::vector<Component*> family = m_components;
  for (Component* c : family)
    if (c != component && std::find(m_components.begin(), m_components.end(), c) != m_components.end())
      c->Notification(component, operation);
}

}  // namespace gui
