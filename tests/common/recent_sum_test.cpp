/*
 * Checks a ring buffer and a sum over a sliding time window that is kept in slots. Values added
 * close together share a slot; a read leaves out slots older than the window and reports the sum,
 * the period it covers and the time of the last add. The scenarios replay adds and reads in time
 * order on one object, because each result depends on the steps before it. Ticks are 32-bit and
 * expected times are computed with the same wrapping arithmetic.
 */
#include "common/recent_sum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using CountItem = WrappingCount32;

// Every scenario runs from several origins, so that its ticks cross the 32-bit wrap and the
// signed midpoint of the tick range.
const std::vector<uint32_t> kOrigins = {0u, 0xFFFFFFFFu - 500u, 0x7FFFFFFFu - 500u, 1000u};

// For an Add only `at` and `value` matter; the other two fields are expectations of a Read.
struct Step {
  enum Kind { Add, Read } kind;
  uint32_t at;     // ms after the origin
  uint32_t value;  // Add: value added; Read: expected sum
  uint32_t period = 0;  // Read: expected period
  int32_t last = 0;     // Read: expected last add time, relative to the origin
};

struct Scenario {
  const char* name;
  uint32_t window, granularity;
  std::vector<Step> steps;
};

}  // namespace

TEST(ArrRing, PushPopWrapAndOverPop) {
  ArrRing<int> ring;
  EXPECT_FALSE(ring.push_back()) << "no storage";
  EXPECT_EQ(ring.front(), nullptr);
  ring.resize(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ring.push_back());
    *ring.back() = i;
  }
  EXPECT_FALSE(ring.push_back()) << "full";
  // Dropping 0 frees a place, so 3 fits and the ring reads 1, 2, 3 from front to back.
  EXPECT_TRUE(ring.pop_front());
  ASSERT_TRUE(ring.push_back());
  *ring.back() = 3;  // wraps into the place of 0
  EXPECT_EQ(*ring.front(), 1);
  EXPECT_EQ(*ring.at(2), 3);
  EXPECT_EQ(ring.at(3), nullptr);
  EXPECT_TRUE(ring.pop_front(2));
  EXPECT_EQ(*ring.front(), 3);
  // One element is left and two are asked for: the call reports failure but still removes the one.
  EXPECT_FALSE(ring.pop_front(2)) << "fewer held than asked: emptied";
  EXPECT_EQ(ring.count(), 0u);
  EXPECT_FALSE(ring.pop_front());
  EXPECT_EQ(ring.back(), nullptr);
}

TEST(RecentSumT, SlotCountFollowsWindowOverGranularity) {
  // Slots are window / granularity in whole numbers: 1000 / 20 = 50, while 5 / 10 gives 0 and so
  // no storage. A granularity of 0 also means no storage.
  struct Case {
    uint32_t window, granularity, slots;
  } cases[] = {{1000, 20, 50}, {1000, 10, 100}, {5, 10, 0}, {1000, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + "/" + std::to_string(c.granularity));
    RecentSumT<CountItem> sums;
    sums.Init(c.window, c.granularity);
    // Fill slot after slot; the sum stops growing by the evicted slot once the ring is full.
    uint32_t now = 0xFFFFFF00u;
    // A step of 0 would never move the time on.
    const uint32_t step = c.granularity ? c.granularity : 1;
    // One add more than there are slots. In the cases with storage the first add is then exactly
    // 1000 ms old and still inside the window, so it is the full ring, not its age, that removes
    // it.
    for (uint32_t i = 0; i < c.slots + 1; ++i, now += step) sums.Add(CountItem{1}, now);
    CountItem sum;
    uint32_t period = 0, last = 0;
    // The loop moved `now` one step past the last add, hence the subtraction.
    sums.GetSum(now - step, sum, period, last);
    EXPECT_EQ(sum.value, c.slots);
    if (c.slots == 0) {
      EXPECT_TRUE(sums.IsEmpty());
      EXPECT_EQ(period, c.granularity);
      EXPECT_EQ(last, now - step - c.window);
    }
  }
}

