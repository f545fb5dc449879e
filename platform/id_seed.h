#pragma once
// The machine and process data that random identifiers are hashed from.
//
// A record of 320 bytes whose layout is fixed (offsets below, numbers little-endian). Each source
// fills its own field; a source that fails leaves its field as it was, so the caller clears the
// record first. The 16 random bytes are what makes an id unpredictable: they come from
// getrandom(2), else /dev/urandom, and only when both fail from a mix of the monotonic clock, the
// thread id and a call counter, so they are never the same twice.

#include <cstddef>
#include <cstdint>

namespace platform {

struct IdSeedRecord {
  static constexpr size_t kSize = 320;
  static constexpr size_t kValue = 0;          // u32, the caller's
  static constexpr size_t kSystemTime = 4;     // 8 x u16: year, month, day of week (0 = Sunday), day,
                                               // hour, minute, second, milliseconds; UTC
  static constexpr size_t kClock = 20;         // u32, C clock()
  static constexpr size_t kProcessId = 24;     // u32
  static constexpr size_t kUserName = 28;      // NUL-terminated
  static constexpr size_t kUserNameSize = 257;
  static constexpr size_t kHostName = 285;     // NUL-terminated, cut to fit
  static constexpr size_t kHostNameSize = 16;
  static constexpr size_t kCallCount = 301;    // 3 bytes: the low bits of a per-process call count
  static constexpr size_t kRandom = 304;
  static constexpr size_t kRandomSize = 16;

  uint8_t bytes[kSize] = {};
};

// Fills every field of `record` but the caller's value. Any thread.
void FillIdSeed(IdSeedRecord& record);

// Copies `text` with its NUL into a field of `size` bytes. A text that does not fit is cut when
// `cut` is set, else refused (false, field untouched).
bool StoreSeedName(const char* text, uint8_t* field, size_t size, bool cut);

}  // namespace platform
