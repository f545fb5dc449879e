// Many streams at once through pools far smaller than their windows: the heads of the pipelines
// (TCP and UDP receivers, the stages that allocate their own output) find no block time and
// again and must wait for one without blocking the worker that frees them. Nothing may hang.

#include "tests/support/e2e_harness.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/tcp_traffic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using E2ePoolTest = E2eTestT<>;

TEST_F(E2ePoolTest, SixtyFourStreamsThroughSmallPoolsNeverHang) {
  E2eHarnessOptions options;
  for (PipelineSettings* s : {&options.client, &options.server}) {
    // 64 streams may keep 100 packets each unacknowledged; the pools hold 200 blocks.
    s->outUdpPacketsMaxCount = 200;
    s->inUdpPacketsMaxCount = 200;
    s->maxJoinDurationMs = 0;
  }
  options.aToB.loss = options.bToA.loss = 0.02;
  std::vector<Transfer> transfers;
  for (uint32_t i = 0; i < 64; ++i) transfers.push_back({8000 + i * 100, i % 2 ? Content::Random : Content::Html, i});
  TcpTraffic traffic(TcpTraffic::Echo);
  const E2eOutcome outcome = RunE2e(options, traffic, transfers, 15000, 90000, 20000);
  EXPECT_EQ(outcome.Problems(), "");
}

}  // namespace