// In the first scenario the adds at 0, 5 and 19 form a slot of 7 and the add at 20 a slot of 8. At
// 1000 both count; at 1001 the first is too old, leaving 8 over 981 ms plus half a slot. In the
// last scenario the add at 100 pushes out the slot of 1000, so the sum falls from 1009 to 10.
TEST(RecentSumT, SlotsExpiryAndPeriodAcrossTheWrap) {
  const std::vector<Scenario> scenarios = {
      {"adds within one granularity share a slot; expiry is strictly after the window",
       1000,
       20,
       {{Step::Add, 0, 1},
        {Step::Add, 5, 2},
        {Step::Add, 19, 4},
        {Step::Add, 20, 8},
        {Step::Read, 1000, 15, 1000 + 10, 20},
        {Step::Read, 1001, 8, 981 + 10, 20},
        {Step::Read, 1020, 8, 1000 + 10, 20},
        {Step::Read, 1021, 0, 20, 20}}},
      {"period adds a whole slot up to half the window, half a slot after",
       1000,
       10,
       {{Step::Add, 0, 100},
        {Step::Read, 0, 100, 10, 0},
        {Step::Read, 500, 100, 510, 0},
        {Step::Read, 600, 100, 605, 0}}},
      {"every slot expired: zero sum, one granularity, time of the last add",
       100,
       10,
       {{Step::Add, 0, 3}, {Step::Add, 30, 4}, {Step::Read, 200, 0, 10, 30}, {Step::Add, 250, 5},
        {Step::Read, 250, 5, 10, 250}}},
      {"a full ring evicts its oldest slot though it is still inside the window",
       100,
       10,
       {{Step::Add, 0, 1000}, {Step::Add, 10, 1}, {Step::Add, 20, 1}, {Step::Add, 30, 1}, {Step::Add, 40, 1},
        {Step::Add, 50, 1}, {Step::Add, 60, 1}, {Step::Add, 70, 1}, {Step::Add, 80, 1}, {Step::Add, 90, 1},
        {Step::Read, 95, 1009, 95 + 5, 90}, {Step::Add, 100, 1}, {Step::Read, 100, 10, 90 + 5, 100}}},
  };
  for (uint32_t origin : kOrigins) {
    for (const Scenario& s : scenarios) {
      SCOPED_TRACE(std::string(s.name) + " from origin " + std::to_string(origin));
      RecentSumT<CountItem> sums;
      sums.Init(s.window, s.granularity);
      for (const Step& step : s.steps) {
        if (step.kind == Step::Add) {
          sums.Add(CountItem{step.value}, origin + step.at);
          continue;
        }
        CountItem sum;
        uint32_t period = 0, last = 0;
        sums.GetSum(origin + step.at, sum, period, last);
        SCOPED_TRACE("read at +" + std::to_string(step.at));
        EXPECT_EQ(sum.value, step.value);
        EXPECT_EQ(period, step.period);
        EXPECT_EQ(last, origin + uint32_t(step.last));
      }
    }
  }
}

TEST(RecentSumT, ResetForgetsValuesButKeepsTheShape) {
  RecentSumT<CountItem> sums;
  sums.Init(1000, 20);
  sums.Add(CountItem{7}, 5);
  EXPECT_FALSE(sums.IsEmpty());
  sums.Reset();
  EXPECT_TRUE(sums.IsEmpty());
  CountItem sum;
  // Starts at 1 so that the 0 expected below proves GetSum wrote it.
  uint32_t period = 0, last = 1;
  sums.GetSum(10, sum, period, last);
  EXPECT_EQ(sum.value, 0u);
  EXPECT_EQ(period, 20u);
  EXPECT_EQ(last, 0u);
  sums.Add(CountItem{2}, 10);  // still has storage
  sums.GetSum(10, sum, period, last);
  EXPECT_EQ(sum.value, 2u);
  // A later Init without room drops the storage.
  sums.Init(5, 10);
  sums.Add(CountItem{2}, 10);
  sums.GetSum(10, sum, period, last);
  // Without storage the add is dropped, and the last time is reported as one window before the
  // read.
  EXPECT_EQ(sum.value, 0u);
  EXPECT_EQ(last, 10u - 5u);
}
