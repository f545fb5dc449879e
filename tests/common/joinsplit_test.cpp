#include "common/data_header.h"
#include "common/data_joinsplit.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

const auto kReset = make_error_code(boost::asio::error::connection_reset);

// A datagram: marker, type, checksum and key bytes from `headerSeed`, the stream id, the body.
std::string Msg(uint8_t type, uint32_t streamId, const std::string& body, uint8_t headerSeed = 0) {
  std::string m = {char(0x71), char(type), char(headerSeed), char(headerSeed + 1),
                   char(headerSeed + 2), char(headerSeed + 3), char(headerSeed + 4), char(headerSeed + 5)};
  for (int shift = 24; shift >= 0; shift -= 8) m += char(uint8_t(streamId >> shift));
  return m + body;
}
std::string RecvAck(uint32_t streamId, uint16_t seq, uint8_t headerSeed = 0) {
  return Msg(kTypeRecvAck, streamId, {char(seq >> 8), char(seq & 0xFF)}, headerSeed);
}
std::string Item(uint8_t type, const std::string& body) { return std::string{char(type), char(body.size())} + body; }
std::string Combined(const std::string& header8, const std::string& items) {
  std::string h = header8.substr(0, 8);
  h[1] = char(kTypeCombined);
  return h + items;
}

// producer -> joiner -> consumer, on a frozen clock.
struct JoinRig {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer;
  RefCountPtr<Joiner> joiner;

  explicit JoinRig(bool enabled = true, uint32_t blockSize = 1400, uint32_t blockCount = 64,
                   uint32_t maxPacketLength = 0) {
    consumer = FakeConsumer::Create(branch, blockSize, blockCount, maxPacketLength);
    joiner = Joiner::Create("PackJoiner", branch, enabled, 300);
    producer->SetConsumer(joiner);
    joiner->SetConsumer(consumer);
  }
  ~JoinRig() {
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
  void Send(const std::string& bytes) {
    producer->Send(FakeProducer::MakeBlock(*consumer->pool(), bytes, DataContext::DGram));
    io.Poll();
  }
  std::vector<std::string> Out() const {
    std::vector<std::string> out;
    for (const auto& r : consumer->received()) out.push_back(r.bytes);
    return out;
  }
};

}  // namespace

TEST(Joiner, LoneServiceMessageLeavesUnwrappedAtFirstTickAfterJoinTime) {
  // A bare 8-byte message (empty item) takes the same road without tripping an assertion.
  for (const std::string& message : {RecvAck(7, 0x1234, 0x10), Msg(kTypeBreakResponse, 0, "").substr(0, 8)}) {
    SCOPED_TRACE(message.size());
    JoinRig r;
    r.Send(message);
    ASSERT_EQ(r.producer->completions().size(), 1u) << "a packed message completes at once";
    r.io.Advance(299);
    EXPECT_TRUE(r.consumer->received().empty());
    r.io.Advance(1);
    EXPECT_EQ(r.Out(), std::vector<std::string>{message});
    EXPECT_EQ(r.consumer->received()[0].block.tag(), MakeTag("JOIN"));
  }
}

TEST(Joiner, PacksServiceMessagesAndPassesEverythingElse) {
  JoinRig r;
  const std::string ack1 = RecvAck(1, 5, 0x20), ack2 = RecvAck(2, 9, 0x40);
  const std::string data = Msg(0xF3, 1, "payload");
  const std::string longLoss = Msg(kTypeLossRequest, 3, std::string(252, 'L'));  // 256 bytes after the header
  const std::string maxLoss = Msg(kTypeLossRequest, 4, std::string(251, 'M'));   // 255: still packed
  const std::string shortOne = "\x71\xF8\x00";                                    // shorter than a header

  r.Send(ack1);
  r.Send(data);
  EXPECT_EQ(r.Out(), std::vector<std::string>{data}) << "stream data passes at once while a combined one fills";
  r.Send(ack2);
  r.Send(longLoss);
  r.Send(shortOne);
  r.Send(maxLoss);
  r.io.Advance(300);
  const std::string combined = Combined(ack1, Item(0xF8, ack1.substr(8)) + Item(0xF8, ack2.substr(8)) +
                                                  Item(kTypeLossRequest, maxLoss.substr(8)));
  EXPECT_EQ(r.Out(), (std::vector<std::string>{data, longLoss, shortOne, combined}));
  // Two acknowledgements alone make the 24-byte datagram of the protocol description.
  EXPECT_EQ(Combined(ack1, Item(0xF8, ack1.substr(8)) + Item(0xF8, ack2.substr(8))).size(), 24u);
  EXPECT_EQ(r.producer->completions().size(), 6u);
}

