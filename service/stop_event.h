#pragma once
// The one stop flag of the process: set by whoever asks the application to stop (console or
// service control, the "-k stop" poll), waited on by the run hook.

#include <cstdint>

class StopEvent {
 public:
  // Stores `value`; waiters wake when it changes to true. Safe on any thread.
  static void Set(bool value);
  // true at once when the flag is set; otherwise waits at most `timeoutMs` for it and returns
  // the flag (false after the time-out).
  static bool Wait(uint32_t timeoutMs);
};
