#pragma once
// The controller's timer (the form's Timer2) as a toolkit timer on the application's loop.

#include "frontend/timer.h"
#include "gui/timer.h"

namespace tessaly {

class GuiTimer : public Timer {
 public:
  GuiTimer() { m_timer.SetEnabled(false); }
  void SetInterval(int ms) override { m_timer.SetInterval(ms); }
  int Interval() const override { return m_timer.Interval(); }
  void SetEnabled(bool enabled) override { m_timer.SetEnabled(enabled); }
  bool Enabled() const override { return m_timer.Enabled(); }
  void SetOnTimer(std::function<void()> handler) override { m_timer.SetOnTimer(std::move(handler)); }

 private:
  gui::Timer m_timer;
};

}  // namespace tessaly