TEST(Joiner, InputCompletionWaitsForTheConsumerAndCarriesItsResult) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    JoinRig r(enabled);
    r.consumer->SetAutoComplete(false);
    r.Send(RecvAck(1, 1));
    if (!enabled) {
      EXPECT_TRUE(r.producer->completions().empty()) << "disabled: even a service message waits for the send";
      EXPECT_EQ(r.Out(), std::vector<std::string>{RecvAck(1, 1)});
      r.consumer->CompleteNext(kReset);
      r.io.Poll();
      ASSERT_EQ(r.producer->completions().size(), 1u);
      EXPECT_EQ(r.producer->completions()[0].result, kReset);
      continue;
    }
    r.Send(Msg(0xF0, 1, "data"));
    ASSERT_EQ(r.producer->completions().size(), 1u);
    r.consumer->CompleteNext(kReset);
    r.io.Poll();
    ASSERT_EQ(r.producer->completions().size(), 2u);
    EXPECT_EQ(r.producer->completions()[1].result, kReset) << "the consumer's error reaches the producer";
  }
}

TEST(Joiner, FullCombinedDatagramLeavesWithTheNextMessage) {
  // Datagrams of 300 bytes: two 130-byte items (8 + 2 x 132 = 272) fill a datagram; the third
  // does not fit, sends the first two, and its completion waits for that send. The consumer's
  // largest datagram counts, not the size of its blocks.
  for (uint32_t blockSize : {300u, 1400u}) {
    SCOPED_TRACE(blockSize);
    JoinRig r(true, blockSize, 64, 300);
    r.consumer->SetAutoComplete(false);
    std::vector<std::string> loss;
    for (int i = 0; i < 3; ++i) loss.push_back(Msg(kTypeLossRequest, i, std::string(126, char('a' + i))));
    r.Send(loss[0]);
    r.Send(loss[1]);
    EXPECT_EQ(r.producer->completions().size(), 2u);
    r.Send(loss[2]);
    const std::string firstTwo = Combined(loss[0], Item(0xF9, loss[0].substr(8)) + Item(0xF9, loss[1].substr(8)));
    EXPECT_EQ(r.Out(), std::vector<std::string>{firstTwo});
    EXPECT_EQ(r.producer->completions().size(), 2u);
    r.consumer->CompleteNext();
    r.io.Poll();
    EXPECT_EQ(r.producer->completions().size(), 3u);
    r.io.Advance(300);
    ASSERT_EQ(r.consumer->received().size(), 2u);
    EXPECT_EQ(r.consumer->received()[1].bytes, loss[2]);
  }
}

TEST(Joiner, OverdueCombinedDatagramGoesAheadOfABusyUplink) {
  // The consumer holds every datagram 50 ms (a limited uplink) and the producer always has data,
  // so at every 25 ms tick a datagram is with the consumer. The acknowledgement must still leave
  // once it is overdue, with the next data datagram that arrives.
  JoinRig r;
  r.consumer->SetAutoComplete(false);
  const std::string ack = RecvAck(9, 42);
  r.Send(ack);
  r.Send(Msg(0xF1, 1, "d0"));
  size_t sentData = 1;
  int ackAtMs = -1;
  for (int ms = 1; ms <= 1000 && ackAtMs < 0; ++ms) {
    r.io.Advance(1);
    if (ms % 50 == 0) {
      r.consumer->CompleteNext();
      r.io.Poll();
      ASSERT_EQ(r.producer->completions().size(), 1 + sentData);
      r.Send(Msg(0xF1, 1, "d" + std::to_string(sentData++)));
    }
    for (const auto& rec : r.consumer->received())
      if (rec.bytes == ack) ackAtMs = ms;
  }
  ASSERT_GE(ackAtMs, 0) << "acknowledgement starved";
  EXPECT_GE(ackAtMs, 300);
  EXPECT_LE(ackAtMs, 300 + 50);
  // It went ahead of the data datagram whose arrival sent it, which followed it.
  const auto out = r.Out();
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.back(), ack);
  r.consumer->CompleteNext();
  r.io.Poll();
  EXPECT_EQ(r.Out().back(), Msg(0xF1, 1, "d" + std::to_string(sentData - 1)));
}

