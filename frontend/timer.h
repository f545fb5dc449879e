#pragma once
// A timer of the window's loop (the form's Timer2): fires its handler on the loop every
// Interval milliseconds while enabled.

#include <functional>

namespace tessaly {

class Timer {
 public:
  virtual ~Timer() = default;

  // A change takes effect at once, also while the timer runs: the next tick comes `ms` after the
  // change. 0 never fires.
  virtual void SetInterval(int ms) = 0;
  virtual int Interval() const = 0;
  // Enabling starts a full interval from now.
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool Enabled() const = 0;
  // The handler of every tick, run on the loop (never inside a call of this interface).
  virtual void SetOnTimer(std::function<void()> handler) = 0;
};

}  // namespace tessaly
