// Two pipelines back to back over UDP on loopback: TCP streams carried end to end, checked byte
// for byte in both directions, on a clean link.

#include "tests/support/e2e_harness.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/tcp_traffic.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using E2eDeliveryTest = E2eTestT<>;

// The payload of one packet at the default datagram size: the datagram less the stream data header.
constexpr uint64_t kPacket = 1400 - 14;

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

}  // namespace
