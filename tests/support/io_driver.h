#pragma once
// Runs a pipeline's handlers on the test thread.
//
// The driver owns the I/O service and freezes the tick clock (at `startMs`, by default just
// below the 32-bit wrap so that every test also crosses it); Advance moves the clock and runs
// whatever became ready. Handlers refused by a shut-down branch are absorbed like the worker does.

#include "common/data_branch.h"
#include "common/io_service.h"

#include <cstdint>

class IoDriver {
 public:
  static constexpr uint64_t kNearWrapMs = 0xFFFFFFFFull - 5000;

  explicit IoDriver(uint64_t startMs = kNearWrapMs);
  ~IoDriver();
  IoDriver(const IoDriver&) = delete;
  IoDriver& operator=(const IoDriver&) = delete;

  IoService& service() { return m_service; }
  IoService* get() { return &m_service; }

  // Runs ready handlers until none is left; returns how many ran.
  size_t Poll() { return m_service.PollAll(); }
  // Moves the frozen clock forward by `ms` in steps of `stepMs`, running handlers after each step.
  void Advance(uint64_t ms, uint64_t stepMs = 1);
  // A root branch on this driver's service.
  RefCountPtr<DataBranch> MakeBranch(const char* name = "MainDataBranch", uint32_t id = 0);

 private:
  IoService m_service;
};

// Freezes the tick clock for a scope (for tests without a driver).
class FrozenClock {
 public:
  explicit FrozenClock(uint64_t startMs = IoDriver::kNearWrapMs);
  ~FrozenClock();
  void Advance(uint64_t ms);
};
