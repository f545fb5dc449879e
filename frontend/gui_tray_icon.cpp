/*
 * Turns the controller's tray and balloon calls into calls on one toolkit tray icon that it
 * borrows. Most calls pass straight through; the picture, the hint and the balloon kind are
 * converted first. Clicks go from the toolkit to the controller's handler directly, while the
 * menu's exit goes through a handler stored here.
 */
#include "frontend/gui_tray_icon.h"

#include "frontend/tray_pictures.h"

#include <algorithm>
#include <utility>

namespace tessaly {

GuiTrayIcon::GuiTrayIcon(gui::TrayIcon& tray, gui::Icon applicationPicture)
    : m_tray(tray), m_applicationPicture(std::move(applicationPicture)) {
  m_tray.SetMenu({u"&Выход"});
  m_tray.SetOnMenuItem([this](int item) {
    // Looks the handler up at the moment of the choice, so SetOnExit may come after construction,
    // and an empty handler makes the item do nothing.
    if (item == 0 && m_onExit) m_onExit();
  });
}

bool GuiTrayIcon::IsAvailable() const { return m_tray.IsAvailable(); }

void GuiTrayIcon::SetVisible(bool visible) { m_tray.SetVisible(visible); }

void GuiTrayIcon::SetPicture(TrayPicture picture) {
  // Only the application picture can come from the constructor's icon; when that is empty,
  // TrayPictureIcon supplies it too.
  m_tray.SetPicture(picture == TrayPicture::Application && !m_applicationPicture.IsEmpty() ? m_applicationPicture
                                                                                           : TrayPictureIcon(picture));
}

void GuiTrayIcon::SetHint(const std::u16string& hint) {
  // The notification area shows at most 127 characters of a hint; the provider's tariff name
  // reaches it, whatever its length. A character that takes two units is not split.
  constexpr size_t kHintMax = 127;
  size_t length = std::min(hint.size(), kHintMax);
  // With 200 units and a leading surrogate at index 126, the cut moves from 127 to 126, dropping
  // the whole pair.
  if (length < hint.size() && length > 0 && hint[length - 1] >= 0xD800 && hint[length - 1] <= 0xDBFF) --length;
  m_tray.SetHint(hint.substr(0, length));
}

void GuiTrayIcon::SetOnClick(std::function<void()> handler) { m_tray.SetOnClick(std::move(handler)); }

void GuiTrayIcon::SetOnExit(std::function<void()> handler) { m_onExit = std::move(handler); }

void GuiTrayIcon::ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon,
                              int seconds) {
  using Kind = gui::TrayIcon::BalloonIcon;
  Kind kind = Kind::None;
  switch (icon) {
    case BalloonIcon::Info: kind = Kind::Info; break;
    case BalloonIcon::Warning: kind = Kind::Warning; break;
    case BalloonIcon::Error: kind = Kind::Error; break;
    case BalloonIcon::None: break;
  }
  m_tray.ShowBalloon(title, text, kind, seconds);
}

}  // namespace tessaly
