#pragma once
// The notification-area icon of the desktop and the balloons shown beside it.
//
// On a Linux desktop the icon is a StatusNotifierItem on the session bus, shown by the panel that
// registered itself with the StatusNotifierWatcher (or an XEmbed tray icon on an X11 panel that
// has one). Balloons are desktop notifications (org.freedesktop.Notifications), which need no
// icon: a desktop with notifications but no notification area still shows them.
//
// Everything runs on the GUI thread; handlers run from the loop, never inside a call here.

#include <functional>
#include <string>
#include <vector>

#include "gui/icon.h"

namespace gui {

class TrayIcon {
 public:
  enum class BalloonIcon { None, Info, Warning, Error };

  virtual ~TrayIcon() = default;

  // Whether a notification area is there to show the icon. Without one a window must never hide
  // itself into the icon: the user could not bring it back.
  virtual bool IsAvailable() const = 0;

  virtual void SetVisible(bool visible) = 0;
  virtual void SetPicture(const Icon& picture) = 0;
  // The text shown while the pointer rests on the icon: shown whole, its lines split at CR LF,
  // LF or CR.
  virtual void SetHint(const std::u16string& hint) = 0;
  // The menu the icon opens: one item per text, '&' marking the item's access key.
  virtual void SetMenu(const std::vector<std::u16string>& items) = 0;

  // A left click (the panel's activation) on the icon.
  virtual void SetOnClick(std::function<void()> handler) = 0;
  // A menu item chosen: its position in SetMenu's list.
  virtual void SetOnMenuItem(std::function<void(int)> handler) = 0;

  // A notification with `title` and `text` (plain text: characters that would read as markup
  // are escaped where the desktop reads markup), the icon kind's standard picture, shown for
  // `seconds` (the desktop's own time when 0 or less). It replaces the one shown before, if
  // any. Without a notification service nothing is shown; never fails.
  virtual void ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon,
                           int seconds) = 0;
};

}  // namespace gui
