// Two pipelines back to back over UDP on loopback: TCP streams carried end to end, checked byte
// for byte in both directions, on a clean link.

#include "tests/support/e2e_harness.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/tcp_traffic.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using E2eDeliveryTest = E2eTestT<>;

// The payload of one packet at the default datagram size: the datagram less the stream data header.
constexpr uint64_t kPacket = 1400 - 14;
// How long streams, descriptors and blocks may take to come back after their clients went away:
// a generous bound for a loaded machine; on an idle one it takes a fraction of a second.
constexpr int kSettleMs = 3000;

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Both ends tuned for loopback, so that megabytes pass in a moment.
E2eHarnessOptions FastLink() {
  E2eHarnessOptions options;
  options.client = options.server = PipelineSettings::TunedForFastLink();
  return options;
}

TEST_F(E2eDeliveryTest, EdgeSizesAndMegabytesInBothDirectionsAtOnce) {
  TcpTraffic traffic(TcpTraffic::Echo);
  const std::vector<Transfer> transfers = {
      {0},
      {1, Content::Random, 2},
      {kPacket - 1, Content::Random, 3},
      {kPacket, Content::Html, 4},
      {kPacket + 1, Content::Random, 5},
      {3u << 20, Content::Html, 6},
      {3u << 20, Content::Random, 7},
  };
  const E2eOutcome outcome = RunE2e(FastLink(), traffic, transfers);
  EXPECT_EQ(outcome.Problems(), "");
  EXPECT_EQ(outcome.client.streamsOpened, transfers.size());
  EXPECT_EQ(outcome.server.streamsOpened, transfers.size());
  // Every stream ended by its two directions, with everything it sent acknowledged.
  EXPECT_EQ(outcome.client.streamsClosed + outcome.server.streamsClosed, 0u);
  EXPECT_EQ(outcome.client.drainTimeouts + outcome.server.drainTimeouts, 0u);
  // Nothing refused but what arrived after its stream had ended: on a slow machine a tail probe
  // can cross the acknowledgement it waited for, and its own acknowledgement then comes late.
  EXPECT_EQ(outcome.client.datagramsDropped + outcome.server.datagramsDropped, 0u);
}

// 16-bit sequence numbers wrap inside one stream: the smallest datagram the options allow and
// incompressible data make one download of 17 MB take more than 65,536 packets.
TEST_F(E2eDeliveryTest, StreamOfMoreThan65536PacketsWrapsItsSequenceNumbers) {
  E2eHarnessOptions options = FastLink();
  options.client.outUdpPacketMaxSize = options.server.outUdpPacketMaxSize = 8 + 2 + 255;
  TcpTraffic traffic(TcpTraffic::Http);
  const E2eOutcome outcome = RunE2e(options, traffic, {{17u << 20, Content::Random, 11}});
  EXPECT_EQ(outcome.Problems(), "");
  EXPECT_GT(outcome.server.packetsSent, 65536u);
}

// The client's configuration as it ships: HTTP/SOCKS observers on both sides of every stream
// (their message ends push the data out), requests and responses framed by Content-Length.
TEST_F(E2eDeliveryTest, HttpExchangesWithTheObserversOn) {
  E2eHarnessOptions options;
  options.client.httpObservers = true;
  options.server.httpObservers = true;
  TcpTraffic traffic(TcpTraffic::Http);
  std::vector<Transfer> transfers;
  for (uint64_t i = 0; i < 6; ++i) transfers.push_back({(i + 1) * 15000, i % 2 ? Content::Random : Content::Html, i});
  transfers.push_back({0, Content::Html, 9});
  const E2eOutcome outcome = RunE2e(options, traffic, transfers);
  EXPECT_EQ(outcome.Problems(), "");
}