TEST(Joiner, MessageThatFindsNoBlockForTheNextCombinedDatagramStillGoes) {
  // Two 130-byte items fill a 300-byte datagram; the third message sends them, and at that moment
  // every block of the pool is held elsewhere, so no new combined datagram can be started. The
  // third message must follow on its own, and its completion must wait for both sends.
  JoinRig r(true, 300, 8, 300);
  std::vector<std::string> loss;
  for (int i = 0; i < 3; ++i) loss.push_back(Msg(kTypeLossRequest, i, std::string(126, char('a' + i))));
  r.Send(loss[0]);
  r.Send(loss[1]);
  auto third = FakeProducer::MakeBlock(*r.consumer->pool(), loss[2], DataContext::DGram);
  std::vector<memblockref_t<DataContext>> held;
  while (auto block = r.consumer->pool()->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
  r.consumer->SetAutoComplete(false);
  r.producer->Send(std::move(third));
  r.io.Poll();
  held.clear();
  ASSERT_EQ(r.producer->completions().size(), 2u);
  r.consumer->CompleteNext(kReset);
  r.io.Poll();
  EXPECT_EQ(r.producer->completions().size(), 2u) << "the input waits for the message that follows";
  r.consumer->CompleteNext();
  r.io.Poll();
  r.io.Advance(300);
  const std::string firstTwo = Combined(loss[0], Item(0xF9, loss[0].substr(8)) + Item(0xF9, loss[1].substr(8)));
  EXPECT_EQ(r.Out(), (std::vector<std::string>{firstTwo, loss[2]}));
  ASSERT_EQ(r.producer->completions().size(), 3u);
  EXPECT_EQ(r.producer->completions()[2].result, kReset) << "the first send's error is the one reported";
}

TEST(Joiner, ShutdownDropsHeldDatagramsAndCompletions) {
  JoinRig r(true, 1400, 8);
  r.consumer->SetAutoComplete(false);
  r.Send(RecvAck(1, 1));
  r.io.Advance(300);           // the ack is with the consumer, sent by the timer
  r.Send(RecvAck(2, 2));       // a new combined datagram
  r.Send(Msg(0xF0, 1, "x"));   // queued behind the timer's send
  EXPECT_EQ(r.producer->completions().size(), 2u);
  DataPoolRef pool = r.consumer->pool();
  r.branch->Shutdown();
  r.io.Poll();
  EXPECT_EQ(r.producer->completions().size(), 2u) << "the queued datagram's completion is dropped";
  r.joiner.reset();
  r.consumer.reset();
  r.producer.reset();
  r.io.Advance(100);
  EXPECT_EQ(pool->GetFreeCount(), pool->GetCount());
}

// ---------------------------------------------------------------------------------------------

namespace {

// Passes blocks through and keeps a copy of each (the combined datagrams between the stages).
class Tap : public DataFilterImpl {
 public:
  static RefCountPtr<Tap> Create(const RefCountPtr<DataBranch>& branch) { return AdoptNode(new Tap(branch.get())); }
  std::vector<std::string> seen;

 protected:
  void BeginInput(memblockref_t<DataContext>& input) override {
    seen.emplace_back(reinterpret_cast<const char*>(input.get_data()), input.get_payload_length());
  }

 private:
  explicit Tap(DataBranch* branch) : RefCountBase("Tap", Child, branch), DataBranch::Node(branch), DataFilterImpl(branch) {}
};

// producer -> splitter -> consumer
struct SplitRig {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<FakeConsumer> consumer;
  RefCountPtr<Splitter> splitter = Splitter::Create("PackSplitter", branch);

  explicit SplitRig(uint32_t blockSize = 1600) {
    consumer = FakeConsumer::Create(branch, blockSize, 64);
    producer->SetConsumer(splitter);
    splitter->SetConsumer(consumer);
  }
  ~SplitRig() {
    if (!branch->IsShutdown()) branch->Shutdown();
    io.Poll();
  }
  std::vector<std::string> Split(const std::string& bytes, uint32_t inputPoolSize = 1600) {
    DataPoolRef inputPool;
    inputPool->Init(inputPoolSize, 2);
    auto block = FakeProducer::MakeBlock(*inputPool, bytes, DataContext::DGram);
    block.context().srcPort = 4711;
    producer->Send(block);
    io.Poll();
    std::vector<std::string> out;
    for (const auto& rec : consumer->received()) {
      EXPECT_EQ(rec.block.context().srcPort, 4711);
      out.push_back(rec.bytes);
    }
    return out;
  }
};

}  // namespace

TEST(Splitter, CutsCombinedDatagramsAndStopsAtTheFirstMalformedItem) {
  const std::string h = Combined(Msg(0, 0, "", 0x30), "");  // marker, 0xFF, checksum and key bytes
  const std::string ackA = Msg(0xF8, 1, "\x00\x05", 0x30), ackB = Msg(0xFC, 2, "\x01\x02", 0x30);
  const std::string itemA = Item(0xF8, ackA.substr(8)), itemB = Item(0xFC, ackB.substr(8));
  const std::string maxBody(255, 'z');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"two 6-byte items", h + itemA + itemB, {ackA, ackB}},
      {"second item cut short", h + itemA + itemB.substr(0, 5), {ackA}},
      {"second item's length byte missing", h + itemA + itemB.substr(0, 1), {ackA}},
      {"item length beyond the end", h + std::string{char(0xF9), char(200)} + "abc", {}},
      {"no items", h, {}},
      {"empty item", h + Item(0xFA, "") + itemA, {h.substr(0, 1) + "\xFA" + h.substr(2, 6), ackA}},
      {"255-byte item", h + Item(0xF9, maxBody), {h.substr(0, 1) + "\xF9" + h.substr(2, 6) + maxBody}},
      {"other type passes", ackA, {ackA}},
      {"stream data passes", Msg(0xF2, 3, "data"), {Msg(0xF2, 3, "data")}},
      {"short 0xFF passes", h.substr(0, 7), {h.substr(0, 7)}},
      {"empty datagram passes", "", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplitRig r;
    EXPECT_EQ(r.Split(c.input), c.expected);
    ASSERT_EQ(r.producer->completions().size(), 1u);
    EXPECT_FALSE(r.producer->completions()[0].result);
    for (const auto& rec : r.consumer->received()) {
      if (c.input.size() >= 8 && uint8_t(c.input[1]) == 0xFF) {
        EXPECT_EQ(rec.block.tag(), MakeTag("SPLT"));
      }
    }
  }
}

