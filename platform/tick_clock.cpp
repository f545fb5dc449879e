/*
 * Reads the clock without a lock: a running clock is CLOCK_MONOTONIC plus an offset, a frozen one
 * a stored value.
 */
#include "platform/tick_clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {
std::atomic<bool> g_frozen{false};
std::atomic<int64_t> g_frozenNs{0};
std::atomic<int64_t> g_offsetNs{0};

int64_t RealNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

int64_t MonotonicNanoseconds() {
  if (g_frozen.load(std::memory_order_acquire)) return g_frozenNs.load(std::memory_order_acquire);
  return RealNanoseconds() + g_offsetNs.load(std::memory_order_relaxed);
}

void FreezeClock(int64_t ns) {
  // The value goes in before the flag, so a reader that sees the flag also sees this value.
  g_frozenNs.store(ns, std::memory_order_release);
  g_frozen.store(true, std::memory_order_release);
}

void AdvanceClock(int64_t ns) {
  if (g_frozen.load(std::memory_order_acquire))
    g_frozenNs.fetch_add(ns, std::memory_order_acq_rel);
  else
    g_offsetNs.fetch_add(ns, std::memory_order_relaxed);
}

void ThawClock() {
  if (!g_frozen.load(std::memory_order_acquire)) return;
  // Frozen at 500 with real time at 2000, the offset becomes -1500 and the clock runs on from 500.
  g_offsetNs.store(g_frozenNs.load() - RealNanoseconds(), std::memory_order_relaxed);
  g_frozen.store(false, std::memory_order_release);
}

bool IsClockFrozen() { return g_frozen.load(std::memory_order_acquire); }

}  // namespace platform
