/*
 * Runs the GUI loop and keeps the state shared by all windows. Run alternates between the window
 * system's events and DispatchPending, which runs posted messages and then due timers, each inside
 * Guard so that an exception ends one handler and not the loop. Mouse hover leads to hints:
 * HoverChanged starts a timer, ShowHintNow shows the window and CancelHint takes it down.
 * Controls, windows and timers are held as raw pointers, so ControlGone, WindowDestroyed and
 * TimerChanged must be called to keep them valid.
 */
#include "gui/application.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "gui/code_page.h"
#include "gui/custom_form.h"
#include "gui/headless_window_system.h"
#include "gui/hint_info.h"
#include "gui/hint_window.h"
#include "gui/timer.h"
#include "gui/top_level_window.h"
#include "gui/win_control.h"

namespace gui {
namespace {

Application* g_current = nullptr;

}  // namespace

Application::Application(WindowSystem& system, TickClock* clock)
    : m_system(&system), m_clock(clock ? clock : &m_steady), m_previous(g_current) {
  g_current = this;
}

Application::~Application() {
  Destroying();
  CancelHint();
  m_hintTimer.reset();
  m_hintHideTimer.reset();
  // Components go while the queue, the timer list and the caret still exist, because ControlGone
  // and TimerChanged work on them.
  DestroyComponents();
  m_caret.Destroy();
  // A timer can outlive the application, so its back pointer is cleared before the list that knows
  // it is emptied.
  for (Scheduled& s : m_timers) s.timer->m_app = nullptr;
  m_timers.clear();
  m_posted.clear();
  // Applications nest and must be destroyed newest first, or this would bring back a pointer to
  // one already gone.
  g_current = m_previous;
}

Application& Application::Current() {
  if (g_current) return *g_current;
  // Built once and kept for the process's life: controls may outlive any test's application.
  static HeadlessWindowSystem* system = new HeadlessWindowSystem();
  static Application* fallback = new Application(*system);
  return g_current ? *g_current : *fallback;
}

void Application::SetClock(TickClock* clock) {
  m_clock = clock ? clock : &m_steady;
  std::int64_t now = m_clock->NowMs();
  // Due times read from the old clock mean nothing on the new one, so every timer starts a full
  // interval: one of 500 ms with 10 ms left waits 500 again.
  for (Scheduled& s : m_timers) s.due = now + s.timer->Interval();
  ScheduleNext();
}

// --- The loop ------------------------------------------------------------------------------------

void Application::Run() {
  if (m_terminated) return;
  ++m_runDepth;
  while (!m_terminated) {
    m_system->ProcessEvents(true);
    DispatchPending();
  }
  --m_runDepth;
}

void Application::Terminate() {
  // Set before the wake, so that Run finds it when its waiting ProcessEvents returns. It is never
  // cleared, so nested Run calls unwind too.
  m_terminated = true;
  m_system->Wake();
}

void Application::ProcessMessages() {
  m_system->ProcessEvents(false);
  DispatchPending();
}

void Application::DispatchPending() {
  // Only what was queued before this round: a handler that posts again waits for the next one.
  size_t count = m_posted.size();
  // The queue can shrink below the count: with three entries, if the first handler destroys the
  // target of the other two, ControlGone removes them and nothing is left to take.
  while (count-- > 0 && !m_posted.empty()) {
    // Taken off before it runs, so a handler that calls ProcessMessages does not run it twice, and
    // changes to the queue leave this copy alone.
    Posted p = std::move(m_posted.front());
    m_posted.pop_front();
    Guard([&] {
      if (p.call)
        p.call();
      else if (p.target)
        p.target->Perform(p.message);
    });
  }
  RunDueTimers();
  // Handlers may have posted more during the round; without a wake the next waiting ProcessEvents
  // could sleep on them.
  if (!m_posted.empty()) m_system->Wake();
}

void Application::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    HandleException(std::current_exception());
  }
}

