#include "quorvel/stream_break_queue.h"

#include "common/data_muxdemux.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The queue behind a data input of a real multiplexer, whose consumer takes one datagram at a
// time when the test says so.
struct QueueFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<Multiplexer> mux = Multiplexer::Create("StreamsMux", branch);
  RefCountPtr<FakeConsumer> wire = FakeConsumer::Create(branch, 64, 1100);
  RefCountPtr<StreamBreakQueue> queue = StreamBreakQueue::Create("StreamBreaks", branch);

  QueueFixture() {
    mux->SetConsumer(wire);
    wire->SetAutoComplete(false);
    queue->SetConsumer(mux->CreateDataInput());
  }
  ~QueueFixture() {
    branch->Shutdown();
    io.Poll();
  }
  // The stream ids of the BreakRequests on the wire, oldest first.
  std::vector<uint32_t> Sent() const {
    std::vector<uint32_t> ids;
    for (const auto& r : wire->received()) {
      const std::string& b = r.bytes;
      EXPECT_EQ(b.size(), 12u);
      EXPECT_EQ(uint8_t(b.at(1)), 0xFA);
      ids.push_back(uint32_t(uint8_t(b[8])) << 24 | uint32_t(uint8_t(b[9])) << 16 | uint32_t(uint8_t(b[10])) << 8 |
                    uint8_t(b[11]));
    }
    return ids;
  }
};

// Ended streams are told of in order, one datagram at a time and only while data may go; one the
// multiplexer lets go of unsent (a login refused for good) goes again later, and nothing is lost
// however many end at once.
TEST(StreamBreakQueue, EveryEndedStreamIsToldOfInOrderOnceDataMayGo) {
  QueueFixture f;
  for (uint32_t id = 1; id <= 3; ++id) f.queue->Add(id);
  f.io.Poll();
  EXPECT_TRUE(f.Sent().empty());  // logged off: data waits
  f.mux->ResetDataInputs();
  f.io.Poll();
  f.mux->SetDataEnabled(true);
  f.io.Poll();
  ASSERT_EQ(f.Sent(), std::vector<uint32_t>{1});
  for (uint32_t id = 4; id < 1004; ++id) f.queue->Add(id);
  while (f.wire->CompleteNext()) f.io.Poll();
  const std::vector<uint32_t> sent = f.Sent();
  ASSERT_EQ(sent.size(), 1003u);
  for (uint32_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], i + 1);
  EXPECT_EQ(f.queue->Waiting(), 0u);
}

// A request lost on the wire goes again until the server's BreakResponse, and not for ever.
TEST(StreamBreakQueue, ARequestGoesAgainUntilTheServerAnswersItOrItsBoundPasses) {
  QueueFixture f;
  f.mux->SetDataEnabled(true);
  auto run = [&f](uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 100) {
      f.io.Advance(100, 10);
      while (f.wire->CompleteNext()) f.io.Poll();
    }
  };
  f.queue->Add(1);
  f.queue->Add(2);
  run(100);
  ASSERT_EQ(f.Sent(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(f.queue->Unanswered(), 2u);
  f.queue->Answered(2);
  run(StreamBreakQueue::kRepeatMs);
  EXPECT_EQ(f.Sent(), (std::vector<uint32_t>{1, 2, 1})) << "the unanswered one, once a repeat time has passed";
  run(StreamBreakQueue::kGiveUpMs);
  const std::vector<uint32_t> sent = f.Sent();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), 2u), 1);
  const auto repeats = std::count(sent.begin(), sent.end(), 1u);
  EXPECT_GE(repeats, int(StreamBreakQueue::kGiveUpMs / StreamBreakQueue::kRepeatMs) - 1);
  EXPECT_LE(repeats, int(StreamBreakQueue::kGiveUpMs / StreamBreakQueue::kRepeatMs) + 1);
  EXPECT_EQ(f.queue->Unanswered(), 0u) << "given up: the server's idle rule has ended it by now";
  run(2 * StreamBreakQueue::kRepeatMs);
  EXPECT_EQ(f.Sent().size(), sent.size());
}

}  // namespace
