#pragma once
// The application: the loop every window's events, posted messages and timer ticks run on, and
// the services that are one per process (the caret, the mouse capture, the hint, the clipboard,
// message boxes).
//
// There is always a current application: the one a program made (the newest, while it lives),
// else a built-in one over HeadlessWindowSystem and the steady clock, so that controls and
// timers work in tests that set nothing up.
//
// The loop: Run returns at once when Terminate was asked before; otherwise it handles events
// until Terminate is asked or the main form is closed. ProcessMessages handles what is pending
// without waiting (a request that waits pumps with it). Posted messages run in the order posted;
// timers when due. Every handler runs inside a guard: an exception goes to HandleException (a
// modal box titled with Title showing the exception's text), and the loop goes on.
//
// GUI thread only.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/caret.h"
#include "gui/clipboard.h"
#include "gui/component.h"
#include "gui/icon.h"
#include "gui/message.h"
#include "gui/rect.h"
#include "gui/tick_clock.h"
#include "gui/window_system.h"

namespace gui {

class Control;
class CustomForm;
class HintWindow;
class Timer;
class TopLevelWindow;
class WinControl;

class Application : public Component {
 public:
  // `clock`: nullptr for the steady clock. Neither is owned; both must outlive the application.
  explicit Application(WindowSystem& system, TickClock* clock = nullptr);
  ~Application() override;

  static Application& Current();

  WindowSystem& System() const { return *m_system; }
  TickClock& Clock() const { return *m_clock; }
  void SetClock(TickClock* clock);

  // --- The program's frame -------------------------------------------------------------------

  void Initialize() {}
  const std::u16string& Title() const { return m_title; }
  void SetTitle(const std::u16string& title) { m_title = title; }
  // The program's icon, which the window system shows on every window.
  const Icon& GetIcon() const { return m_icon; }
  void SetIcon(const Icon& icon);
  // Makes a form owned by the application; the first one made this way is the main form.
  template <class F, class... Args>
  F* CreateForm(Args&&... args) {
    F* form = new F(this, std::forward<Args>(args)...);
    if (!m_mainForm) m_mainForm = form;
    return form;
  }
  CustomForm* MainForm() const { return m_mainForm; }
  void SetMainForm(CustomForm* form) { m_mainForm = form; }

  void Run();
  void Terminate();
  bool Terminated() const { return m_terminated; }
  void ProcessMessages();
  // Runs what is due: posted messages, then timers. The window system calls it from its loop.
  void DispatchPending();

  // Reports an exception (the current one by default): OnException when set, else a modal box
  // titled with Title showing the exception's text (what() as UTF-8).
  void HandleException(std::exception_ptr error = std::current_exception());
  void SetOnException(std::function<void(std::exception_ptr)> handler) { m_onException = std::move(handler); }
  // Runs `action`, reporting an exception it throws; the window system's entries use it.
  void Guard(const std::function<void()>& action);
  int MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags);
  // Minimises / restores the main form.
  void Minimize();
  void Restore();

  // --- Posted messages -----------------------------------------------------------------------

  // Queues the message for `target`'s window procedure; dropped if the target goes first.
  void PostMessage(Control& target, const Message& message);
  // Queues a call on the loop.
  void Post(std::function<void()> call);

  // --- Windows -------------------------------------------------------------------------------

  const std::vector<TopLevelWindow*>& Windows() const { return m_windows; }
  // The window that has the activation, or nullptr.
  TopLevelWindow* ActiveWindow() const { return m_activeWindow; }
  bool Active() const { return m_activeWindow != nullptr; }

  // --- Mouse, keyboard focus, caret, hints ---------------------------------------------------

  Control* CaptureControl() const { return m_capture; }
  // Gives the mouse capture to `control` (nullptr: releases it); the control that loses it gets
  // WM_CAPTURECHANGED.
  void SetCaptureControl(Control* control);
  // Ends any mouse mode: the capture's owner and the control under the pointer get
  // WM_CANCELMODE; the capture is released (a menu or modal box is about to start).
  void CancelMode();
  // The control under the pointer (the last one that got CM_MOUSEENTER).
  Control* HoverControl() const { return m_hover; }
  // The windowed control that holds the keyboard focus, or nullptr.
  WinControl* FocusedControl() const;
  Caret& GetCaret() { return m_caret; }

  bool ShowHint() const { return m_showHint; }
  void SetShowHint(bool value);
  int HintPause() const { return m_hintPause; }
  void SetHintPause(int ms) { m_hintPause = ms; }
  int HintHidePause() const { return m_hintHidePause; }
  void SetHintHidePause(int ms) { m_hintHidePause = ms; }
  // Makes the hint windows the application shows (the toolkit's HintWindow by default).
  void SetHintWindowFactory(std::function<HintWindow*(Component* owner)> factory);
  // The hint window showing now, or nullptr.
  HintWindow* CurrentHintWindow() const;
  void CancelHint();

  // --- Desktop services ----------------------------------------------------------------------

  Clipboard& GetClipboard() const { return m_system->GetClipboard(); }
  Rect DesktopRect() const { return m_system->DesktopRect(); }
  Point CursorPos() const { return m_system->CursorPos(); }
  // Tells every window that the system colour table changed (CM_SYSCOLORCHANGE down from each
  // root) or that the theme provider did (WM_THEMECHANGED to every windowed control), and
  // repaints them.
  void NotifySysColorChange();
  void NotifyThemeChanged();

  // The control under a screen point in the application's windows (top-most window first).
  Control* FindControlAt(Point screenPos) const;
  void Beep() { m_system->Beep(); }

  // --- For the layer -------------------------------------------------------------------------

  void WindowCreated(TopLevelWindow& window);
  void WindowDestroyed(TopLevelWindow& window);
  void WindowActivated(TopLevelWindow& window, bool active);
  void ControlGone(const Control& control);
  // The pointer moved onto `control` (nullptr: off every window).
  void HoverChanged(Control* control, Point screenPos);
  void MouseActivity();
  void TimerChanged(Timer& timer);

 private:
  struct Posted {
    Control* target;
    Message message;
    std::function<void()> call;
  };
  struct Scheduled {
    Timer* timer;
    std::int64_t due;
  };

  void ScheduleNext();
  void RunDueTimers();
  void StartHintTimer();
  void ShowHintNow();

  WindowSystem* m_system;
  TickClock* m_clock;
  SteadyTickClock m_steady;
  Application* m_previous;
  std::u16string m_title;
  Icon m_icon;
  CustomForm* m_mainForm = nullptr;
  bool m_terminated = false;
  int m_runDepth = 0;
  std::function<void(std::exception_ptr)> m_onException;
  bool m_reporting = false;

  std::deque<Posted> m_posted;
  std::vector<Scheduled> m_timers;
  bool m_dispatching = false;

  std::vector<TopLevelWindow*> m_windows;
  TopLevelWindow* m_activeWindow = nullptr;
  Control* m_capture = nullptr;
  Control* m_hover = nullptr;
  Caret m_caret;

  bool m_showHint = true;
  int m_hintPause = 500;
  int m_hintHidePause = 2500;
  std::function<HintWindow*(Component*)> m_hintFactory;
  HintWindow* m_hintWindow = nullptr;
  Control* m_hintControl = nullptr;
  bool m_hintShown = false;
  std::unique_ptr<Timer> m_hintTimer;
  std::unique_ptr<Timer> m_hintHideTimer;
};

}  // namespace gui