void Application::HandleException(std::exception_ptr error) {
  if (!error) return;
  if (m_onException) {
    // The handler must not throw: it is called outside any try block here, so its exception would
    // leave Guard as well.
    m_onException(error);
    return;
  }
  std::string text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "Unknown exception";
  }
  if (m_reporting) {
    // An error while the last one is still on the screen: one box at a time.
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  m_reporting = true;
  // A failure to show the box ends on stderr instead of escaping, which also makes sure that
  // m_reporting is reset.
  try {
    MessageBox(AnsiToWide(text, CodePage::Utf8), m_title, MB_OK | MB_ICONERROR);
  } catch (...) {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  m_reporting = false;
}

void Application::SetIcon(const Icon& icon) {
  m_icon = icon;
  m_system->SetApplicationIcon(icon);
}

int Application::MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) {
  CancelMode();
  CancelHint();
  return m_system->MessageBox(text, caption.empty() ? m_title : caption, flags);
}

void Application::Minimize() {
  if (m_mainForm) m_mainForm->Minimize();
}

void Application::Restore() {
  if (m_mainForm) m_mainForm->Restore();
}

// --- Posted messages and timers ------------------------------------------------------------------

void Application::PostMessage(Control& target, const Message& message) {
  m_posted.push_back({&target, message, nullptr});
  m_system->Wake();
}

void Application::Post(std::function<void()> call) {
  m_posted.push_back({nullptr, Message(), std::move(call)});
  m_system->Wake();
}

void Application::TimerChanged(Timer& timer) {
  // Removing and adding again restarts the wait: a 500 ms timer set at 1000 and changed at 1300 is
  // due at 1800, not 1500. m_app is set just while the timer is in the list.
  m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [&](const Scheduled& s) { return s.timer == &timer; }),
                 m_timers.end());
  if (timer.Armed() && !IsDestroying()) {
    m_timers.push_back({&timer, m_clock->NowMs() + timer.Interval()});
    timer.m_app = this;
  } else {
    timer.m_app = nullptr;
  }
  ScheduleNext();
}

void Application::RunDueTimers() {
  std::int64_t now = m_clock->NowMs();
  // Handlers can stop, restart or free other timers, so the pass works from a snapshot and looks
  // each one up again, by address alone, before touching it.
  std::vector<Scheduled> due;
  for (const Scheduled& s : m_timers)
    if (s.due <= now) due.push_back(s);
  std::stable_sort(due.begin(), due.end(), [](const Scheduled& a, const Scheduled& b) { return a.due < b.due; });
  for (const Scheduled& d : due) {
    auto it = std::find_if(m_timers.begin(), m_timers.end(), [&](const Scheduled& s) { return s.timer == d.timer; });
    if (it == m_timers.end() || it->due > now) continue;  // changed or gone meanwhile
    // Moved on before the handler runs, so a nested loop does not fire the same tick. Counting
    // from now merges missed ticks: due at 1000 with interval 100, a pass at 1350 fires once and
    // sets 1450.
    it->due = now + d.timer->Interval();
    Timer* timer = d.timer;
    Guard([&] { timer->DoTimer(); });
  }
  ScheduleNext();
}

void Application::ScheduleNext() {
  if (m_timers.empty()) {
    m_system->ScheduleTimer(-1);
    return;
  }
  std::int64_t next = m_timers.front().due;
  for (const Scheduled& s : m_timers) next = std::min(next, s.due);
  // An overdue timer gives 0; a negative delay is what the empty list passes above.
  m_system->ScheduleTimer(std::max<std::int64_t>(0, next - m_clock->NowMs()));
}

// --- Windows -------------------------------------------------------------------------------------

void Application::WindowCreated(TopLevelWindow& window) { m_windows.push_back(&window); }

void Application::WindowDestroyed(TopLevelWindow& window) {
  m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), &window), m_windows.end());
  if (m_activeWindow == &window) m_activeWindow = nullptr;
  if (m_hover && m_hover->Window() == &window) m_hover = nullptr;
}

