#pragma once
// Millisecond ticks: 32 bits of the monotonic clock, wrapping every 2^32 ms (about 49.7 days).
// Callers compare ticks only through TickDiff, so the wrap is harmless.

#include <cstdint>

uint32_t TickCount();
// a - b modulo 2^32; read it as int32_t when the sign matters.
inline uint32_t TickDiff(uint32_t a, uint32_t b) { return a - b; }
inline uint32_t TickElapsed(uint32_t since) { return TickDiff(TickCount(), since); }
// At least `ms` from `since` to `now`. The age is read signed, so a stamp taken after `now` was
// read counts as not yet due instead of as almost 50 days old.
inline bool TickElapsedAtLeast(uint32_t now, uint32_t since, int64_t ms) {
  return int64_t(int32_t(TickDiff(now, since))) >= ms;
}
// A time stamp a quarter of the tick range back: every "has it been long enough" test passes.
inline uint32_t TickLongAgo() { return TickCount() - 0x3FFFFFFFu; }