TEST(Splitter, OneItemAtATimeWithTheConsumersResult) {
  SplitRig r;
  r.consumer->SetAutoComplete(false);
  const std::string h = Combined(Msg(0, 0, ""), "");
  r.Split(h + Item(0xF8, "123456") + Item(0xF8, "abcdef"));
  EXPECT_EQ(r.consumer->received().size(), 1u);
  r.consumer->CompleteNext(kReset);
  r.io.Poll();
  EXPECT_EQ(r.consumer->received().size(), 2u);
  EXPECT_TRUE(r.producer->completions().empty());
  r.consumer->CompleteNext();
  r.io.Poll();
  ASSERT_EQ(r.producer->completions().size(), 1u);
  EXPECT_EQ(r.producer->completions()[0].result, kReset);
}

TEST(Splitter, EmptyPoolHoldsTheSplitUntilBlocksComeBack) {
  // Every block of the consumer's pool is held while a combined datagram of three items arrives:
  // nothing may be lost or completed; once the blocks come back every item goes, in order.
  SplitRig r;
  const std::string h = Combined(Msg(0, 0, "", 0x30), "");
  const std::string ack = Msg(0xF8, 1, "\x00\x05", 0x30), wait = Msg(0xFA, 1, "\x00\x06", 0x30),
                    brk = Msg(0xFC, 1, "", 0x30);
  std::vector<memblockref_t<DataContext>> held;
  while (auto block = r.consumer->pool()->TryAlloc(MakeTag("HOLD"))) held.push_back(block);
  const std::string input = h + Item(0xF8, ack.substr(8)) + Item(0xFA, wait.substr(8)) + Item(0xFC, brk.substr(8));
  EXPECT_TRUE(r.Split(input).empty());
  r.io.Advance(50);
  EXPECT_TRUE(r.consumer->received().empty());
  EXPECT_TRUE(r.producer->completions().empty()) << "the datagram is not reported as delivered";
  held.pop_back();  // one block: one item, then the split waits again
  r.io.Advance(50);
  EXPECT_EQ(r.consumer->received().size(), 1u);
  EXPECT_TRUE(r.producer->completions().empty());
  held.clear();
  r.io.Advance(50);
  std::vector<std::string> out;
  for (const auto& rec : r.consumer->received()) out.push_back(rec.bytes);
  EXPECT_EQ(out, (std::vector<std::string>{ack, wait, brk}));
  ASSERT_EQ(r.producer->completions().size(), 1u);
  EXPECT_FALSE(r.producer->completions()[0].result);
}

