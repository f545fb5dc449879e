#pragma once
// Balloons: short messages the desktop shows for some seconds beside the tray icon.

#include <string>

namespace tessaly {

enum class BalloonIcon { None, Info, Warning, Error };

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Never throws; a desktop without notifications shows nothing.
  virtual void ShowBalloon(const std::u16string& title, const std::u16string& text, BalloonIcon icon,
                           int seconds) = 0;
};

}  // namespace tessaly
