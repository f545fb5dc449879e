/*
 * Routes changes of interval, enabled state and handler through Reschedule, which reports the
 * timer to its application, or to the current one once it is armed.
 */
#include "gui/timer.h"

#include <algorithm>

#include "gui/application.h"

namespace gui {

Timer::Timer(Component* owner) : Component(owner) {}

Timer::~Timer() {
  Destroying();
  if (m_app) m_app->TimerChanged(*this);
}

void Timer::SetInterval(int ms) {
  ms = std::max(0, ms);
  if (ms == m_interval) return;
  m_interval = ms;
  Reschedule();
}

void Timer::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  Reschedule();
}

void Timer::SetOnTimer(NotifyEvent handler) {
  m_onTimer = std::move(handler);
  Reschedule();
}

bool Timer::Armed() const { return m_enabled && m_interval > 0 && m_onTimer && !IsDestroying(); }

void Timer::Reschedule() {
  // An unarmed timer without an application has nothing to cancel, so Application::Current() is
  // not asked for.
  Application* app = m_app ? m_app : (Armed() ? &Application::Current() : nullptr);
  if (app) app->TimerChanged(*this);
}

void Timer::DoTimer() {
  if (m_onTimer) m_onTimer();
}

void Timer::Loaded() { Component::Loaded(); }

}  // namespace gui
