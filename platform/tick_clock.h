#pragma once
// The monotonic clock behind every tick and timer of the pipeline.
//
// Production reads CLOCK_MONOTONIC. Tests may freeze the clock at any value (for example just
// below a 32-bit millisecond wrap) and move it by hand; timers built on TickClock then expire
// only when the test advances the clock.

#include <chrono>
#include <cstdint>

namespace platform {

// Nanoseconds since an arbitrary origin; never goes back. Thread-safe.
int64_t MonotonicNanoseconds();

// Test hooks. FreezeClock stops the clock at `ns`; AdvanceClock moves a frozen clock forward
// (or, on a running clock, adds to its offset); ThawClock returns to the real clock, keeping
// the current reading so that time never goes back.
void FreezeClock(int64_t ns);
void AdvanceClock(int64_t ns);
void ThawClock();
bool IsClockFrozen();

// A std::chrono clock over MonotonicNanoseconds, usable with boost::asio::basic_waitable_timer.
struct TickClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<TickClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept { return time_point(duration(MonotonicNanoseconds())); }
};

// Wait traits for TickClock timers. While the clock is frozen, real time says nothing about
// when a timer is due: the reactor is told to look at its timers on every pass (a zero wait), so
// a test that moves the clock sees the expiry on its next poll.
struct TickClockWaitTraits {
  static TickClock::duration to_wait_duration(const TickClock::duration& d) {
    if (IsClockFrozen()) return TickClock::duration::zero();
    return d;
  }
  static TickClock::duration to_wait_duration(const TickClock::time_point& t) {
    return to_wait_duration(t - TickClock::now());
  }
};

}  // namespace platform