TEST(Splitter, ItemLargerThanTheConsumersBlocksEndsTheSplit) {
  SplitRig r(100);
  const std::string h = Combined(Msg(0, 0, ""), "");
  const auto out = r.Split(h + Item(0xF8, "123456") + Item(0xF9, std::string(93, 'x')) + Item(0xF8, "abcdef"));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(r.producer->completions().size(), 1u);
}

TEST(JoinSplit, RoundTripKeepsEveryMessageAndTheOrderOfEachKind) {
  // A random mix of stream data, service messages of every packable size and over-long loss
  // requests, posted at random times, goes joiner -> splitter. Small output blocks (400 bytes)
  // make combined datagrams fill up as well as leave on the timer.
  IoDriver io;
  auto branch = io.MakeBranch();
  auto producer = FakeProducer::Create(branch);
  auto joiner = Joiner::Create("PackJoiner", branch, true, 300);
  auto tap = Tap::Create(branch);
  auto splitter = Splitter::Create("PackSplitter", branch);
  auto consumer = FakeConsumer::Create(branch, 400, 4096);
  producer->SetConsumer(joiner);
  joiner->SetConsumer(tap);
  tap->SetConsumer(splitter);
  splitter->SetConsumer(consumer);

  std::mt19937 rng(20240611);
  std::vector<std::string> packable, passing;
  size_t sent = 0;
  for (int i = 0; i < 1500; ++i) {
    const uint32_t stream = rng() % 5;
    const int kind = rng() % 10;
    std::string m;
    const std::string tag = std::to_string(i) + ":";
    if (kind < 3) {
      m = Msg(uint8_t(0xF0 + rng() % 8), stream, tag + std::string(rng() % 370, 'd'), uint8_t(i));
    } else if (kind == 3) {
      m = Msg(kTypeLossRequest, stream, tag + std::string(252 + rng() % 100, 'L'), uint8_t(i));  // > 255
    } else {
      const uint8_t type = uint8_t(0xF8 + rng() % 5);
      m = Msg(type, stream, tag + std::string(rng() % (252 - tag.size()), 's'), uint8_t(i));
    }
    (m.size() - 8 <= 255 && uint8_t(m[1]) >= 0xF8 ? packable : passing).push_back(m);
    producer->Send(FakeProducer::MakeBlock(*consumer->pool(), m, DataContext::DGram));
    ++sent;
    // The next message waits for the completion of this one, sometimes longer.
    for (int guard = 0; producer->completions().size() < sent; ++guard) {
      ASSERT_LT(guard, 2000);
      io.Advance(1);
    }
    if (rng() % 4 == 0) io.Advance(rng() % 400, 5);
  }
  io.Advance(400, 5);

  std::vector<std::string> gotPackable, gotPassing;
  for (const auto& rec : consumer->received()) {
    const std::string& b = rec.bytes;
    if (b.size() - 8 <= 255 && uint8_t(b[1]) >= 0xF8)
      gotPackable.push_back(b.substr(1, 1) + b.substr(8));  // type and body; the rest came from the combined header
    else
      gotPassing.push_back(b);
  }
  std::vector<std::string> wantPackable;
  for (const auto& m : packable) wantPackable.push_back(m.substr(1, 1) + m.substr(8));
  EXPECT_EQ(gotPassing, passing);
  EXPECT_EQ(gotPackable, wantPackable);

  size_t combined = 0, full = 0, single = 0;
  for (const auto& d : tap->seen) {
    if (uint8_t(d[1]) == 0xFF) {
      ++combined;
      if (d.size() > 400 - 100) ++full;
    } else if (d.size() - 8 <= 255 && uint8_t(d[1]) >= 0xF8) {
      ++single;
    }
  }
  EXPECT_GT(combined, 20u);
  EXPECT_GT(full, 5u);
  EXPECT_GT(single, 5u) << "lone messages leave unwrapped";
  branch->Shutdown();
  io.Poll();
}
