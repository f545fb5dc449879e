#pragma once
// What the application needs of a window system: hosts for its top-level windows, the event
// loop underneath its own, and the desktop's services. Two implementations: the Qt one
// (gui/qt/qt_window_system.h) for real screens and the offscreen platform, and
// HeadlessWindowSystem for tests of the control core with no window system at all.

#include <cstdint>
#include <memory>
#include <string>

#include "gui/clipboard.h"
#include "gui/rect.h"
#include "gui/window_host.h"

namespace gui {

class Icon;
class MenuItem;
class PopupMenu;
class TopLevelWindow;

// MessageBox flags and answers (the platform's values).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // A host that shows `window`; the window owns it.
  virtual std::unique_ptr<WindowHost> CreateHost(TopLevelWindow& window) = 0;

  // One round of the window system's events: handles what is pending and returns; with `wait`,
  // first waits until something arrives (a Wake or a due ScheduleTimer counts).
  virtual void ProcessEvents(bool wait) = 0;
  // Asks for Application::DispatchPending to run soon from the loop.
  virtual void Wake() = 0;
  // Asks for Application::DispatchPending to run `delayMs` from now (0: soon), replacing an earlier
  // request; a negative delay cancels it.
  virtual void ScheduleTimer(std::int64_t delayMs) = 0;

  virtual Clipboard& GetClipboard() = 0;
  // The part of the screen windows may use (without panels), in screen coordinates.
  virtual Rect DesktopRect() = 0;
  virtual Point CursorPos() = 0;
  virtual void Beep() = 0;
  // A modal box with the text, the caption, the buttons and icon of `flags`; answers the ID* of the
  // button pressed (IDCANCEL, or IDNO, or IDOK, when closed otherwise).
  virtual int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) = 0;
  // Shows the menu with its top-left at a screen point and waits for the user: the item chosen,
  // or nullptr.
  virtual MenuItem* TrackPopupMenu(PopupMenu& menu, Point screenPos) = 0;
  // The program's icon: every window's frame, and the desktop's lists of windows, show it.
  virtual void SetApplicationIcon(const Icon& icon) = 0;
};

}  // namespace gui
