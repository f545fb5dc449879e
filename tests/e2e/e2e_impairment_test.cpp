// End to end through an impaired link: every profile of the relay (loss, burst loss,
// duplication, reordering, corruption, targeted drops of acknowledgements, loss requests and last
// packets) still delivers every stream byte for byte with its end only after its last byte,
// within the stall detector's bound, and leaves no block or object behind.

#include "common/data_header.h"
#include "tests/support/e2e_harness.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/tcp_traffic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kStreams = 4;

// A rule that drops the first `count` datagrams of the types typeFrom..typeTo.
DropRule Drop(uint8_t typeFrom, uint8_t typeTo, uint64_t count) {
  DropRule rule;
  rule.typeFrom = typeFrom;
  rule.typeTo = typeTo;
  rule.count = count;
  return rule;
}

struct ImpairmentCase {
  const char* name;
  std::function<void(ImpairmentProfile&)> impair;  // applied to both directions
  uint64_t bytes = 300000;                          // per stream
  std::function<void(const E2eOutcome&)> check;     // evidence that the impairment happened
};

uint64_t Total(const E2eOutcome& o, uint64_t RelayCounters::*field) { return o.aToB.*field + o.bToA.*field; }

const std::vector<ImpairmentCase>& Cases() {
  static const std::vector<ImpairmentCase> cases = {
      {"Loss5Percent", [](ImpairmentProfile& p) { p.loss = 0.05; }, 300000,
       [](const E2eOutcome& o) {
         EXPECT_GT(Total(o, &RelayCounters::droppedLoss), 0u);
         EXPECT_GT(o.client.lossResends + o.server.lossResends, 0u);
       }},
      {"Loss20Percent", [](ImpairmentProfile& p) { p.loss = 0.20; }, 60000,
       [](const E2eOutcome& o) { EXPECT_GT(Total(o, &RelayCounters::droppedLoss), 0u); }},
      {"BurstLoss",
       [](ImpairmentProfile& p) {
         p.enterBad = 0.01;  // mean loss 1 / 26, in bursts of 4 on average
         p.leaveBad = 0.25;
       },
       300000, [](const E2eOutcome& o) { EXPECT_GT(Total(o, &RelayCounters::droppedBurst), 0u); }},
      {"Duplication10Percent", [](ImpairmentProfile& p) { p.duplicate = 0.10; }, 300000,
       [](const E2eOutcome& o) {
         EXPECT_GT(Total(o, &RelayCounters::duplicated), 0u);
         EXPECT_GT(o.client.duplicatesReceived + o.server.duplicatesReceived, 0u);
       }},
      {"Reordering10Percent",
       [](ImpairmentProfile& p) {
         p.reorder = 0.10;
         p.reorderDelay = 15ms;
       },
       300000, [](const E2eOutcome& o) { EXPECT_GT(Total(o, &RelayCounters::heldBack), 0u); }},
      {"CorruptionBitFlips",
       [](ImpairmentProfile& p) {
         p.corrupt = 0.05;
         p.corruptMode = CorruptMode::FlipBit;
       },
       300000, [](const E2eOutcome& o) { EXPECT_GT(Total(o, &RelayCounters::corrupted), 0u); }},
      {"CorruptionByteChanges",
       [](ImpairmentProfile& p) {
         p.corrupt = 0.05;
         p.corruptMode = CorruptMode::FlipByte;
       },
       300000, [](const E2eOutcome& o) { EXPECT_GT(Total(o, &RelayCounters::corrupted), 0u); }},
      {"AcknowledgementsDropped", [](ImpairmentProfile& p) { p.drops.push_back(Drop(kTypeRecvAck, kTypeRecvAck, 10)); },
       300000, [](const E2eOutcome& o) { EXPECT_EQ(Total(o, &RelayCounters::droppedTargeted), 20u); }},
      {"LossRequestsDropped",
       [](ImpairmentProfile& p) {
         p.loss = 0.03;
         p.drops.push_back(Drop(kTypeLossRequest, kTypeLossRequest, 10));
       },
       300000,
       [](const E2eOutcome& o) {
         // How many loss requests a direction sends depends on the timing; up to ten each are lost.
         EXPECT_GT(Total(o, &RelayCounters::droppedTargeted), 0u);
         EXPECT_LE(Total(o, &RelayCounters::droppedTargeted), 20u);
       }},
      {"LastPacketsDropped",
       [](ImpairmentProfile& p) {
         // The first copies of the streams' last packets, confirmed or not yet. A last packet
         // that first went out unconfirmed comes again confirmed and may be dropped once more.
         p.drops.push_back(Drop(0xF2, 0xF3, kStreams));
         p.drops.push_back(Drop(0xF6, 0xF7, kStreams));
       },
       300000,
       [](const E2eOutcome& o) {
         EXPECT_GE(Total(o, &RelayCounters::droppedTargeted), 2u * kStreams);
         EXPECT_LE(Total(o, &RelayCounters::droppedTargeted), 4u * kStreams);
       }},
      {"MixedUnderARateCap",
       [](ImpairmentProfile& p) {
         p.loss = 0.02;
         p.duplicate = 0.02;
         p.reorder = 0.05;
         p.corrupt = 0.02;
         p.rateBitsPerSecond = 20000000;
       },
       300000, [](const E2eOutcome& o) { EXPECT_GT(Total(o, &RelayCounters::corrupted), 0u); }},
  };
  return cases;
}

using E2eImpairmentTest = E2eTestT<::testing::TestWithParam<size_t>>;

TEST_P(E2eImpairmentTest, DeliversEveryStreamByteExactWithinTheBound) {
  const ImpairmentCase& c = Cases()[GetParam()];
  E2eHarnessOptions options;
  options.client = options.server = PipelineSettings::TunedForFastLink();
  // The ends pace themselves below the link's rate, as a user sets the limit for a known line.
  if (c.name == std::string("MixedUnderARateCap")) options.client.outputBitrateLimit = options.server.outputBitrateLimit = 16000000;
  options.seed = 1000 + GetParam();
  c.impair(options.aToB);
  c.impair(options.bToA);

  std::vector<Transfer> transfers;
  for (uint32_t i = 0; i < kStreams; ++i) transfers.push_back({c.bytes + i * 777, i % 2 ? Content::Random : Content::Html, i});
  TcpTraffic traffic(TcpTraffic::Echo);
  // The bound: no byte moved for 10 s fails the run, as does a minute in all.
  const E2eOutcome outcome = RunE2e(options, traffic, transfers, 10000, 60000);
  EXPECT_EQ(outcome.Problems(), "");
  c.check(outcome);
}

INSTANTIATE_TEST_SUITE_P(Profiles, E2eImpairmentTest, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return Cases()[info.param].name; });

}  // namespace
