#include "quorvel/recent_ids.h"

#include <gtest/gtest.h>

namespace {

// Ticks near the 32-bit wrap, so that every case also crosses it.
constexpr uint32_t kStart = 0xFFFFF000u;

TEST(RecentIds, KeepsIdsForTheirTimeAcrossTheTickWrap) {
  RecentIds ids(1000, 100);
  ids.Add(7, kStart);
  ids.Add(8, kStart + 600);
  struct Case {
    uint32_t at;
    bool seven, eight;
  } cases[] = {
      {kStart, true, true},  // 8 is stamped later than this "now": held
      {kStart + 1000, true, true},
      {kStart + 1001, false, true},
      {kStart + 1600, false, true},
      {kStart + 1601, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at - kStart);
    EXPECT_EQ(ids.Contains(7, c.at), c.seven);
    EXPECT_EQ(ids.Contains(8, c.at), c.eight);
  }
  EXPECT_EQ(ids.Size(), 0u);
  EXPECT_FALSE(ids.Contains(0, kStart + 1601));
}

TEST(RecentIds, TheCapForgetsTheOldestAndAnIdAddedTwiceStaysUntilItsLastEntryGoes) {
  RecentIds ids(60000, 3);
  ids.Add(1, kStart);
  ids.Add(2, kStart + 1);
  ids.Add(1, kStart + 2);
  ids.Add(3, kStart + 3);  // the first 1 goes; the second keeps it
  EXPECT_EQ(ids.Size(), 3u);
  EXPECT_TRUE(ids.Contains(1, kStart + 4));
  ids.Add(4, kStart + 4);  // 2 goes
  EXPECT_FALSE(ids.Contains(2, kStart + 5));
  ids.Add(5, kStart + 5);  // the second 1 goes
  EXPECT_FALSE(ids.Contains(1, kStart + 6));
  EXPECT_TRUE(ids.Contains(3, kStart + 6));
  EXPECT_TRUE(ids.Contains(4, kStart + 6));
  EXPECT_TRUE(ids.Contains(5, kStart + 6));

  RecentIds none(60000, 0);
  none.Add(9, kStart);
  EXPECT_FALSE(none.Contains(9, kStart));
}

}  // namespace
