#pragma once
// The toolkit's timer component: runs OnTimer on the application's loop every Interval
// milliseconds while Enabled, on the application's clock.
//
// A change of Interval or Enabled takes effect at once: the next tick comes a full interval after
// the change (also while the timer runs). An interval of 0 never fires. A tick runs on the loop,
// never inside a call of this class; a tick whose handler takes longer than the interval is not
// repeated to catch up. An exception from the handler goes to Application::HandleException.

#include "gui/component.h"
#include "gui/control.h"

namespace gui {

class Timer : public Component {
 public:
  explicit Timer(Component* owner = nullptr);
  ~Timer() override;

  int Interval() const { return m_interval; }
  // Negative intervals count as 0.
  void SetInterval(int ms);
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool enabled);
  void SetOnTimer(NotifyEvent handler);

  // Whether a tick is due at some time (enabled, interval above 0, a handler set).
  bool Armed() const;

 protected:
  // Runs OnTimer; the application's timer queue calls it when due.
  virtual void DoTimer();
  void Loaded() override;

 private:
  friend class Application;
  void Reschedule();

  int m_interval = 1000;
  bool m_enabled = true;
  NotifyEvent m_onTimer;
  // The application the timer is scheduled in (nullptr while not armed).
  class Application* m_app = nullptr;
};

}  // namespace gui
