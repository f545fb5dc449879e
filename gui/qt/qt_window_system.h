#pragma once
// The window system of a real desktop (X11 or Wayland) and of Qt's offscreen platform: each
// top-level window of the layer is one Qt window showing its back buffer; the application's
// loop runs inside Qt's (so posted messages, timers and painting go on while a message box or
// popup menu waits); the clipboard, the desktop rectangle, the pointer, message boxes and popup
// menus are Qt's.
//
// Needs a QApplication for its whole life: the default constructor throws std::logic_error
// without one; the other one makes it (and owns it) when the program has none. GUI thread only.

#include <memory>
#include <string>

#include "gui/window_system.h"

namespace gui {

class QtWindowSystem : public WindowSystem {
 public:
  QtWindowSystem();
  // Starts Qt for a program (its command line may carry Qt's own options).
  QtWindowSystem(int& argc, char** argv);
  ~QtWindowSystem() override;
  QtWindowSystem(const QtWindowSystem&) = delete;
  QtWindowSystem& operator=(const QtWindowSystem&) = delete;

  std::unique_ptr<WindowHost> CreateHost(TopLevelWindow& window) override;
  void ProcessEvents(bool wait) override;
  void Wake() override;
  void ScheduleTimer(std::int64_t delayMs) override;
  Clipboard& GetClipboard() override;
  Rect DesktopRect() override;
  Point CursorPos() override;
  void Beep() override;
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) override;
  MenuItem* TrackPopupMenu(PopupMenu& menu, Point screenPos) override;
  void SetApplicationIcon(const Icon& icon) override;
  // The program's name as the desktop lists it: its windows' class (WM_CLASS) and its
  // notification-area item's id and title. Before the first window is made.
  void SetApplicationName(const std::u16string& name);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace gui
