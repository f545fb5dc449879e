/*
 * Stands in for a desktop: it tracks hosts and the active one, scripts answers to message boxes
 * and menus, and replaces waiting by moving time forward. The host list does not own its entries;
 * a host removes itself through HostGone when destroyed, so the system must outlive its hosts.
 */
#include "gui/headless_window_system.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "gui/application.h"
#include "gui/headless_window_host.h"
#include "gui/top_level_window.h"

namespace gui {

HeadlessWindowSystem::HeadlessWindowSystem(Rect desktop) : m_desktop(desktop) {}

HeadlessWindowSystem::~HeadlessWindowSystem() = default;

std::unique_ptr<WindowHost> HeadlessWindowSystem::CreateHost(TopLevelWindow& window) {
  auto host = std::make_unique<HeadlessWindowHost>(*this, window);
  m_hosts.push_back(host.get());
  return host;
}

void HeadlessWindowSystem::ProcessEvents(bool wait) {
  // A wake-up counts once, and a call that does not wait uses it up too.
  if (!wait || m_woken) {
    m_woken = false;
    return;
  }
  Application& app = Application::Current();
  if (app.Terminated()) return;
  // A negative delay means that no timer is due, so waiting would never end; throwing makes a test
  // fail instead of hang.
  if (m_timerDelay < 0)
    throw std::logic_error("the loop waits for nothing: no posted message, no timer, and no end asked for");
  // With a manual clock a 50 ms delay passes at once; otherwise the thread really sleeps.
  if (auto* manual = dynamic_cast<ManualTickClock*>(&app.Clock()))
    manual->Advance(m_timerDelay);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(m_timerDelay));
}

int HeadlessWindowSystem::MessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) {
  m_boxes.push_back({text, caption, flags});
  return m_boxAnswer ? m_boxAnswer(m_boxes.back()) : IDOK;
}

MenuItem* HeadlessWindowSystem::TrackPopupMenu(PopupMenu& menu, Point screenPos) {
  m_menus.push_back({&menu, screenPos});
  return m_menuChoice ? m_menuChoice(menu, screenPos) : nullptr;
}

HeadlessWindowHost* HeadlessWindowSystem::HostOf(const TopLevelWindow& window) const {
  for (HeadlessWindowHost* h : m_hosts)
    if (&h->Window() == &window) return h;
  return nullptr;
}

void HeadlessWindowSystem::Activate(HeadlessWindowHost& host) {
  if (m_active == &host) return;
  HeadlessWindowHost* previous = m_active;
  m_active = &host;
  if (previous) previous->Window().HostActivated(false);
  // The previous window's handler may have activated another host or none, so the new one is told
  // only if it is still active.
  if (m_active == &host) host.Window().HostActivated(true);
}

void HeadlessWindowSystem::Deactivate(HeadlessWindowHost& host) {
  if (m_active != &host) return;
  // Cleared first, so that the handler already finds no active window.
  m_active = nullptr;
  host.Window().HostActivated(false);
}

void HeadlessWindowSystem::HostGone(HeadlessWindowHost& host) {
  if (m_active == &host) m_active = nullptr;
  m_hosts.erase(std::remove(m_hosts.begin(), m_hosts.end(), &host), m_hosts.end());
}

}  // namespace gui