// A stop while streams are in full flight (blocks parked in the multiplexer, kept by the loss
// handlers, queued in the sockets) leaves no block out and no object alive.
TEST_F(E2eDeliveryTest, StopInFullFlightLeavesNothingBehind) {
  TcpTraffic traffic(TcpTraffic::Echo);
  E2eHarness harness(FastLink(), traffic.OriginEndpoint());
  std::vector<Transfer> transfers;
  for (uint64_t i = 0; i < 8; ++i) transfers.push_back({64u << 20, Content::Random, i});
  const TrafficReport report = traffic.RunFor(harness.Entry(), transfers, 400, 30000);
  EXPECT_TRUE(report.ok) << report.message;
  EXPECT_GT(report.received, 0u);
  EXPECT_EQ(harness.FatalErrors(), "");
  harness.Stop();
  EXPECT_EQ(harness.PoolLeaks(), "");
}

// Clients that go away mid-download: the failed writes end their streams at once on this end,
// the peer is told and lets go of its side, and streams, descriptors and blocks are back where
// they were before the downloads within a moment (well within a second on an idle machine).
TEST_F(E2eDeliveryTest, ClientsThatAbortMidDownloadLeaveNothingBehind) {
  TcpTraffic traffic(TcpTraffic::Http);
  E2eHarness harness(FastLink(), traffic.OriginEndpoint());
  // One download first: whatever the harness opens at its first datagrams is open at the baseline.
  const TrafficReport warmUp = traffic.Run(harness.Entry(), {{1000, Content::Html, 1}}, 10000, 30000);
  ASSERT_TRUE(warmUp.ok) << warmUp.message;
  ASSERT_TRUE(harness.WaitStreamsFinished(10000));
  // A datagram still being handled holds a block for a moment after its stream has finished; a
  // baseline taken then would call the blocks freed later a change.
  WaitUntil([&] { return harness.PoolLeaks().empty(); }, kSettleMs);
  ASSERT_EQ(harness.PoolLeaks(), "") << "the warm-up download left blocks out";
  // The free blocks and open descriptors of both ends, taken now and when the clients are gone.
  auto baseline = [&harness] {
    std::vector<uint64_t> counts;
    for (E2eEnd* end : {&harness.Client(), &harness.Server()}) {
      counts.push_back(end->OpenStreams());
      counts.push_back(end->OutputPoolFree());
      counts.push_back(end->InputPoolFree());
    }
    return counts;
  };
  const std::vector<uint64_t> before = baseline();
  // The process may close descriptors of its own meanwhile (the origin's idle connections): at
  // most as many as before, never more.
  const uint64_t descriptorsBefore = OpenDescriptors();

  std::vector<Transfer> transfers;
  for (uint64_t i = 0; i < 16; ++i) transfers.push_back({64u << 20, Content::Random, i});
  const TrafficReport report = traffic.RunFor(harness.Entry(), transfers, 400, 30000);
  ASSERT_TRUE(report.ok) << report.message;
  ASSERT_GT(report.received, 0u);

  // Late datagrams of the aborted streams still arrive and hold input blocks for a moment: a
  // leak is what never comes back, so one moment with everything back is what counts.
  std::vector<uint64_t> after;
  uint64_t descriptorsAfter = 0;
  WaitUntil(
      [&] {
        after = baseline();
        descriptorsAfter = OpenDescriptors();
        return after == before && descriptorsAfter <= descriptorsBefore;
      },
      kSettleMs);
  EXPECT_EQ(after, before) << "streams and free blocks of both ends; " << harness.Describe();
  EXPECT_LE(descriptorsAfter, descriptorsBefore);
  const E2eEnd::Counters client = harness.Client().GetCounters();
  const E2eEnd::Counters server = harness.Server().GetCounters();
  EXPECT_EQ(client.streamsClosed, transfers.size()) << "every stream ended early";
  EXPECT_EQ(server.streamsClosed, transfers.size()) << "the peer let go of every stream";
  EXPECT_EQ(harness.FatalErrors(), "");
}

}  // namespace
