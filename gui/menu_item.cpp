/*
 * Keeps a menu item's sub-items in two places at once: the ordered m_items list and the component
 * ownership underneath, which Insert and Remove change together. Parent links let an item leave
 * its old menu before it joins another.
 */
#include "gui/menu_item.h"

#include <algorithm>

namespace gui {

MenuItem::MenuItem(Component* owner) : Component(owner) {}

MenuItem::~MenuItem() {
  Destroying();
  // Cutting the links first keeps each child's destructor from calling Remove on this
  // half-destroyed item.
  for (MenuItem* item : m_items) item->m_parent = nullptr;
  m_items.clear();
  DestroyComponents();
  if (m_parent) m_parent->Remove(this);
}

MenuItem* MenuItem::Items(int index) const {
  return index >= 0 && index < Count() ? m_items[index] : nullptr;
}

void MenuItem::Add(MenuItem* item) { Insert(Count(), item); }

void MenuItem::Insert(int index, MenuItem* item) {
  if (!item || item == this) return;
  if (item->m_parent) item->m_parent->Remove(item);
  InsertComponent(item);
  item->m_parent = this;
  // Clamped only after the removal above, which may have shortened this very list: re-adding one
  // of three items asks for index 3 and gets 2.
  index = std::clamp(index, 0, Count());
  m_items.insert(m_items.begin() + index, item);
}

void MenuItem::Remove(MenuItem* item) {
  auto it = std::find(m_items.begin(), m_items.end(), item);
  if (it == m_items.end()) return;
  m_items.erase(it);
  item->m_parent = nullptr;
  RemoveComponent(item);
}

MenuItem* MenuItem::FindCommand(int command) {
  // Command 0 means none, so searching for it finds nothing.
  if (m_command == command && command != 0) return this;
  for (MenuItem* item : m_items)
    if (MenuItem* found = item->FindCommand(command)) return found;
  return nullptr;
}

void MenuItem::Click() {
  if (m_enabled && m_onClick) m_onClick();
}

void MenuItem::Notification(Component* component, Operation operation) {
  Component::Notification(component, operation);
  if (operation == opRemove) {
    auto it = std::find(m_items.begin(), m_items.end(), component);
    if (it != m_items.end()) m_items.erase(it);
  }
}

}  // namespace gui
