#pragma once
// The tray icon over Qt's system tray (which speaks StatusNotifierItem over D-Bus where a
// watcher with a host is on the session bus, and XEmbed on an X11 panel otherwise), and balloons
// sent straight to org.freedesktop.Notifications on the session bus.
//
// Needs a QApplication for its whole life: the constructor throws std::logic_error without one.

#include <memory>
#include <string>

#include "gui/tray_icon.h"

namespace gui {

class QtTrayIcon : public TrayIcon {
 public:
  // applicationName: the name the desktop shows with each notification.
  explicit QtTrayIcon(const std::u16string& applicationName);
  ~QtTrayIcon() override;
  QtTrayIcon(const QtTrayIcon&) = delete;
  QtTrayIcon& operator=(const QtTrayIcon&) = delete;

  bool IsAvailable() const override;
  void SetVisible(bool visible) override;
  void SetPicture(const Icon& picture) override;
  void SetHint(const std::u16string& hint) override;
  void SetMenu(const std::vector<std::u16string>& items) override;
  void SetOnClick(std::function<void()> handler) override;
  void SetOnMenuItem(std::function<void(int)> handler) override;
  void ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon, int seconds) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace gui
