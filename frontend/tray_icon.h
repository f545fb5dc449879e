#pragma once
// The notification-area icon: its picture, its hint, and the user's click and exit command.

#include <functional>
#include <string>

namespace tessaly {

// The four pictures of the icon list: the application's own and the speed zones.
enum class TrayPicture { Application = 0, Green = 1, Yellow = 2, Red = 3 };

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  // Whether a notification area exists to show the icon in. Without one the window must never be
  // hidden, or the user could not bring it back.
  virtual bool IsAvailable() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetPicture(TrayPicture picture) = 0;
  // Lines joined by CR LF; shown cut to 127 characters.
  virtual void SetHint(const std::u16string& hint) = 0;

  // Run on the loop: a left click on the icon, and the menu item "&Выход".
  virtual void SetOnClick(std::function<void()> handler) = 0;
  virtual void SetOnExit(std::function<void()> handler) = 0;
};

}  // namespace tessaly
