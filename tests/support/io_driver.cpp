/*
 * Drives a test's handlers and tick clock from the test thread. Times arrive in milliseconds and
 * are multiplied by 1000000, as the platform clock counts in nanoseconds.
 */
#include "tests/support/io_driver.h"

#include "platform/tick_clock.h"

IoDriver::IoDriver(uint64_t startMs) { platform::FreezeClock(int64_t(startMs) * 1000000); }

IoDriver::~IoDriver() {
  // Drop whatever is still queued (and the references it holds) before the clock goes back.
  m_service.StopWorker();
  Poll();
  platform::ThawClock();
}

void IoDriver::Advance(uint64_t ms, uint64_t stepMs) {
  // Handlers that are ready already run before time moves.
  Poll();
  while (ms > 0) {
    // The last step is shortened: 5 ms in steps of 2 becomes 2, 2, 1.
    const uint64_t step = ms < stepMs ? ms : stepMs;
    platform::AdvanceClock(int64_t(step) * 1000000);
    ms -= step;
    Poll();
  }
}

RefCountPtr<DataBranch> IoDriver::MakeBranch(const char* name, uint32_t id) {
  return DataBranch::Create(name, &m_service, id);
}

FrozenClock::FrozenClock(uint64_t startMs) { platform::FreezeClock(int64_t(startMs) * 1000000); }
FrozenClock::~FrozenClock() { platform::ThawClock(); }
void FrozenClock::Advance(uint64_t ms) { platform::AdvanceClock(int64_t(ms) * 1000000); }
