#include "common/data_context.h"
#include "common/memblock.h"
#include "common/memblock_list.h"
#include "common/ticks.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using Ref = memblockref_t<DataContext>;
using Pool = memblockspool_t<DataContext>;
using PoolRef = memblockspoolref_t<DataContext>;
using List = memblocklist_t<DataContext>;

namespace {
constexpr uint32_t kTag = MakeTag("TEST");

std::vector<Ref> Drain(Pool& pool, uint32_t n, uint32_t tag = kTag) {
  std::vector<Ref> blocks;
  for (uint32_t i = 0; i < n; ++i) blocks.push_back(pool.TryAlloc(tag));
  return blocks;
}
}  // namespace

TEST(BlockPool, HandsOutExactlyCountThenNull) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(100, 3));
  auto blocks = Drain(*pool, 3);
  for (auto& b : blocks) ASSERT_TRUE(b);
  EXPECT_FALSE(pool->TryAlloc(kTag));
  EXPECT_EQ(pool->GetFreeCount(), 0u);
  blocks.pop_back();
  EXPECT_EQ(pool->GetFreeCount(), 1u);
  EXPECT_TRUE(pool->TryAlloc(kTag));
  // Data areas are 16-aligned and do not overlap.
  for (auto& b : blocks) EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get_buffer()) % 16, 0u);
  EXPECT_GE(blocks[1].get_buffer() - blocks[0].get_buffer(), 100);
}

// The reserve is only for those who ask for it: the others find the pool empty while it is all
// that is left, and it comes back to them once blocks are freed.
TEST(BlockPool, ReserveIsLeftToThoseWhoMayTakeIt) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(64, 8));
  pool->SetReserve(3);
  std::vector<Ref> held = Drain(*pool, 5);
  EXPECT_FALSE(pool->TryAlloc(kTag));
  EXPECT_EQ(pool->GetFreeCount(), 3u);
  for (int i = 0; i < 3; ++i) held.push_back(pool->TryAlloc(kTag, true));
  EXPECT_TRUE(held.back());
  EXPECT_FALSE(pool->TryAlloc(kTag, true));
  held.resize(4);
  EXPECT_TRUE(pool->TryAlloc(kTag));
}

TEST(BlockPool, RejectsBadSizesAndReinitWithBlocksOut) {
  PoolRef pool;
  EXPECT_FALSE(pool->Init(100, 0));
  EXPECT_FALSE(pool->Init(0xFFFFFFF0u, 0xFFFFFFF0u));  // would overflow the storage size
  ASSERT_TRUE(pool->Init(64, 2));
  Ref held = pool->TryAlloc(kTag);
  EXPECT_FALSE(pool->Init(64, 4));  // the held block would dangle
  held.reset();
  EXPECT_TRUE(pool->Init(64, 4));
  EXPECT_EQ(pool->GetCount(), 4u);
}

TEST(BlockPool, WaitingAllocWakesWhenABlockIsFreed) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(16, 1));
  Ref held = pool->TryAlloc(kTag);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    Ref b = pool->Alloc(kTag);
    got = bool(b);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got);
  held.reset();
  waiter.join();
  EXPECT_TRUE(got);
}

TEST(BlockPool, WaitingAllocCanBeInterrupted) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(16, 1));
  Ref held = pool->TryAlloc(kTag);
  std::atomic<bool> interrupted{false};
  std::thread waiter([&] {
    try {
      pool->Alloc(kTag);
    } catch (const Zo_InterruptedException&) {
      interrupted = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  pool->InterruptWaiters();
  waiter.join();
  EXPECT_TRUE(interrupted);
}

TEST(BlockPool, OutlivesItsHoldersWhileABlockIsOut) {
  Ref block;
  {
    PoolRef pool;
    ASSERT_TRUE(pool->Init(32, 2));
    block = pool->TryAlloc(kTag);
  }
  // The pool is still there (ASan would report a use after free otherwise).
  block.set_length(10);
  EXPECT_EQ(block.get_payload_length(), 10u);
  block.reset();  // the pool goes with its last block
}

TEST(BlockPool, TagsUsageIsCountedInTagOrder) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(16, 8));
  std::vector<Ref> held;
  for (const char* tag : {"UDPR", "PACK", "JOIN", "TCPR", "PACK"}) {
    held.push_back(pool->TryAlloc(MakeTag(*reinterpret_cast<const char(*)[5]>(tag))));
  }
  std::map<uint32_t, uint32_t> usage;
  pool->GetTagsUsage(usage);
  std::string listed;
  for (auto& [tag, count] : usage) listed += TagToString(tag) + "=" + std::to_string(count) + " ";
  // Ascending 32-bit value, the first letter being the lowest byte: ordered by the last letter.
  EXPECT_EQ(listed, "PACK=2 JOIN=1 TCPR=1 UDPR=1 ");
  EXPECT_EQ(TagToString(0x00004241u), "AB");
}

TEST(BlockPool, SerialDiffersOnSlotReuseAndContextIsReset) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(16, 1));
  Ref a = pool->TryAlloc(kTag);
  a.context().streamId = 7;
  a.context().push = true;
  const uint32_t first = a.context().serial;
  a.reset();
  Ref b = pool->TryAlloc(kTag);
  EXPECT_NE(b.context().serial, first);
  EXPECT_EQ(b.context().streamId, 0u);
  EXPECT_FALSE(b.context().push);
}

