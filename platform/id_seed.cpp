/*
 * FillIdSeed takes one number from a shared atomic counter, then has each source write at its
 * fixed offset in the record. The time and name helpers return silently on failure, while
 * FillRandom ends by writing its whole field. Numbers go through Put16 and Put32, which spell out
 * the byte order, so the layout does not depend on the host.
 */
#include "platform/id_seed.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace platform {
namespace {

// Relaxed order is enough: calls need distinct numbers, and no other data is published through the
// counter.
std::atomic<uint32_t> g_calls{0};

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// The low half goes first and Put16 drops the bits above 16: 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

void FillSystemTime(uint8_t* field) {
  timespec now{};
  tm utc{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !gmtime_r(&now.tv_sec, &utc)) return;
  const uint32_t values[8] = {uint32_t(utc.tm_year + 1900), uint32_t(utc.tm_mon + 1), uint32_t(utc.tm_wday),
                              uint32_t(utc.tm_mday),         uint32_t(utc.tm_hour),    uint32_t(utc.tm_min),
                              uint32_t(utc.tm_sec),          uint32_t(now.tv_nsec / 1000000)};
  for (int i = 0; i < 8; ++i) Put16(field + 2 * i, values[i]);
}

void FillUserName(uint8_t* field) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // A missing entry also returns 0, with found left null, so both are tested. The strings of the
  // entry point into buffer and must be copied before it goes.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name) {
    StoreSeedName(found->pw_name, field, IdSeedRecord::kUserNameSize, false);
    return;
  }
  if (const char* user = std::getenv("USER")) StoreSeedName(user, field, IdSeedRecord::kUserNameSize, false);
}

void FillHostName(uint8_t* field) {
  // The last byte is held back and stays zero, so a name cut by gethostname still ends in a NUL.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return;
  StoreSeedName(name, field, IdSeedRecord::kHostNameSize, true);
}

bool ReadUrandom(uint8_t* out, size_t n) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, out + got, n - got);
    if (r > 0) {
      got += size_t(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return got == n;
}

void FillRandom(uint8_t* field, uint32_t call) {
  uint8_t bytes[IdSeedRecord::kRandomSize];
  size_t got = 0;
  while (got < sizeof(bytes)) {
    const ssize_t r = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (r > 0) {
      got += size_t(r);
    } else if (!(r < 0 && errno == EINTR)) {
      break;
    }
  }
  // A partial getrandom result is not kept: ReadUrandom starts again at the first byte, and the
  // last resort overwrites all 16.
  if (got < sizeof(bytes) && !ReadUrandom(bytes, sizeof(bytes))) {
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    Put32(bytes, uint32_t(mono.tv_nsec));
    Put32(bytes + 4, uint32_t(mono.tv_sec));
    Put32(bytes + 8, uint32_t(syscall(SYS_gettid)));
    Put32(bytes + 12, call);
  }
  std::memcpy(field, bytes, sizeof(bytes));
}

}  // namespace

bool StoreSeedName(const char* text, uint8_t* field, size_t size, bool cut) {
  if (!text || size == 0) return false;
  size_t length = std::strlen(text);
  // The NUL counts towards size: with 16 bytes, 15 characters fit whole and a longer text is cut
  // to 15.
  if (length + 1 > size) {
    if (!cut) return false;
    length = size - 1;
  }
  std::memcpy(field, text, length);
  field[length] = 0;
  return true;
}

void FillIdSeed(IdSeedRecord& record) {
  uint8_t* r = record.bytes;
  const uint32_t call = g_calls.fetch_add(1, std::memory_order_relaxed);
  FillSystemTime(r + IdSeedRecord::kSystemTime);
  Put32(r + IdSeedRecord::kClock, uint32_t(std::clock()));
  Put32(r + IdSeedRecord::kProcessId, uint32_t(getpid()));
  FillUserName(r + IdSeedRecord::kUserName);
  FillHostName(r + IdSeedRecord::kHostName);
  Put16(r + IdSeedRecord::kCallCount, call);
  // Put16 stored bits 0 to 15 and this adds bits 16 to 23, so the field repeats after 2^24 calls.
  r[IdSeedRecord::kCallCount + 2] = uint8_t(call >> 16);
  FillRandom(r + IdSeedRecord::kRandom, call);
}

}  // namespace platform
