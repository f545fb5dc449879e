// Streams behind a slow output limit, as a new user meets them with the option defaults on both
// ends: the far end holds what the origin sent in its own queues for far longer than the
// inactivity time-out, one packet per stream and turn of the multiplexer. A stream held back by
// our own stages is not idle, so every download completes byte for byte. (The far end's
// time-outs are shortened to keep the run short; its queues hold each stream several times as
// long. The client end keeps its own: it holds nothing back, and cut after a few seconds it would
// time the far end's start-up instead, its worker setting up 64 streams and their origins on a
// fraction of a core when the machine is busy.)

#include "quorvel/options.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/tcp_traffic.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct SlowLinkCase {
  const char* name;
  uint32_t streams;
  uint32_t bitsPerSecond;  // 0: the option's default
  uint32_t timeoutMs;  // the far end's inactivity time-out
  uint64_t bytes;  // per download, incompressible: about 6 packets
};

void PrintTo(const SlowLinkCase& c, std::ostream* out) { *out << c.name; }

class E2eSlowLinkTest : public E2eTestT<::testing::TestWithParam<SlowLinkCase>> {};

TEST_P(E2eSlowLinkTest, DownloadsHeldInOurQueuesAreNotCutAsIdle) {
  const SlowLinkCase& c = GetParam();
  E2eHarnessOptions options;
  for (PipelineSettings* s : {&options.client, &options.server}) {
    *s = PipelineSettings::FromOptions(QuorvelMainOptions());
    s->httpObservers = true;
    if (c.bitsPerSecond) s->outputBitrateLimit = c.bitsPerSecond;
  }
  options.server.streamDataTimeoutMs = options.server.nonHttpStreamDataTimeoutMs = c.timeoutMs;
  std::vector<Transfer> transfers;
  for (uint32_t i = 0; i < c.streams; ++i) transfers.push_back({c.bytes + i, Content::Random, 100 + i});
  TcpTraffic traffic(TcpTraffic::Http);
  const E2eOutcome outcome = RunE2e(options, traffic, transfers, 15000, 120000, 20000);
  // Every body arrived whole, then its end, and every stream ended.
  EXPECT_EQ(outcome.Problems(), "");
  // The downloads waited in the far end's queues well beyond the time-out.
  EXPECT_GT(outcome.traffic.seconds * 1000, 2.0 * c.timeoutMs);
}

// 8 streams share the default 50 kbit/s: a turn takes about 1.8 s, each stream 6 turns. 64 streams
// at ten times the rate: a turn takes about 1.4 s.
INSTANTIATE_TEST_SUITE_P(Limits, E2eSlowLinkTest,
                         ::testing::Values(SlowLinkCase{"EightStreamsAtTheDefaultLimit", 8, 0, 4000, 7000},
                                           SlowLinkCase{"SixtyFourStreamsAtTenTimesIt", 64, 500000, 3000, 7000}),
                         [](const ::testing::TestParamInfo<SlowLinkCase>& info) { return info.param.name; });

}  // namespace
