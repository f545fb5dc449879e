#include "quorvel/random_id.h"

#include "platform/id_seed.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <unordered_set>

namespace {

using platform::IdSeedRecord;

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) { return Get16(p) | (Get16(p + 2) << 16); }

TEST(RandomId, FoldUsesAllSixteenDigestBytes) {
  const uint8_t digest[16] = {0x01, 0x02, 0x03, 0x04, 0x10, 0x20, 0x30, 0x40,
                              0x00, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00};
  EXPECT_EQ(FoldDigest(digest), 0x04030201u ^ 0x40302010u ^ 0x80000000u ^ 0x000000FFu);
  const uint8_t equalWords[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF,
                                  0xDE, 0xAD, 0xBE, 0xEF, 0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(FoldDigest(equalWords), 0u);
}

// Every caller may pass the same tick within one millisecond; the rest of the record must keep
// the ids apart. 50,000 ids of 32 bits repeat 0.3 times on average (the birthday bound), so more
// than 5 repeats means the ids are not uniform.
TEST(RandomId, IdsWithTheSameValueRepeatNoMoreThanChance) {
  std::unordered_set<uint32_t> seen;
  int repeats = 0;
  for (int i = 0; i < 50000; ++i) repeats += seen.insert(GenerateRandomId(42)).second ? 0 : 1;
  EXPECT_LE(repeats, 5);
  uint8_t a[16], b[16];
  GenerateRandomDigest(7, a);
  GenerateRandomDigest(7, b);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

TEST(IdSeed, FillsEachFieldAtItsOffset) {
  IdSeedRecord first, second;
  std::memset(first.bytes + IdSeedRecord::kValue, 0xAB, 4);
  platform::FillIdSeed(first);
  platform::FillIdSeed(second);
  const uint8_t* r = first.bytes;
  EXPECT_EQ(Get32(r + IdSeedRecord::kValue), 0xABABABABu) << "the caller's value is not a source's";
  const uint8_t* t = r + IdSeedRecord::kSystemTime;
  EXPECT_GE(Get16(t), 2024u);
  EXPECT_GE(Get16(t + 2), 1u);
  EXPECT_LE(Get16(t + 2), 12u);
  EXPECT_LE(Get16(t + 4), 6u);
  EXPECT_GE(Get16(t + 6), 1u);
  EXPECT_LE(Get16(t + 6), 31u);
  EXPECT_LE(Get16(t + 14), 999u);
  EXPECT_EQ(Get32(r + IdSeedRecord::kProcessId), uint32_t(getpid()));
  const auto* user = reinterpret_cast<const char*>(r + IdSeedRecord::kUserName);
  EXPECT_GT(strnlen(user, IdSeedRecord::kUserNameSize), 0u);
  EXPECT_LT(strnlen(user, IdSeedRecord::kUserNameSize), IdSeedRecord::kUserNameSize);
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + IdSeedRecord::kHostName)), std::string(host).substr(0, 15));
  EXPECT_NE(std::memcmp(r + IdSeedRecord::kRandom, second.bytes + IdSeedRecord::kRandom, IdSeedRecord::kRandomSize), 0);
  EXPECT_NE(Get32(r + IdSeedRecord::kCallCount) & 0xFFFFFF,
            Get32(second.bytes + IdSeedRecord::kCallCount) & 0xFFFFFF);
}

// A user name fills its field up to the last byte with its NUL; a longer one is refused and the
// field keeps what it held. A host name is cut instead.
TEST(IdSeed, NamesFitTheirFieldsOrLeaveThemAlone) {
  struct Case {
    size_t length;
    bool cut;
    bool stored;
    size_t storedLength;
  } cases[] = {
      {256, false, true, 256},
      {257, false, false, 0},
      {0, false, true, 0},
      {40, true, true, 15},
      {15, true, true, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.cut ? " cut" : ""));
    const size_t size = c.cut ? IdSeedRecord::kHostNameSize : IdSeedRecord::kUserNameSize;
    uint8_t field[IdSeedRecord::kUserNameSize + 1];
    std::memset(field, 0x5A, sizeof(field));
    const std::string name(c.length, 'u');
    EXPECT_EQ(platform::StoreSeedName(name.c_str(), field, size, c.cut), c.stored);
    if (c.stored) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(field)), name.substr(0, c.storedLength));
    } else {
      EXPECT_EQ(field[0], 0x5A);
      EXPECT_EQ(field[size - 1], 0x5A);
    }
    EXPECT_EQ(field[size], 0x5A) << "written past the field";
  }
}

}  // namespace
