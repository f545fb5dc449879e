/*
 * Derives the tick from monotonic nanoseconds, dropping the bits above 32.
 */
#include "common/ticks.h"

#include "platform/tick_clock.h"

uint32_t TickCount() { return static_cast<uint32_t>(platform::MonotonicNanoseconds() / 1000000); }
