/*
 * Runs a popup menu modally: Track brackets the system's menu loop with the owner's messages and
 * the open and close handlers, and Popup adds the click. m_tracking marks the loop and bars a
 * nested one.
 */
#include "gui/popup_menu.h"

#include "gui/application.h"
#include "gui/win_control.h"

namespace gui {

PopupMenu::PopupMenu(Component* owner) : Component(owner) {}

PopupMenu::~PopupMenu() { Destroying(); }

void PopupMenu::SetPopupComponent(Component* component) {
  if (component == m_popupComponent) return;
  // Only the current component may stay registered, since Notification clears the pointer for that
  // one alone.
  if (m_popupComponent) m_popupComponent->RemoveFreeNotification(this);
  m_popupComponent = component;
  if (component) component->FreeNotification(this);
}

void PopupMenu::Popup(int x, int y, WinControl* owner) {
  // By now Track has reset m_tracking, so the item's handler may open this menu again.
  if (MenuItem* chosen = Track({x, y}, owner)) chosen->Click();
}

MenuItem* PopupMenu::Track(Point screenPos, WinControl* owner) {
  if (m_tracking) return nullptr;
  Application& app = Application::Current();
  app.CancelMode();
  app.CancelHint();
  if (m_onPopup) m_onPopup();
  if (owner) owner->Perform(WM_ENTERMENULOOP);
  m_tracking = true;
  MenuItem* chosen = nullptr;
  try {
    chosen = app.System().TrackPopupMenu(*this, screenPos);
  } catch (...) {
    // Left set, the flag would make every later Track return nullptr.
    m_tracking = false;
    throw;
  }
  m_tracking = false;
  if (owner) owner->Perform(WM_EXITMENULOOP);
  if (m_onClose) m_onClose();
  return chosen;
}

void PopupMenu::Notification(Component* component, Operation operation) {
  Component::Notification(component, operation);
  if (operation == opRemove && component == m_popupComponent) m_popupComponent = nullptr;
}

}  // namespace gui
