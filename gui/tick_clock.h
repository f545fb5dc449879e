#pragma once
// The clock that timers, the caret's blinking and hint delays run on: milliseconds from an
// arbitrary start, never going back. The application takes the steady clock unless a test gives
// it a ManualTickClock, whose time moves only when the test says so.

#include <cstdint>

namespace gui {

class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual std::int64_t NowMs() const = 0;
};

class SteadyTickClock : public TickClock {
 public:
  std::int64_t NowMs() const override;
};

class ManualTickClock : public TickClock {
 public:
  explicit ManualTickClock(std::int64_t start = 0) : m_now(start) {}
  std::int64_t NowMs() const override { return m_now; }
  // Negative steps are ignored: the clock never goes back.
  void Advance(std::int64_t ms) {
    if (ms > 0) m_now += ms;
  }

 private:
  std::int64_t m_now;
};

}  // namespace gui
