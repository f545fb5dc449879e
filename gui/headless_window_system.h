#pragma once
// A window system with no screen, for tests of the control core and the widgets: windows get
// HeadlessWindowHost hosts, the clipboard is a MemoryClipboard, message boxes and popup menus
// answer what the test scripted (and are recorded), and the loop runs on the application's
// clock. Input is fed straight into the windows (TopLevelWindow::HostMouseButton, ...).
//
// Waiting: with a ManualTickClock as the application's clock, a loop that waits moves the clock
// to the next timer at once; with a real clock it sleeps until then. A loop that would wait for
// nothing at all (no posted message, no timer, not terminated) throws std::logic_error, so a test
// never hangs.

#include <functional>
#include <string>
#include <vector>

#include "gui/clipboard.h"
#include "gui/icon.h"
#include "gui/window_system.h"

namespace gui {

class HeadlessWindowHost;

class HeadlessWindowSystem : public WindowSystem {
 public:
  struct MessageBoxCall {
    std::u16string text;
    std::u16string caption;
    unsigned flags = 0;
  };
  struct MenuCall {
    PopupMenu* menu = nullptr;
    Point at;
  };

  explicit HeadlessWindowSystem(Rect desktop = {0, 0, 1024, 768});
  ~HeadlessWindowSystem() override;

  std::unique_ptr<WindowHost> CreateHost(TopLevelWindow& window) override;
  void ProcessEvents(bool wait) override;
  void Wake() override { m_woken = true; }
  void ScheduleTimer(std::int64_t delayMs) override { m_timerDelay = delayMs; }
  MemoryClipboard& GetClipboard() override { return m_clipboard; }
  Rect DesktopRect() override { return m_desktop; }
  Point CursorPos() override { return m_cursor; }
  void Beep() override { ++m_beeps; }
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) override;
  MenuItem* TrackPopupMenu(PopupMenu& menu, Point screenPos) override;
  void SetApplicationIcon(const Icon& icon) override { m_icon = icon; }

  const Icon& ApplicationIcon() const { return m_icon; }
  void SetDesktopRect(const Rect& desktop) { m_desktop = desktop; }
  void SetCursorPos(Point p) { m_cursor = p; }
  int Beeps() const { return m_beeps; }
  // The answer of every later message box (IDOK unless set); it may look at the call.
  void SetMessageBoxAnswer(std::function<int(const MessageBoxCall&)> answer) { m_boxAnswer = std::move(answer); }
  const std::vector<MessageBoxCall>& MessageBoxes() const { return m_boxes; }
  // The item every later popup menu returns (nullptr unless set: the menu is dismissed).
  void SetMenuChoice(std::function<MenuItem*(PopupMenu&, Point)> choice) { m_menuChoice = std::move(choice); }
  const std::vector<MenuCall>& Menus() const { return m_menus; }

  // The hosts that exist now, oldest first; the active window's host.
  const std::vector<HeadlessWindowHost*>& Hosts() const { return m_hosts; }
  HeadlessWindowHost* HostOf(const TopLevelWindow& window) const;

  // For the hosts: activation moves between windows as on a desktop.
  void Activate(HeadlessWindowHost& host);
  void Deactivate(HeadlessWindowHost& host);
  void HostGone(HeadlessWindowHost& host);

 private:
  Rect m_desktop;
  Point m_cursor;
  Icon m_icon;
  MemoryClipboard m_clipboard;
  int m_beeps = 0;
  bool m_woken = false;
  std::int64_t m_timerDelay = -1;
  std::function<int(const MessageBoxCall&)> m_boxAnswer;
  std::vector<MessageBoxCall> m_boxes;
  std::function<MenuItem*(PopupMenu&, Point)> m_menuChoice;
  std::vector<MenuCall> m_menus;
  std::vector<HeadlessWindowHost*> m_hosts;
  HeadlessWindowHost* m_active = nullptr;
};

}  // namespace gui