// A deactivation from a window that is no longer the active one is ignored, so its late arrival
// does not undo the switch to the next window.
void Application::WindowActivated(TopLevelWindow& window, bool active) {
  if (active) {
    if (m_activeWindow && m_activeWindow != &window) m_activeWindow->HostActivated(false);
    m_activeWindow = &window;
  } else if (m_activeWindow == &window) {
    m_activeWindow = nullptr;
    CancelMode();
    CancelHint();
  }
}

WinControl* Application::FocusedControl() const {
  if (!m_activeWindow) return nullptr;
  return m_activeWindow->FocusedControl();
}

void Application::NotifySysColorChange() {
  for (TopLevelWindow* w : std::vector<TopLevelWindow*>(m_windows)) {
    Guard([&] { w->Root().Perform(CM_SYSCOLORCHANGE); });
    w->InvalidateAll();
  }
}

namespace {

void SendToTree(WinControl& control, unsigned msg) {
  control.Perform(msg);
  for (WinControl* child : std::vector<WinControl*>(control.WindowedChildren())) SendToTree(*child, msg);
}

}  // namespace

void Application::NotifyThemeChanged() {
  for (TopLevelWindow* w : std::vector<TopLevelWindow*>(m_windows)) {
    // One guard covers the whole tree: an exception skips the rest of this window's controls, but
    // the window is still repainted and the others still hear.
    Guard([&] { SendToTree(w->Root(), WM_THEMECHANGED); });
    w->InvalidateAll();
  }
}

Control* Application::FindControlAt(Point screenPos) const {
  // Tool tips and drop-downs lie above the other windows; among those, the active one first.
  std::vector<TopLevelWindow*> order;
  for (TopLevelWindow* w : m_windows)
    if (!w->TakesActivation()) order.push_back(w);
  if (m_activeWindow) order.push_back(m_activeWindow);
  for (TopLevelWindow* w : m_windows)
    if (w->TakesActivation() && w != m_activeWindow) order.push_back(w);
  for (TopLevelWindow* w : order) {
    if (!w->Shown()) continue;
    Point s = w->SurfaceScreenPos();
    // From screen to surface: pointer (130, 90) over a surface at (100, 50) gives (30, 40). A
    // window with no target at that point lets the search go on to the next.
    Point p{screenPos.x - s.x, screenPos.y - s.y};
    if (!w->BackBuffer().Bounds().Contains(p)) continue;
    if (Control* c = w->MouseTargetAt(p, nullptr)) return c;
  }
  return nullptr;
}

// --- Mouse ---------------------------------------------------------------------------------------

void Application::SetCaptureControl(Control* control) {
  if (control == m_capture) return;
  Control* old = m_capture;
  // Changed before the message goes out, so the loser's handler already sees the new owner, which
  // it also gets as the sender.
  m_capture = control;
  if (old) {
    Message lost(WM_CAPTURECHANGED);
    lost.sender = control;
    old->Perform(lost);
  }
}

void Application::CancelMode() {
  if (m_capture) {
    Control* capture = m_capture;
    capture->Perform(WM_CANCELMODE);
    // The handler may have released the capture or passed it on; a new owner keeps it.
    if (m_capture == capture) SetCaptureControl(nullptr);
  }
}

void Application::HoverChanged(Control* control, Point) {
  if (control == m_hover) return;
  Control* old = m_hover;
  m_hover = control;
  CancelHint();
  if (old) old->Perform(CM_MOUSELEAVE);
  // Either handler may move the hover or destroy the control, so m_hover is checked again before
  // CM_MOUSEENTER and before the hint timer starts.
  if (control && m_hover == control) {
    control->Perform(CM_MOUSEENTER);
    if (m_hover == control) StartHintTimer();
  }
}

// Clears what the application holds on the control without sending it any message, then lets each
// window do the same.
void Application::ControlGone(const Control& control) {
  for (auto it = m_posted.begin(); it != m_posted.end();)
    it = it->target == &control ? m_posted.erase(it) : it + 1;
  if (m_capture == &control) m_capture = nullptr;
  if (m_hover == &control) m_hover = nullptr;
  if (m_hintControl == &control) {
    m_hintControl = nullptr;
    CancelHint();
  }
  if (m_hintWindow == &control) m_hintWindow = nullptr;
  if (m_caret.Owner() == &control) m_caret.Destroy();
  for (TopLevelWindow* w : m_windows) w->ControlGone(control);
}

