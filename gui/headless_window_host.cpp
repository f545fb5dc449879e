/*
 * Plays the desktop's part for one window by keeping state and passing activation changes on to
 * the system. Visibility and minimizing return early when nothing changes, so the window is not
 * notified twice.
 */
#include "gui/headless_window_host.h"

#include "gui/headless_window_system.h"
#include "gui/top_level_window.h"

namespace gui {

HeadlessWindowHost::HeadlessWindowHost(HeadlessWindowSystem& system, TopLevelWindow& window)
    : m_system(system), m_window(window) {}

HeadlessWindowHost::~HeadlessWindowHost() { m_system.HostGone(*this); }

void HeadlessWindowHost::SetVisible(bool visible) {
  if (visible == m_visible) return;
  m_visible = visible;
  if (visible) {
    if (m_window.TakesActivation()) m_system.Activate(*this);
  } else {
    m_system.Deactivate(*this);
  }
}

// Areas add up to one bounding rectangle until TakePresented empties it.
void HeadlessWindowHost::Present(const Rect& surfaceRect) { m_presented = m_presented.United(surfaceRect); }

Rect HeadlessWindowHost::TakePresented() {
  Rect r = m_presented;
  m_presented = Rect();
  return r;
}

void HeadlessWindowHost::SetMask(const Region* region) {
  if (region)
    m_mask = *region;
  else
    m_mask.reset();
}

void HeadlessWindowHost::Activate() {
  // A hidden or minimized window cannot become active, so Restore must clear m_minimized before
  // calling this.
  if (m_visible && !m_minimized && m_window.TakesActivation()) m_system.Activate(*this);
}

void HeadlessWindowHost::Minimize() {
  if (m_minimized) return;
  m_minimized = true;
  // The window loses activation before it hears that it is minimized.
  m_system.Deactivate(*this);
  m_window.HostMinimized(true);
}

void HeadlessWindowHost::Restore() {
  if (m_minimized) {
    m_minimized = false;
    m_window.HostMinimized(false);
  }
  Activate();
}

}  // namespace gui
