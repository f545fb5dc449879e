#pragma once
// A popup menu: a list of items the user picks from at a screen point, modally. Controls show
// their PopupMenu on a context request (right click, the menu key) while AutoPopup is on.
//
// Popup runs OnPopup, tells the owner control (when given) WM_ENTERMENULOOP, lets the user
// choose while the loop goes on (timers, other windows' painting), then tells the owner
// WM_EXITMENULOOP and OnClose, and finally clicks the chosen item: so Popup returns after the
// item's handler ran. Track does the same without clicking, for callers that dispatch the choice
// themselves.

#include "gui/component.h"
#include "gui/control.h"
#include "gui/menu_item.h"
#include "gui/rect.h"

namespace gui {

class WinControl;

class PopupMenu : public Component {
 public:
  explicit PopupMenu(Component* owner = nullptr);
  ~PopupMenu() override;

  // The root item whose sub-items are the menu's items.
  MenuItem& Items() { return m_items; }
  const MenuItem& Items() const { return m_items; }
  bool AutoPopup() const { return m_autoPopup; }
  void SetAutoPopup(bool value) { m_autoPopup = value; }
  // The component the menu was last shown for.
  Component* PopupComponent() const { return m_popupComponent; }
  void SetPopupComponent(Component* component);
  void SetOnPopup(NotifyEvent handler) { m_onPopup = std::move(handler); }
  void SetOnClose(NotifyEvent handler) { m_onClose = std::move(handler); }

  void Popup(int x, int y, WinControl* owner = nullptr);
  MenuItem* Track(Point screenPos, WinControl* owner = nullptr);
  // Whether the menu is open now.
  bool Tracking() const { return m_tracking; }

 protected:
  void Notification(Component* component, Operation operation) override;

 private:
  MenuItem m_items;
  bool m_autoPopup = true;
  Component* m_popupComponent = nullptr;
  bool m_tracking = false;
  NotifyEvent m_onPopup;
  NotifyEvent m_onClose;
};

}  // namespace gui
