#pragma once
// The controller's tray icon and balloons on the toolkit layer's tray icon: the four pictures of
// the icon list, the hint, the click that brings the window back and the menu with its one item
// "&Выход".

#include "frontend/notifier.h"
#include "frontend/tray_icon.h"
#include "gui/tray_icon.h"

namespace tessaly {

class GuiTrayIcon : public TrayIcon, public Notifier {
 public:
  // `tray` outlives this object. `applicationPicture`, the program's own icon at its sizes, is
  // the application's picture of the list (drawn like the others when empty).
  explicit GuiTrayIcon(gui::TrayIcon& tray, gui::Icon applicationPicture = {});

  bool IsAvailable() const override;
  void SetVisible(bool visible) override;
  void SetPicture(TrayPicture picture) override;
  void SetHint(const std::u16string& hint) override;
  void SetOnClick(std::function<void()> handler) override;
  void SetOnExit(std::function<void()> handler) override;

  void ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon, int seconds) override;

 private:
  gui::TrayIcon& m_tray;
  gui::Icon m_applicationPicture;
  std::function<void()> m_onExit;
};

}  // namespace tessaly