// --- Hints ---------------------------------------------------------------------------------------

void Application::SetShowHint(bool value) {
  m_showHint = value;
  if (!value) CancelHint();
}

void Application::SetHintWindowFactory(std::function<HintWindow*(Component*)> factory) {
  CancelHint();
  if (m_hintWindow) {
    // ShowHintNow reuses an existing window, so the old one must go for the new factory to be
    // asked.
    HintWindow* old = m_hintWindow;
    m_hintWindow = nullptr;
    delete old;
  }
  m_hintFactory = std::move(factory);
}

HintWindow* Application::CurrentHintWindow() const { return m_hintShown ? m_hintWindow : nullptr; }

void Application::StartHintTimer() {
  if (!m_showHint || !m_hover || IsDestroying()) return;
  m_hintControl = m_hover;
  if (!m_hintTimer) {
    m_hintTimer = std::make_unique<Timer>();
    m_hintTimer->SetEnabled(false);
    m_hintTimer->SetOnTimer([this] {
      // Timers repeat, so this one switches itself off to fire once per hover.
      m_hintTimer->SetEnabled(false);
      ShowHintNow();
    });
  }
  m_hintTimer->SetInterval(m_hintPause);
  m_hintTimer->SetEnabled(true);
}

void Application::MouseActivity() {}

void Application::ShowHintNow() {
  Control* control = m_hintControl;
  if (!control || control != m_hover || !m_showHint) return;
  // The control whose hint shows: the first up the parents with one, as long as hints are on.
  while (control && control->Hint().empty() && control->ParentShowHint()) control = control->Parent();
  if (!control || !control->ShowHint() || control->Hint().empty()) return;
  HintInfo info;
  info.hintControl = control;
  info.hintStr = GetShortHint(control->Hint());
  Point cursor = CursorPos();
  info.cursorPos = control->ScreenToClient(cursor);
  info.cursorRect = control->ClientRect();
  info.hintPos = {cursor.x, cursor.y + 20};
  Rect desktop = DesktopRect();
  info.hintMaxWidth = desktop.Width();
  Message show(CM_HINTSHOW);
  show.hintInfo = &info;
  // The control can change the text, place, colour or timeout in info, or refuse the hint with a
  // nonzero result.
  control->Perform(show);
  if (show.result != 0 || info.hintStr.empty()) return;
  if (!m_hintWindow) m_hintWindow = m_hintFactory ? m_hintFactory(this) : new HintWindow(this);
  m_hintWindow->SetColor(info.hintColor);
  // Measured first, then moved to hintPos, by default 20 pixels below the cursor: (300, 200) gives
  // (300, 220).
  Rect r = m_hintWindow->CalcHintRect(info.hintMaxWidth, info.hintStr, nullptr);
  m_hintWindow->ActivateHint(r.Translated(info.hintPos.x, info.hintPos.y), info.hintStr);
  m_hintShown = true;
  if (!m_hintHideTimer) {
    m_hintHideTimer = std::make_unique<Timer>();
    m_hintHideTimer->SetEnabled(false);
    m_hintHideTimer->SetOnTimer([this] { CancelHint(); });
  }
  m_hintHideTimer->SetInterval(info.hideTimeout > 0 ? info.hideTimeout : m_hintHidePause);
  m_hintHideTimer->SetEnabled(true);
}

void Application::CancelHint() {
  if (m_hintTimer) m_hintTimer->SetEnabled(false);
  if (m_hintHideTimer) m_hintHideTimer->SetEnabled(false);
  // Just the handle is released; the object stays for the next hint.
  if (m_hintShown && m_hintWindow) m_hintWindow->ReleaseHandle();
  m_hintShown = false;
}

}  // namespace gui
