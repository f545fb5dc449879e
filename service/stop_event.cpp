/*
 * Keeps one process-wide flag under a mutex; a condition variable lets waiters sleep until the
 * flag is raised.
 */
#include "service/stop_event.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {
std::mutex g_mutex;
std::condition_variable g_changed;
bool g_flag = false;
}  // namespace

void StopEvent::Set(bool value) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_flag != value) {
      g_flag = value;
      wake = value;
    }
  }
  if (wake) g_changed.notify_all();
}

bool StopEvent::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(g_mutex);
  if (g_flag) return true;
  // The predicate rechecks the flag, so a spurious wake-up does not end the wait early.
  g_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_flag; });
  return g_flag;
}
