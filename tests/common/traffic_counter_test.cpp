#include "common/traffic_counter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// The transports of many connections add from the worker while the console reads from its own
// thread: no addition may be lost, and a total is never read without its count.
TEST(TrafficCounter, SumsAdditionsFromManyThreadsExactly) {
  TrafficCounter counter;
  int64_t count = -1;
  EXPECT_EQ(counter.Get(&count), 0);
  EXPECT_EQ(count, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter, t] {
      for (int i = 0; i < 20000; ++i) counter.Add(t + 1, 2);
    });
  }
  std::thread reader([&counter] {
    for (int i = 0; i < 2000; ++i) {
      int64_t n = 0;
      const int64_t total = counter.Get(&n);
      ASSERT_LE(total, 5 * n);  // every addition adds at most 4 to the total and 2 to the count
      ASSERT_GE(total, n / 2);
    }
  });
  for (auto& t : threads) t.join();
  reader.join();
  EXPECT_EQ(counter.Get(&count), 20000 * (1 + 2 + 3 + 4));
  EXPECT_EQ(count, 4 * 20000 * 2);
  EXPECT_EQ(counter.Add(100, 0), 200000 + 100);
  EXPECT_EQ(counter.Get(), 200100);
}

}  // namespace