TEST(BlockRef, OffsetsAndLengths) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(100, 1));
  Ref b = pool->TryAlloc(kTag);
  EXPECT_EQ(b.size(), 100u);
  b.set_offset(14);  // header room for a later stage
  EXPECT_EQ(b.get_total_length(), 14u);
  EXPECT_EQ(b.get_payload_length(), 0u);
  EXPECT_EQ(b.size(), 86u);
  b.set_length(20);
  b.add_length(5);
  EXPECT_EQ(b.get_payload_length(), 25u);
  EXPECT_EQ(b.get_total_length(), 39u);
  b.get_buffer()[0] = 'H';  // header room survives payload changes
  b.skip(30);               // more than the payload: nothing left
  EXPECT_EQ(b.get_payload_length(), 0u);
  EXPECT_EQ(b.get_offset(), 44u);
  EXPECT_EQ(b.get_buffer()[0], 'H');
  b.set_offset(50);  // past the end raises the end
  EXPECT_EQ(b.get_total_length(), 50u);
  EXPECT_EQ(b.get_payload_length(), 0u);

  // Going past the block is a caller's fault, never a silent overrun.
  EXPECT_THROW(b.set_offset(101), std::runtime_error);
  EXPECT_THROW(b.set_length(51), std::runtime_error);
  EXPECT_THROW(b.skip(51), std::runtime_error);
  b.set_length(50);
  EXPECT_EQ(b.get_total_length(), 100u);
  EXPECT_EQ(b.size(), 50u);

  Ref null;
  EXPECT_EQ(null.get_payload_length(), 0u);
  EXPECT_EQ(null.size(), 0u);
  EXPECT_EQ(null.get_data(), nullptr);
  EXPECT_THROW(null.context(), std::runtime_error);
}

TEST(BlockList, MembershipPerSlotAndReturnToPool) {
  PoolRef pool;
  ASSERT_TRUE(pool->Init(16, 4));
  {
    List a(0), b(0), other(1);
    Ref x = pool->TryAlloc(kTag), y = pool->TryAlloc(kTag), z = pool->TryAlloc(kTag);

    EXPECT_FALSE(a.push_back(Ref()));
    EXPECT_TRUE(a.push_back(x));
    EXPECT_TRUE(a.push_back(y));
    EXPECT_TRUE(other.push_back(x));  // another slot: in both lists
    EXPECT_TRUE(a.contains(x) && other.contains(x));
    EXPECT_TRUE(b.push_back(x));      // same slot: moves
    EXPECT_FALSE(a.contains(x));
    EXPECT_EQ(a.count(), 1u);
    EXPECT_TRUE(other.contains(x));

    EXPECT_TRUE(a.insert(y, z));      // at the head: push_front
    EXPECT_EQ(a.front(), z);
    EXPECT_FALSE(a.insert(x, y));     // x is not in a
    EXPECT_FALSE(a.insert(y, y));     // not before itself
    EXPECT_FALSE(a.remove(x));        // not a member: nothing changes
    EXPECT_EQ(a.count(), 2u);

    Ref it = a.front();
    EXPECT_TRUE(a.next(it));
    EXPECT_EQ(it, y);
    EXPECT_FALSE(a.next(it));
    EXPECT_FALSE(it);
    it = a.back();
    EXPECT_TRUE(a.prev(it));
    EXPECT_EQ(it, z);
    EXPECT_FALSE(a.prev(it));

    EXPECT_TRUE(a.insert(y, x));      // from b into a, before y
    EXPECT_TRUE(b.empty());
    it = a.front();
    a.next(it);
    EXPECT_EQ(it, x);

    EXPECT_EQ(a.pop_front(), z);
    EXPECT_FALSE(a.contains(z));
    EXPECT_EQ(a.front(), x);
    EXPECT_EQ(a.count(), 2u);
    EXPECT_FALSE(b.pop_front());  // empty
  }
  // The lists held the only references: every block is back.
  EXPECT_EQ(pool->GetFreeCount(), 4u);
}

TEST(Ticks, DiffsHoldAcrossTheWrap) {
  FrozenClock clock(0xFFFFFFFFull - 10);
  const uint32_t before = TickCount();
  EXPECT_EQ(before, 0xFFFFFFF5u);
  const uint32_t longAgo = TickLongAgo();
  clock.Advance(20);
  EXPECT_EQ(TickCount(), 9u);  // wrapped
  EXPECT_EQ(TickElapsed(before), 20u);
  EXPECT_EQ(int32_t(TickDiff(before, TickCount())), -20);
  EXPECT_GE(TickElapsed(longAgo), 0x3FFFFFFFu);
  EXPECT_TRUE(TickElapsedAtLeast(9, before, 20));
  EXPECT_FALSE(TickElapsedAtLeast(9, before, 21));
  // A stamp after `now` is not yet due rather than almost 50 days old.
  EXPECT_FALSE(TickElapsedAtLeast(before, 9, 0));
}
