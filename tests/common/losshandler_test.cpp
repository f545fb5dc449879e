#include "common/data_losshandler.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/lossy_link.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kId = 0x5A5B5C5D;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The 12 bytes every message of stream kId starts with, before the downstream stamps.
Bytes Head(uint8_t type) { return {0, type, 0, 0, 0, 0, 0, 0, 0x5A, 0x5B, 0x5C, 0x5D}; }
Bytes Be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

uint8_t TypeOf(const FakeConsumer::Received& r) { return uint8_t(r.bytes.at(1)); }
uint16_t SeqOfMsg(const FakeConsumer::Received& r) {
  return uint16_t(uint8_t(r.bytes.at(12)) << 8 | uint8_t(r.bytes.at(13)));
}

// One loss handler between fake stages: `app` plays the packetizer, `wire` the multiplexer's data
// input, `svc` its service input, `net`/`netSvc` the demultiplexer and `sink` the depacketizer.
struct Fixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch("Conn");
  RefCountPtr<LossHandler> lh;
  RefCountPtr<FakeConsumer> wire = FakeConsumer::Create(branch, 64, 512);
  RefCountPtr<FakeConsumer> svc = FakeConsumer::Create(branch, 256, 256);
  RefCountPtr<FakeConsumer> sink = FakeConsumer::Create(branch, 64, 16);
  RefCountPtr<FakeProducer> app = FakeProducer::Create(branch);
  RefCountPtr<FakeProducer> net = FakeProducer::Create(branch);
  RefCountPtr<FakeProducer> netSvc = FakeProducer::Create(branch);
  RefCountPtr<FakeProducer> waiter = FakeProducer::Create(branch);
  DataPoolRef netPool;

  explicit Fixture(const LossHandlerSettings& settings = LossHandlerSettings(), uint32_t netBlocks = 4096) {
    lh = settings.Create("LossHandler", branch, kId);
    lh->In2OutFilter()->SetConsumer(wire);
    lh->ServiceFilter()->SetConsumer(svc);
    lh->Out2InFilter()->SetConsumer(sink);
    app->SetConsumer(lh->In2OutFilter());
    net->SetConsumer(lh->Out2InFilter());
    netSvc->SetConsumer(lh->ServiceFilter());
    netPool->Init(512, netBlocks);
  }
  ~Fixture() {
    branch->Shutdown();
    io.Poll();
  }

  // A packet from the local side, posted into the sending direction.
  void Send(const std::string& payload, bool start, bool end, bool broken = false) {
    memblockref_t<DataContext> block = lh->In2OutFilter()->Alloc(MakeTag("PACK"));
    ASSERT_TRUE(block);
    std::memcpy(block.get_data(), payload.data(), payload.size());
    block.set_length(uint32_t(payload.size()));
    block.context().streamId = kId;
    block.context().streamStart = start;
    block.context().streamEnd = end;
    block.context().streamBroken = broken;
    app->Send(block);
    io.Poll();
  }
  // Sends a packet every `gapMs` until the producer is held; returns how many were queued.
  size_t SendUntilHeld(size_t max, uint32_t gapMs) {
    for (size_t i = 0; i < max; ++i) {
      Send("p", i == 0, false);
      if (app->completions().size() != i + 1) return i + 1;
      io.Advance(gapMs);
    }
    return max;
  }
  // The multiplexer (in manual mode) takes the packet it holds; the next one may follow.
  bool WireDone() {
    const bool held = wire->CompleteNext();
    io.Poll();
    return held;
  }
  // A datagram from the network, as the demultiplexer hands it over.
  void FromNet(const Bytes& datagram, bool service) {
    memblockref_t<DataContext> block = netPool->TryAlloc(MakeTag("SPLT"));
    ASSERT_TRUE(block);
    std::memcpy(block.get_data(), datagram.data(), datagram.size());
    block.set_length(uint32_t(datagram.size()));
    (service ? netSvc : net)->Send(block);
    io.Poll();
  }
  void Data(uint16_t seq, const std::string& payload = "x", uint8_t type = 0xF1) {
    FromNet(Cat(Cat(Head(type), Be16(seq)), ToBytes(payload)), false);
  }
  void Ack(uint16_t seq) { FromNet(Cat(Head(0xF8), Be16(seq)), true); }
  void LossRequest(const std::vector<LossRequestRange>& ranges) {
    uint8_t groups[400];
    const uint32_t used = EncodeLossRequestGroups(ranges, groups, sizeof(groups), nullptr, nullptr);
    FromNet(Cat(Head(0xF9), Bytes(groups, groups + used)), true);
  }
  LossHandler::Statistics Stats() { return *LossHandler::StatisticsLock(lh); }
  // Every free block of the service consumer's pool: no service message finds one.
  std::vector<memblockref_t<DataContext>> TakeEveryServiceBlock() {
    std::vector<memblockref_t<DataContext>> taken;
    while (auto block = svc->pool()->TryAlloc(MakeTag("HOLD"))) taken.push_back(block);
    return taken;
  }

  size_t CountOf(uint8_t type) const {
    size_t n = 0;
    for (const auto& r : svc->received()) n += TypeOf(r) == type;
    return n;
  }
  // The sequence numbers of the service messages of one type that carry one (0xF8, 0xFC).
  std::vector<uint16_t> SeqsOf(uint8_t type) const {
    std::vector<uint16_t> seqs;
    for (const auto& r : svc->received())
      if (TypeOf(r) == type) seqs.push_back(SeqOfMsg(r));
    return seqs;
  }
  std::vector<uint16_t> Delivered() const {
    std::vector<uint16_t> seqs;
    for (const auto& r : sink->received()) seqs.push_back(r.block.context().seqNum);
    return seqs;
  }
};

std::string FreshStatistics() {
  return "In[payload 0/0 bytes/packets, service 0/0 bytes/packets, recv 0/0 ack/wait, loss 0/0/0 "
         "requests/reqpayloads/resend, break 0/0 req/resp] Out[payload 0/0 bytes/packets, service 0/0 "
         "bytes/packets, recv 0/0 ack/wait, loss 0/0/0 requests/reqpayloads/resend, break 0/0 req/resp]";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Service messages and statistics

TEST(LossServiceMessages, EachMessageHasItsExactBytesTagAndCount) {
  Fixture f;
  std::string text;
  f.Stats().Format(text);
  EXPECT_EQ(text, FreshStatistics());

  ASSERT_TRUE(f.lh->SendRecvAck(0x1234));
  ASSERT_TRUE(f.lh->SendLossRequest({{3, 3}, {7, 9}, {12, 12}, {15, 15}}));
  ASSERT_TRUE(f.lh->SendBreakRequest());
  ASSERT_TRUE(f.lh->SendBreakResponse());
  ASSERT_TRUE(f.lh->SendRecvWait(7));
  ASSERT_TRUE(f.lh->SendLossRequest({}));  // nothing to ask: nothing sent
  f.io.Poll();
  f.Send("abc", true, true);

  struct Expected {
    Bytes bytes;
    const char* tag;
  };
  const std::vector<Expected> expected = {
      {Cat(Head(0xF8), {0x12, 0x34}), "LHRA"},
      {Cat(Head(0xF9), {0x01, 0x00, 0x03, 0xFF, 0x00, 0x07, 0x00, 0x09, 0x02, 0x00, 0x0C, 0x00, 0x0F}), "LHLR"},
      {Head(0xFA), "LHBQ"},
      {Head(0xFB), "LHBP"},
      {Cat(Head(0xFC), {0x00, 0x07}), "LHRW"},
  };
  ASSERT_EQ(f.svc->received().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ToBytes(f.svc->received()[i].bytes), expected[i].bytes);
    EXPECT_EQ(TagToString(f.svc->received()[i].block.tag()), expected[i].tag);
    EXPECT_EQ(f.svc->received()[i].block.context().streamId, kId);
  }
  EXPECT_EQ(f.svc->received()[4].block.context().seqNum, 7);
  // A one-packet stream before anything came back from the peer: first, last and unconfirmed.
  ASSERT_EQ(f.wire->received().size(), 1u);
  EXPECT_EQ(ToBytes(f.wire->received()[0].bytes), Cat(Cat(Head(0xF7), {0, 0}), ToBytes("abc")));

  f.Stats().Format(text);
  EXPECT_EQ(text,
            "In[payload 0/0 bytes/packets, service 0/0 bytes/packets, recv 0/0 ack/wait, loss 0/0/0 "
            "requests/reqpayloads/resend, break 0/0 req/resp] Out[payload 17/1 bytes/packets, service 77/5 "
            "bytes/packets, recv 1/1 ack/wait, loss 1/6/0 requests/reqpayloads/resend, break 1/1 req/resp]");
}

TEST(LossServiceMessages, LossRequestGroupsSplitByKindAndSizeAndStopAtTheRoom) {
  auto singles = [](size_t n) {
    std::vector<LossRequestRange> v;
    for (size_t i = 0; i < n; ++i) v.push_back({uint16_t(2 * i), uint16_t(2 * i)});
    return v;
  };
  auto ranges = [](size_t n) {
    std::vector<LossRequestRange> v;
    for (size_t i = 0; i < n; ++i) v.push_back({uint16_t(10 * i), uint16_t(10 * i + 3)});
    return v;
  };
  struct Case {
    const char* name;
    std::vector<LossRequestRange> in;
    uint32_t room;
    uint32_t entries;
    std::vector<uint8_t> countBytes;  // of each group, in order
  };
  std::vector<LossRequestRange> mixed = {{1, 1}, {2, 2}, {4, 6}, {9, 9}, {65535, 1}};
  const std::vector<Case> cases = {
      {"200 singles", singles(200), 2000, 200, {127, 73}},
      {"130 ranges", ranges(130), 2000, 130, {0x80, 0xFE}},
      {"kind changes", mixed, 100, 5, {2, 0xFF, 1, 0xFF}},
      {"room ends inside a group", singles(10), 12, 5, {5}},
      {"room ends before a new group", mixed, 12, 3, {2, 0xFF}},
      {"no room for a count byte and entry", singles(3), 2, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.room + 8, 0xEE);
    uint32_t entries = 0, asked = 0;
    const uint32_t used = EncodeLossRequestGroups(c.in, out.data(), c.room, &entries, &asked);
    EXPECT_LE(used, c.room);
    EXPECT_EQ(out[used], 0xEE);  // nothing written past what is reported
    EXPECT_EQ(entries, c.entries);
    uint32_t expectAsked = 0;
    for (uint32_t i = 0; i < entries; ++i) expectAsked += SeqRangeCount(c.in[i].from, c.in[i].to);
    EXPECT_EQ(asked, expectAsked);

    // The count bytes, walking the groups by hand.
    std::vector<uint8_t> counts;
    for (uint32_t pos = 0; pos < used;) {
      const int8_t n = int8_t(out[pos]);
      counts.push_back(out[pos]);
      pos += 1 + (n >= 0 ? 2 * n : -4 * n);
    }
    EXPECT_EQ(counts, c.countBytes);
    // And the decoder gives back exactly the entries written.
    std::vector<LossRequestRange> decoded;
    ForEachLossRequestRange(out.data(), used, [&](uint16_t from, uint16_t to) { decoded.push_back({from, to}); });
    EXPECT_EQ(decoded, std::vector<LossRequestRange>(c.in.begin(), c.in.begin() + entries));
  }
}

TEST(LossServiceMessages, DecoderStopsSafelyOnCutGroups) {
  struct Case {
    Bytes groups;
    std::vector<LossRequestRange> ranges;
  };
  const std::vector<Case> cases = {
      {{0x03, 0x00, 0x01, 0x00}, {{1, 1}}},                    // three singles announced, one and a half there
      {{0xFE, 0x00, 0x01, 0x00, 0x05, 0x00, 0x09}, {{1, 5}}},  // two ranges announced, one whole
      {{0x00, 0x00, 0x01, 0x00, 0x02}, {{2, 2}}},              // empty groups are skipped
      {{0x80}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<LossRequestRange> decoded;
    ForEachLossRequestRange(c.groups.data(), uint32_t(c.groups.size()),
                            [&](uint16_t from, uint16_t to) { decoded.push_back({from, to}); });
    EXPECT_EQ(decoded, c.ranges);
  }
}

TEST(LossServiceMessages, ReceivedMessagesAreCountedAndOnlyRightLengthsAct) {
  struct Case {
    uint8_t type;
    uint32_t length;
    int reply;          // the service message sent in answer, or -1
    bool confirms;      // the next data packet goes without the unconfirmed bit
  };
  const std::vector<Case> cases = {
      {0xF8, 13, -1, false}, {0xF8, 14, 0xFC, true}, {0xF8, 15, -1, false},  // RecvAck (nothing kept: RecvWait)
      {0xF9, 12, -1, true},                                                 // empty LossRequest
      {0xFA, 12, 0xFB, false}, {0xFA, 13, -1, false},                       // BreakRequest
      {0xFB, 12, -1, false},   {0xFC, 14, -1, false}, {0xFC, 15, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.type) << " length " << std::dec << c.length);
    Fixture f;
    Bytes message = Head(c.type);
    message.resize(c.length, 0xFF);  // a RecvAck of 65535: nothing sent yet, nothing kept
    f.FromNet(message, true);
    ASSERT_EQ(f.netSvc->completions().size(), 1u);
    EXPECT_FALSE(f.netSvc->completions()[0].result);
    if (c.reply < 0) {
      EXPECT_TRUE(f.svc->received().empty());
    } else {
      ASSERT_EQ(f.svc->received().size(), 1u);
      EXPECT_EQ(TypeOf(f.svc->received()[0]), c.reply);
    }
    f.Send("z", true, true);
    EXPECT_EQ(TypeOf(f.wire->received().at(0)), c.confirms ? 0xF3 : 0xF7);

    const LossHandler::Statistics s = f.Stats();
    EXPECT_EQ(s.inServicePackets, 1u);
    EXPECT_EQ(s.inServiceBytes, c.length);
    EXPECT_EQ(s.inRecvAck + s.inLossRequests + s.inBreakReq + s.inBreakResp + s.inRecvWait, 1u);
  }
  // Not a service type: no counter moves, the completion still comes.
  Fixture f;
  f.FromNet(Cat(Head(0xF1), {0, 0}), true);
  EXPECT_EQ(f.netSvc->completions().size(), 1u);
  EXPECT_EQ(f.Stats().inServicePackets, 0u);
}

TEST(LossServiceMessages, MessagesGoOutInOrderOneAtATime) {
  Fixture f;
  f.svc->SetAutoComplete(false);
  f.lh->SendRecvAck(1);
  f.lh->SendRecvAck(2);
  f.lh->SendBreakRequest();
  f.io.Poll();
  ASSERT_EQ(f.svc->received().size(), 1u);
  EXPECT_EQ(SeqOfMsg(f.svc->received()[0]), 1);
  // A failed send is not repeated.
  ASSERT_TRUE(f.svc->CompleteNext(make_error_code(boost::asio::error::connection_refused)));
  f.io.Poll();
  ASSERT_EQ(f.svc->received().size(), 2u);
  EXPECT_EQ(SeqOfMsg(f.svc->received()[1]), 2);
  ASSERT_TRUE(f.svc->CompleteNext());
  f.io.Poll();
  ASSERT_EQ(f.svc->received().size(), 3u);
  EXPECT_EQ(TypeOf(f.svc->received()[2]), 0xFA);
  ASSERT_TRUE(f.svc->CompleteNext());
  f.io.Poll();
  EXPECT_EQ(f.svc->received().size(), 3u);
}

TEST(LossServiceMessages, NoBlockMeansNotSentAndNotCounted) {
  Fixture f;
  std::vector<memblockref_t<DataContext>> hoard = f.TakeEveryServiceBlock();
  EXPECT_FALSE(f.lh->SendRecvAck(1));
  EXPECT_FALSE(f.lh->SendLossRequest({{1, 2}}));
  EXPECT_FALSE(f.lh->SendBreakRequest());
  f.io.Poll();
  EXPECT_TRUE(f.svc->received().empty());
  std::string text;
  f.Stats().Format(text);
  EXPECT_EQ(text, FreshStatistics());
}

// A BreakRequest, the BreakResponse that answers one and a RecvWait are not asked for again by
// anybody: one that finds no block is built again as soon as a block is free, once.
TEST(LossServiceMessages, MessagesNobodyRepeatsWaitForABlock) {
  struct Case {
    const char* name;
    uint8_t type;
    std::function<void(Fixture&)> cause;
  };
  const std::vector<Case> cases = {
      {"BreakRequest after a failed delivery", 0xFA,
       [](Fixture& f) {
         f.sink->ScriptResults({make_error_code(boost::asio::error::broken_pipe)});
         f.Data(0, "a", 0xF0);
       }},
      {"BreakResponse to the peer's BreakRequest", 0xFB, [](Fixture& f) { f.FromNet(Head(0xFA), true); }},
      {"RecvWait once everything is acknowledged", 0xFC,
       [](Fixture& f) {
         f.svc->SetAutoComplete(true);
         f.Send("p", true, false);
         f.Ack(0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::vector<memblockref_t<DataContext>> hoard = f.TakeEveryServiceBlock();
    c.cause(f);
    f.io.Advance(5 * kAllocRetryMs);
    EXPECT_EQ(f.CountOf(c.type), 0u);
    hoard.pop_back();
    f.io.Advance(kAllocRetryMs);
    f.io.Advance(5 * kAllocRetryMs);
    EXPECT_EQ(f.CountOf(c.type), 1u);
  }
}

// The peer's BreakRequest is answered and ends the stream here: the connection hears of it once,
// and nothing more reaches the local side.
TEST(LossServiceMessages, PeersBreakRequestEndsTheStream) {
  Fixture f;
  f.lh->SetBreakCompletion(Completion(f.waiter, 77));
  f.Data(0, "a", 0xF0);
  f.Data(2);
  f.FromNet(Head(0xFA), true);
  f.FromNet(Head(0xFA), true);
  f.Data(1);
  f.io.Advance(1000, 25);
  EXPECT_EQ(f.Delivered(), std::vector<uint16_t>{0});
  EXPECT_EQ(f.CountOf(0xFB), 2u);
  ASSERT_EQ(f.waiter->completions().size(), 1u);
  EXPECT_EQ(f.waiter->completions()[0].cookie, 77u);
  EXPECT_EQ(f.waiter->completions()[0].result, boost::asio::error::connection_reset);
}

// ---------------------------------------------------------------------------------------------
// Sending side

TEST(LossHandlerSend, NumbersPacketsAndMarksPlaceAndConfirmation) {
  Fixture f;
  f.Send("a", true, false);
  f.Send("b", false, false);
  f.Send("", false, true);
  ASSERT_EQ(f.wire->received().size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(TypeOf(f.wire->received()[i]), 0xF4 + i);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[i]), i);
  }
  EXPECT_EQ(f.wire->received()[2].bytes.size(), 14u);
  // The peer asks for packet 1: the re-send now says the stream is confirmed.
  f.LossRequest({{1, 1}});
  ASSERT_EQ(f.wire->received().size(), 4u);
  EXPECT_EQ(TypeOf(f.wire->received()[3]), 0xF1);
  EXPECT_EQ(SeqOfMsg(f.wire->received()[3]), 1);
  EXPECT_EQ(f.Stats().outLossResend, 1u);
  EXPECT_EQ(f.Stats().outPayloadPackets, 3u);  // queued packets, not hand-overs
  EXPECT_EQ(f.Stats().outPayloadBytes, 15u + 15u + 14u);
}

// A stream whose local end broke off (a reset, a failed decompression) is broken off: no last
// packet that would pass for a whole stream, and one BreakRequest however often it is asked for.
TEST(LossHandlerSend, ABrokenEndBreaksTheStreamOffInsteadOfEndingIt) {
  Fixture f;
  f.Send("a", true, false);
  f.Send("b", false, true, true);
  ASSERT_EQ(f.wire->received().size(), 1u);
  EXPECT_EQ(TypeOf(f.wire->received()[0]), 0xF4);
  EXPECT_EQ(f.app->completions().size(), 2u);
  EXPECT_EQ(f.CountOf(0xFA), 1u);
  f.lh->RequestBreak();
  f.io.Poll();
  EXPECT_EQ(f.CountOf(0xFA), 1u);
}

TEST(LossHandlerSend, ProducerIsHeldAtTheKeptLimitAndFreedByAcks) {
  Fixture f;
  // At a low packet rate (10 a second) the limit is KeepBufferMin.
  EXPECT_EQ(f.SendUntilHeld(200, 100), 20u);
  f.Ack(4);  // 15 kept, fewer than KeepBufferMax
  EXPECT_EQ(f.app->completions().size(), 20u);
  EXPECT_TRUE(f.SeqsOf(0xFC).empty());
  EXPECT_FALSE(f.lh->IsDrained());

  // An acknowledgement of a packet never sent releases nothing.
  f.Ack(25);
  EXPECT_FALSE(f.lh->IsDrained());
  f.LossRequest({{5, 5}});
  EXPECT_EQ(SeqOfMsg(f.wire->received().back()), 5);

  f.Ack(19);
  EXPECT_TRUE(f.lh->IsDrained());
  EXPECT_EQ(f.SeqsOf(0xFC), std::vector<uint16_t>{19});
  // An old acknowledgement with nothing kept is answered again; one ahead of everything is not.
  f.Ack(10);
  f.Ack(30);
  EXPECT_EQ(f.SeqsOf(0xFC), (std::vector<uint16_t>{19, 10}));
  EXPECT_EQ(f.Stats().inRecvAck, 5u);
}

TEST(LossHandlerSend, AnAckForAPacketNeverHandedOverIsIgnored) {
  Fixture f;
  f.wire->SetAutoComplete(false);
  for (int i = 0; i < 3; ++i) f.Send("p", i == 0, false);
  ASSERT_EQ(f.wire->received().size(), 1u) << "1 and 2 are numbered but wait behind 0";
  f.Ack(1);
  f.Ack(2);
  EXPECT_TRUE(f.SeqsOf(0xFC).empty());
  ASSERT_TRUE(f.WireDone());
  ASSERT_EQ(f.wire->received().size(), 2u);
  EXPECT_EQ(TypeOf(f.wire->received()[1]), 0xF5) << "an ignored ack does not confirm the stream";
  f.Ack(0);
  ASSERT_TRUE(f.WireDone());
  ASSERT_EQ(f.wire->received().size(), 3u);
  EXPECT_EQ(TypeOf(f.wire->received()[2]), 0xF1);
  f.Ack(2);
  EXPECT_TRUE(f.lh->IsDrained());
  EXPECT_EQ(f.SeqsOf(0xFC), std::vector<uint16_t>{2});
}

TEST(LossHandlerSend, AnAckTakesAPacketOffTheSendListToo) {
  Fixture f;
  for (int i = 0; i < 4; ++i) f.Send("p", i == 0, false);
  f.wire->SetAutoComplete(false);
  f.LossRequest({{1, 3}});  // 1 goes out, 2 and 3 wait behind it
  ASSERT_EQ(f.wire->received().size(), 5u);
  f.Ack(2);
  ASSERT_TRUE(f.WireDone());
  ASSERT_EQ(f.wire->received().size(), 6u);
  EXPECT_EQ(SeqOfMsg(f.wire->received()[5]), 3);
  ASSERT_TRUE(f.WireDone());
  EXPECT_EQ(f.wire->received().size(), 6u);
}

TEST(LossHandlerSend, LimitFollowsThePacketRateUpToKeepBufferMax) {
  Fixture f;
  // 100 packets a second for a second: the rate limit would be 200, KeepBufferMax caps it.
  EXPECT_EQ(f.SendUntilHeld(150, 10), 100u);
}

// A stream held by its window sends fewer packets, and a window sized from that pace would shrink
// with each stall behind a slow repair until every window ended in a tail of its own. It follows
// a pace that really fell, once the stream has not been held for a second.
TEST(LossHandlerSend, AWindowDoesNotShrinkForTheStallsItCausedItself) {
  LossHandlerSettings settings;
  settings.bufferDurationMs = 1000;
  settings.keepBufferMax = 400;
  Fixture f(settings);
  uint16_t next = 0;
  // Packets every `gapMs` until the producer is held; how many went, the held one included.
  auto sendUntilHeld = [&](uint32_t gapMs) {
    for (uint16_t n = 1;; ++n) {
      const size_t before = f.app->completions().size();
      f.Send("p", next++ == 0, false);
      if (f.app->completions().size() == before || n == 500) return n;
      f.io.Advance(gapMs);
    }
  };
  // 100 packets a second, each acknowledged soon: a window of 100 (a second of them).
  for (int i = 0; i < 120; ++i) {
    f.Send("p", next == 0, false);
    f.Ack(next++);
    f.io.Advance(10);
  }
  // A packet is lost and nothing is acknowledged: held after a second, at about 100.
  const uint16_t window = sendUntilHeld(10);
  ASSERT_NEAR(window, 100, 2);
  // Its repair takes 300 ms; then half the window is acknowledged.
  f.io.Advance(300);
  const uint16_t released = window / 2;
  f.Ack(uint16_t(next - window + released - 1));
  ASSERT_EQ(f.app->completions().size(), size_t(next)) << "the producer goes on";
  EXPECT_EQ(sendUntilHeld(10), released) << "the window is as wide again, not what the stall left of the pace";

  // Everything acknowledged, then a stream that really goes slower: 10 packets a second for two
  // seconds, never held; its window falls to KeepBufferMin.
  f.Ack(uint16_t(next - 1));
  for (int i = 0; i < 20; ++i) {
    f.io.Advance(100);
    f.Send("p", false, false);
    f.Ack(next++);
  }
  EXPECT_EQ(sendUntilHeld(100), 20u);
}

TEST(LossHandlerSend, KeepBufferMaxZeroStillCarriesTheStream) {
  LossHandlerSettings settings;
  settings.keepBufferMax = 0;  // kept at 1: one packet at a time
  Fixture f(settings);
  // Every packet is held until the peer acknowledges it, and only then may the next one come.
  for (uint16_t s = 0; s < 3; ++s) {
    f.Send("p", s == 0, s == 2);
    EXPECT_EQ(f.app->completions().size(), s);
    ASSERT_EQ(f.wire->received().size(), s + 1u);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[s]), s);
    f.Ack(s);
    EXPECT_EQ(f.app->completions().size(), s + 1u);
  }
  EXPECT_TRUE(f.lh->IsDrained());
}

// What the receiver's inactivity check asks: data that has not left our side yet counts,
// packets that wait only for the peer's acknowledgement do not, nor do re-sends.
TEST(LossHandlerSend, HoldsUnsentDataOnlyWhileItWaitsOnOurSide) {
  Fixture f;
  EXPECT_FALSE(f.lh->HoldsUnsentData());
  f.wire->SetAutoComplete(false);
  f.Send("a", true, false);
  f.Send("b", false, false);
  EXPECT_TRUE(f.lh->HoldsUnsentData()) << "1 waits behind 0, 0 is on its first way down";
  ASSERT_TRUE(f.WireDone());
  EXPECT_TRUE(f.lh->HoldsUnsentData()) << "1 is on its first way down";
  ASSERT_TRUE(f.WireDone());
  EXPECT_FALSE(f.lh->HoldsUnsentData()) << "both wait for the peer";
  f.LossRequest({{0, 1}});
  EXPECT_FALSE(f.lh->HoldsUnsentData()) << "a re-send is no new data";
  ASSERT_TRUE(f.WireDone());
  ASSERT_TRUE(f.WireDone());

  // A block refused for want of room in the pool: the stream waits on our pool for a while.
  DataPool& pool = *f.wire->pool();
  std::vector<memblockref_t<DataContext>> held;
  while (pool.GetFreeCount() > pool.GetCount() / 8) held.push_back(pool.TryAlloc(MakeTag("HELD")));
  EXPECT_FALSE(f.lh->In2OutFilter()->Alloc(MakeTag("PACK")));
  EXPECT_TRUE(f.lh->HoldsUnsentData());
  f.io.Advance(1000);
  EXPECT_FALSE(f.lh->HoldsUnsentData()) << "nobody asked again";
}

// When the pool runs short, the kept-packet limit of each stream yields to an equal part of the
// pool among the streams sending through it, so that the first streams' windows do not take
// every block while the others wait.
TEST(LossHandlerSend, KeptLimitYieldsToAFairShareWhenThePoolRunsShort) {
  IoDriver io;
  auto branch = io.MakeBranch("Conn");
  auto wire = FakeConsumer::Create(branch, 64, 64);  // reserve 8, short below 16 free
  auto svc = FakeConsumer::Create(branch, 256, 64);
  auto sink = FakeConsumer::Create(branch, 64, 16);
  struct Stream {
    RefCountPtr<LossHandler> lh;
    RefCountPtr<FakeProducer> app;
  };
  std::vector<Stream> streams;
  for (uint32_t i = 0; i < 8; ++i) {
    Stream st{LossHandlerSettings().Create("LossHandler", branch, kId + i), FakeProducer::Create(branch)};
    st.lh->In2OutFilter()->SetConsumer(wire);
    st.lh->ServiceFilter()->SetConsumer(svc);
    st.lh->Out2InFilter()->SetConsumer(sink);
    st.app->SetConsumer(st.lh->In2OutFilter());
    streams.push_back(st);
  }
  // Sends one packet; false when the loss handler had no block for it.
  auto send = [&](Stream& st, bool start) {
    memblockref_t<DataContext> block = st.lh->In2OutFilter()->Alloc(MakeTag("PACK"));
    if (!block) return false;
    block.set_length(1);
    block.context().streamStart = start;
    st.app->Send(block);
    io.Poll();
    return true;
  };
  DataPool& pool = *wire->pool();
  std::vector<memblockref_t<DataContext>> others;  // blocks other stages hold
  while (pool.GetFreeCount() > 24) others.push_back(pool.TryAlloc(MakeTag("HELD")));
  for (size_t i = 1; i < streams.size(); ++i) ASSERT_TRUE(send(streams[i], true));
  ASSERT_EQ(pool.GetFreeCount(), 17u);

  // Eight senders, 56 blocks above the reserve: 7 each once the pool is short.
  Stream& first = streams[0];
  size_t sent = 0;
  while (first.app->completions().size() == sent && send(first, sent == 0)) ++sent;
  EXPECT_EQ(sent, 7u);
  EXPECT_GT(pool.GetFreeCount(), pool.GetCount() / 8) << "held while blocks were still free";

  branch->Shutdown();
  io.Poll();
}

// The mirror of a receiver whose local side takes nothing: a stream whose far side acknowledges
// nothing after its time-out keeps only its part of the pool its packets go out in (the oldest,
// which its far side holds too); what it sent beyond that waits outside the pool. Other streams,
// new ones too, get the pool. When its far side takes again, what waited goes again; an
// acknowledgement of packets that waited outside (the far side had them) just forgets them.
TEST(LossHandlerSend, AStreamWhoseFarSideTakesNothingKeepsOnlyItsPartOfThePool) {
  IoDriver io;
  auto branch = io.MakeBranch("Conn");
  branch->SetRoundTripTime(200);
  auto wire = FakeConsumer::Create(branch, 64, 600);  // reserve 75: stalled streams keep 262 at most
  auto svc = FakeConsumer::Create(branch, 256, 64);
  auto sink = FakeConsumer::Create(branch, 64, 16);
  LossHandlerSettings settings;
  settings.keepBufferMin = 10;  // what a stalled stream keeps
  struct Stream {
    RefCountPtr<LossHandler> lh;
    RefCountPtr<FakeProducer> app, netSvc;
    size_t sent = 0;
  };
  std::vector<Stream> streams;
  for (uint32_t i = 0; i < 4; ++i) {
    Stream st{settings.Create("LossHandler", branch, kId + i), FakeProducer::Create(branch),
              FakeProducer::Create(branch)};
    st.lh->In2OutFilter()->SetConsumer(wire);
    st.lh->ServiceFilter()->SetConsumer(svc);
    st.lh->Out2InFilter()->SetConsumer(sink);
    st.app->SetConsumer(st.lh->In2OutFilter());
    st.netSvc->SetConsumer(st.lh->ServiceFilter());
    streams.push_back(st);
  }
  DataPoolRef netPool;
  netPool->Init(64, 16);
  auto ack = [&](Stream& st, uint16_t seq) {
    memblockref_t<DataContext> block = netPool->TryAlloc(MakeTag("SPLT"));
    const Bytes datagram = Cat(Head(0xF8), Be16(seq));
    std::memcpy(block.get_data(), datagram.data(), datagram.size());
    block.set_length(uint32_t(datagram.size()));
    NetOrderT<uint32_t>::At(block.get_data() + 8) = st.lh->GetStreamId();
    st.netSvc->Send(block);
    io.Poll();
  };
  // The sequence numbers of `st` that went out from the `from`th datagram on.
  auto sentOf = [&](const Stream& st, size_t from) {
    std::vector<uint16_t> seqs;
    for (size_t i = from; i < wire->received().size(); ++i) {
      const auto& r = wire->received()[i];
      if (NetOrderT<uint32_t>::At(reinterpret_cast<const uint8_t*>(r.bytes.data()) + 8) == st.lh->GetStreamId())
        seqs.push_back(SeqOfMsg(r));
    }
    return seqs;
  };
  // Each sends a packet every 10 ms until its producer is held: at 100 a second, a window of 100.
  auto sendUntilHeld = [&](std::vector<Stream*> sending) {
    while (!sending.empty()) {
      for (Stream* st : sending) {
        memblockref_t<DataContext> block = st->lh->In2OutFilter()->Alloc(MakeTag("PACK"));
        ASSERT_TRUE(block);
        block.set_length(1);
        block.context().streamId = st->lh->GetStreamId();
        block.context().streamStart = st->sent == 0;
        st->app->Send(block);
        io.Poll();
        ++st->sent;
      }
      sending.erase(std::remove_if(sending.begin(), sending.end(),
                                   [](Stream* st) { return st->app->completions().size() != st->sent; }),
                    sending.end());
      io.Advance(10);
    }
  };
  DataPool& pool = *wire->pool();
  // What the loss handlers hold of the pool (the wire's records hold every block they saw).
  auto held = [&] {
    wire->ForgetReceived();
    return pool.GetCount() - pool.GetFreeCount();
  };
  sendUntilHeld({&streams[0], &streams[1], &streams[2]});
  ASSERT_EQ(held(), 3 * 100u);
  // No acknowledgement comes: after their time-out the three keep 10 each.
  io.Advance(1000, 25);
  EXPECT_EQ(held(), 3 * 10u);
  // A new stream gets its whole window.
  sendUntilHeld({&streams[3]});
  EXPECT_EQ(streams[3].sent, 100u);
  EXPECT_EQ(held(), 3 * 10u + 100);

  // The first one's far side takes again: what waited outside is back in the pool, and its
  // producer goes on; the far side asks for what it dropped, and it goes again, oldest first.
  Stream& first = streams[0];
  EXPECT_EQ(first.app->completions().size(), 99u);
  wire->ForgetReceived();
  ack(first, 9);
  io.Advance(50, 25);
  EXPECT_TRUE(sentOf(first, 0).empty());
  EXPECT_EQ(held(), 90u + 3 * 10 - 10 + 100);
  {
    uint8_t groups[16];
    const uint32_t used = EncodeLossRequestGroups({{10, 99}}, groups, sizeof(groups), nullptr, nullptr);
    memblockref_t<DataContext> block = netPool->TryAlloc(MakeTag("SPLT"));
    const Bytes datagram = Cat(Head(0xF9), Bytes(groups, groups + used));
    std::memcpy(block.get_data(), datagram.data(), datagram.size());
    block.set_length(uint32_t(datagram.size()));
    NetOrderT<uint32_t>::At(block.get_data() + 8) = first.lh->GetStreamId();
    first.netSvc->Send(block);
    io.Poll();
  }
  const std::vector<uint16_t> again = sentOf(first, 0);
  ASSERT_EQ(again.size(), 90u);
  EXPECT_EQ(again.front(), 10);
  EXPECT_EQ(again.back(), 99);
  EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
  EXPECT_EQ(first.app->completions().size(), 100u);
  ack(first, 99);
  EXPECT_TRUE(first.lh->IsDrained());
  // The second one's far side had everything (only its acknowledgements were lost): nothing goes
  // again, nothing is kept.
  Stream& second = streams[1];
  wire->ForgetReceived();
  ack(second, 99);
  io.Advance(50, 25);
  EXPECT_TRUE(second.lh->IsDrained());
  EXPECT_EQ(second.app->completions().size(), 100u);
  EXPECT_TRUE(sentOf(second, 0).empty());
  EXPECT_EQ(held(), 10u + 100);

  branch->Shutdown();
  io.Poll();
}

TEST(LossHandlerSend, OverduePacketsTimeOutFromTheOldestOn) {
  struct Case {
    uint32_t rtt;
    uint32_t timeoutMs;  // first tick strictly after RTT * 3/2 (floor 300) + RecvAckMaxTimeMs
    // Before any time-out: each burst's last packet copied 25 ms after it left, at most once a
    // round trip (c not, 400 ms after b's copy, when the round trip is 1000 ms), then the newest
    // probed.
    std::vector<uint16_t> beforeTimeout;
  };
  for (const Case& c : {Case{200, 1475, {0, 1, 1, 2, 2, 2}}, Case{1000, 2525, {0, 1, 1, 2, 2}}}) {
    SCOPED_TRACE(c.rtt);
    Fixture f;
    f.branch->SetRoundTripTime(c.rtt);
    f.Send("a", true, false);
    f.Send("b", false, false);
    f.io.Advance(400);  // before b's probe
    f.Send("c", false, false);
    f.io.Advance(c.timeoutMs - 401);
    std::vector<uint16_t> seqs;
    for (const auto& r : f.wire->received()) seqs.push_back(SeqOfMsg(r));
    EXPECT_EQ(seqs, c.beforeTimeout);
    // 0 and 1 are overdue together (a copy keeps its packet's send time); 2, sent later, is not yet.
    f.io.Advance(1);
    const size_t n = c.beforeTimeout.size();
    ASSERT_EQ(f.wire->received().size(), n + 2);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[n]), 0);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[n + 1]), 1);
    // No acknowledgement answers them: the receiver holds the packets and cannot take them, or it
    // is gone. From then on the oldest alone goes again, each time after twice the wait, up to 16
    // times the time-out; 1 waits (2 has its probes).
    const uint32_t base = c.timeoutMs - 25;
    std::vector<uint32_t> resends;  // ms since the first time-out
    size_t seen = f.wire->received().size();
    for (uint32_t t = 25; resends.size() < 6; t += 25) {
      f.io.Advance(25, 25);
      for (; seen < f.wire->received().size(); ++seen) {
        const uint16_t seq = SeqOfMsg(f.wire->received()[seen]);
        EXPECT_NE(seq, 1) << t;
        if (seq == 0) resends.push_back(t);
      }
      ASSERT_LT(t, 60 * base) << "the oldest stopped going";
    }
    uint32_t last = 0;
    for (uint32_t i = 0; i < resends.size(); ++i) {
      const uint32_t wait = base << std::min<uint32_t>(i, LossHandler::kMaxTimeoutBackoff);
      EXPECT_GT(resends[i] - last, wait) << i;
      EXPECT_LE(resends[i] - last, wait + 25) << i;
      last = resends[i];
    }
    // Once 0 and 1 are acknowledged, 2 goes again at its time-out, the first since.
    f.Ack(1);
    seen = f.wire->received().size();
    f.io.Advance(c.timeoutMs);
    ASSERT_GT(f.wire->received().size(), seen);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[seen]), 2);
  }
}

// Packets that went to a peer that dropped them (a server that had lost the session) go again at
// once when asked, acknowledged ones not, and the next time-out is the first again.
TEST(LossHandlerSend, UnacknowledgedPacketsGoAgainAtOnceWhenAsked) {
  Fixture f;
  f.Send("a", true, false);
  f.Send("b", false, false);
  f.Send("c", false, false);
  f.Ack(0);
  f.io.Advance(100);
  const size_t before = f.wire->received().size();
  f.lh->ResendUnacknowledged();
  f.io.Poll();
  std::vector<uint16_t> again;
  for (size_t i = before; i < f.wire->received().size(); ++i) again.push_back(SeqOfMsg(f.wire->received()[i]));
  EXPECT_EQ(again, (std::vector<uint16_t>{1, 2}));
}

// An end that knows no round trip (0: the 300 ms floor) takes the one its acknowledgements show
// when that is longer: 500 ms gives a time-out of 1.5 x 500 + 1000 ms, not 1450 ms, so packets in
// flight on a slow path are not all sent twice. (The acknowledgement comes before x's own tail
// probe would go, at 525 ms: a probed packet's acknowledgement is no sample; x's copy keeps x's
// send time, so its acknowledgement is one.)
TEST(LossHandlerSend, TimeOutIsNeverShorterThanTheAcknowledgementsRoundTrip) {
  Fixture f;
  f.Send("x", true, false);
  f.io.Advance(500);
  f.Ack(0);  // 500 ms after packet 0 left
  f.Send("a", false, false);
  f.Send("b", false, false);
  f.io.Advance(1750);  // x's and b's copies and the probe of b (500 + 500 / 8 + 50 + 2 x 25 ms) went; a waits
  ASSERT_EQ(f.wire->received().size(), 6u);
  EXPECT_EQ(SeqOfMsg(f.wire->received()[5]), 2);
  f.io.Advance(25);
  ASSERT_EQ(f.wire->received().size(), 7u);
  EXPECT_EQ(SeqOfMsg(f.wire->received()[6]), 1);
}

// Behind a slow output limit a packet may wait with the multiplexer for a whole turn of every
// stream, longer than the time-out. Its time-out counts from when it left: from the hand-over, its
// re-send would follow it at once, a duplicate served ahead of every other stream's packets.
TEST(LossHandlerSend, APacketHeldByOurStagesTimesOutFromWhenItLeft) {
  Fixture f;
  f.wire->SetAutoComplete(false);
  f.Send("a", true, false);
  f.io.Advance(3000);  // twice the time-out (1450 ms) with the multiplexer
  ASSERT_TRUE(f.WireDone());
  f.io.Advance(25);  // its copy, which keeps its time
  ASSERT_TRUE(f.WireDone());
  f.io.Advance(1425);
  EXPECT_EQ(f.wire->received().size(), 2u) << "sent again before it was overdue";
  f.io.Advance(25);
  EXPECT_EQ(f.wire->received().size(), 3u);
}

// The packet a burst ends with goes once more a moment (25 ms, at the next tick) after it left,
// when nothing was acknowledged and nothing else waits to go: a lost request, or a short answer's
// lost last datagram, then costs that moment and not a round trip. It goes in its stream's normal
// turn (no repair), once, and at most once a round trip, so that a stream that trickles is not
// sent twice over.
TEST(LossHandlerSend, ABurstsLastPacketGoesOnceMoreAMomentLater) {
  const auto seqs = [](Fixture& f) {
    std::vector<uint16_t> out;
    for (const auto& r : f.wire->received()) out.push_back(SeqOfMsg(r));
    return out;
  };
  {
    SCOPED_TRACE("a lone packet");
    Fixture f;
    f.Send("a", true, false);
    f.io.Advance(24);
    EXPECT_EQ(f.wire->received().size(), 1u);
    f.io.Advance(1);
    ASSERT_EQ(seqs(f), (std::vector<uint16_t>{0, 0}));
    EXPECT_FALSE(f.wire->received()[1].block.context().repair);
    EXPECT_EQ(ToBytes(f.wire->received()[1].bytes), ToBytes(f.wire->received()[0].bytes));
    f.io.Advance(1400);  // short of the time-out; without a round trip known, no probe
    EXPECT_EQ(f.wire->received().size(), 2u);
    EXPECT_EQ(f.Stats().outLossResend, 0u);
  }
  {
    SCOPED_TRACE("only a burst's last packet; none once it is acknowledged");
    Fixture f;
    f.Send("a", true, false);
    f.Send("b", false, false);
    f.Send("c", false, false);
    f.io.Advance(400);
    EXPECT_EQ(seqs(f), (std::vector<uint16_t>{0, 1, 2, 2}));
    f.Send("d", false, false);
    f.io.Advance(10);
    f.Ack(3);
    f.io.Advance(1000);
    EXPECT_EQ(seqs(f), (std::vector<uint16_t>{0, 1, 2, 2, 3}));
  }
  {
    SCOPED_TRACE("a packet every 100 ms: a copy at most every round trip (300 ms)");
    Fixture f;
    for (int i = 0; i < 10; ++i) {
      f.Send("p", i == 0, false);
      f.io.Advance(100);
    }
    std::vector<uint16_t> copied;
    const std::vector<uint16_t> all = seqs(f);
    for (size_t i = 1; i < all.size(); ++i)
      if (all[i] == all[i - 1]) copied.push_back(all[i]);
    EXPECT_EQ(copied, (std::vector<uint16_t>{0, 3, 6, 9}));
  }
  {
    SCOPED_TRACE("a long burst's tail: none (a bulk stream's pauses)");
    Fixture f;
    for (uint32_t i = 0; i <= LossHandler::kMaxCopiedBurst; ++i) f.Send("p", i == 0, false);
    f.io.Advance(100);
    EXPECT_EQ(f.wire->received().size(), LossHandler::kMaxCopiedBurst + 1);
    f.Ack(uint16_t(LossHandler::kMaxCopiedBurst));  // everything: the next packet starts a burst
    f.io.Advance(400);
    f.Send("q", false, false);
    f.io.Advance(100);
    EXPECT_EQ(f.wire->received().size(), LossHandler::kMaxCopiedBurst + 3);
  }
  {
    SCOPED_TRACE("none on a short path: the probe finds a lost tail about as soon");
    Fixture f;
    f.branch->SetRoundTripTime(40);
    f.Send("a", true, false);
    f.io.Advance(100);
    EXPECT_EQ(f.wire->received().size(), 1u);
  }
  {
    SCOPED_TRACE("counted from when it left our stages");
    Fixture f;
    f.wire->SetAutoComplete(false);
    f.Send("a", true, false);
    f.io.Advance(100);
    EXPECT_EQ(f.wire->received().size(), 1u);
    ASSERT_TRUE(f.WireDone());
    f.io.Advance(24);
    EXPECT_EQ(f.wire->received().size(), 1u);
    f.io.Advance(1);
    EXPECT_EQ(f.wire->received().size(), 2u);
  }
}

// The newest packet without an acknowledgement goes once more (the tail probe) when nothing else
// waits to go: a round trip (the branch's, 300 ms at least, until an acknowledgement gives one)
// and an eighth, the receiver's quiet time (50 ms at these gaps) and two ticks after it left; not
// before, and not once a newer packet or an acknowledgement came. A probe may be lost as well:
// the next waits twice as long, and after three the time-out has the packet. Without any round
// trip measured (neither the branch's nor an acknowledgement's) no probe goes: the floor may be
// far too short. (Each burst's last packet is also copied 25 ms after it left.)
TEST(LossHandlerSend, TailProbeSendsTheNewestPacketAgainWhenNothingNewerWaits) {
  {
    SCOPED_TRACE("no round trip known: the time-out alone, at 1.5 x 300 + 1000 ms");
    Fixture f;
    f.Send("a", true, false);
    f.Send("b", false, false);
    f.io.Advance(1450);
    EXPECT_EQ(f.wire->received().size(), 3u);
    f.io.Advance(50);
    EXPECT_EQ(f.wire->received().size(), 5u);
  }
  {
    SCOPED_TRACE("the login's round trip, 200 ms (300 at least): 300 + 37 + 50 + 50 ms");
    Fixture f;
    f.branch->SetRoundTripTime(200);
    f.Send("a", true, false);
    f.Send("b", false, false);
    f.io.Advance(425);
    EXPECT_EQ(f.wire->received().size(), 3u);
    f.io.Advance(25);
    ASSERT_EQ(f.wire->received().size(), 4u);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[3]), 1);
    f.io.Advance(850);  // short of the time-out (1475 ms) and of the second probe (1325 ms)
    EXPECT_EQ(f.wire->received().size(), 4u);
    EXPECT_EQ(f.Stats().outLossResend, 0u) << "a probe answers no loss request";
  }
  {
    SCOPED_TRACE("a newer packet moves the probe to it; an acknowledgement of the newest ends it");
    Fixture f;
    f.branch->SetRoundTripTime(200);
    f.Send("a", true, false);
    f.io.Advance(400);
    f.Send("b", false, false);
    f.io.Advance(425);
    EXPECT_EQ(f.wire->received().size(), 4u);
    f.io.Advance(25);
    ASSERT_EQ(f.wire->received().size(), 5u);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[4]), 1);
    f.Send("c", false, false);
    f.io.Advance(100);  // c's copy
    f.Ack(2);
    f.io.Advance(1000);
    EXPECT_EQ(f.wire->received().size(), 7u);
  }
  {
    SCOPED_TRACE("an acknowledgement 40 ms after its packet left: 40 + 5 + 50 + 50 ms");
    Fixture f;
    f.Send("a", true, false);
    f.io.Advance(40);
    f.Ack(0);
    f.Send("b", false, false);  // not copied: the path is short
    f.io.Advance(125);
    EXPECT_EQ(f.wire->received().size(), 3u);
    f.io.Advance(50);
    ASSERT_EQ(f.wire->received().size(), 4u);
    EXPECT_EQ(SeqOfMsg(f.wire->received()[3]), 1);
  }
  {
    SCOPED_TRACE("probes 145, 290 and 580 ms after each send, then none until the time-out");
    LossHandlerSettings settings;
    settings.recvAckMaxTimeMs = 5000;
    Fixture f(settings);
    f.Send("a", true, false);
    f.io.Advance(40);
    f.Ack(0);
    f.Send("b", false, false);
    std::vector<uint32_t> probes;
    for (uint32_t t = 40; t < 4000; t += 5) {
      const size_t before = f.wire->received().size();
      f.io.Advance(5);
      if (f.wire->received().size() > before) {
        EXPECT_EQ(SeqOfMsg(f.wire->received().back()), 1);
        probes.push_back(t + 5);
      }
    }
    ASSERT_EQ(probes.size(), 3u);
    const uint32_t firstWait = probes[0] - 40, secondWait = probes[1] - probes[0], thirdWait = probes[2] - probes[1];
    EXPECT_GT(firstWait, 145u);
    EXPECT_LE(firstWait, 145u + LossHandler::kTimerPeriodMs);
    EXPECT_GT(secondWait, 290u);
    EXPECT_LE(secondWait, 290u + LossHandler::kTimerPeriodMs);
    EXPECT_GT(thirdWait, 580u);
    EXPECT_LE(thirdWait, 580u + LossHandler::kTimerPeriodMs);
  }
}

// Stream data never takes the last eighth of the pool its datagrams leave in: every stream's
// acknowledgements and loss requests need blocks from it, or two ends whose pools fill up with
// unacknowledged data wait for each other's acknowledgements for ever.
TEST(LossHandlerSend, DataLeavesTheLastEighthOfThePoolToServiceMessages) {
  Fixture f;
  DataPool& pool = *f.wire->pool();
  const uint32_t reserve = pool.GetCount() / 8;
  std::vector<memblockref_t<DataContext>> held;
  while (pool.GetFreeCount() > reserve) held.push_back(pool.TryAlloc(MakeTag("HELD")));
  EXPECT_FALSE(f.lh->In2OutFilter()->Alloc(MakeTag("PACK")));
  EXPECT_EQ(pool.GetFreeCount(), reserve);  // the refused block went back
  EXPECT_TRUE(f.lh->SendRecvAck(0));
  held.pop_back();
  EXPECT_TRUE(f.lh->In2OutFilter()->Alloc(MakeTag("PACK")));
}

TEST(LossHandlerSend, LossRequestsResendKeptPacketsOnce) {
  Fixture f;
  for (int i = 0; i < 10; ++i) f.Send("p", i == 0, false);
  f.Ack(2);
  const size_t before = f.wire->received().size();
  struct Case {
    const char* name;
    std::vector<LossRequestRange> ranges;
    std::vector<uint16_t> resent;
  };
  const std::vector<Case> cases = {
      {"named twice", {{4, 4}, {4, 4}, {5, 6}}, {4, 5, 6}},
      {"already acknowledged", {{0, 2}}, {}},
      // One cursor walks the kept packets over the whole request: ranges count in ascending order.
      {"descending", {{8, 8}, {6, 6}}, {8}},
      {"across the ack", {{1, 3}}, {3}},
  };
  size_t seen = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.LossRequest(c.ranges);
    std::vector<uint16_t> resent;
    for (; seen < f.wire->received().size(); ++seen) resent.push_back(SeqOfMsg(f.wire->received()[seen]));
    EXPECT_EQ(resent, c.resent);
  }
  EXPECT_EQ(f.Stats().inLossReqPayloads, 4u + 3u + 2u + 3u);
  EXPECT_EQ(f.Stats().outLossResend, 5u);
}

// A lost packet holds up every byte behind it at the receiver: a re-send, asked for or timed
// out, goes downstream before the new packets that wait, marked for the multiplexer to serve first.
TEST(LossHandlerSend, ResendsGoOutBeforeWaitingNewPackets) {
  auto seqsFrom = [](const Fixture& f, size_t from) {
    std::vector<uint16_t> seqs;
    for (size_t i = from; i < f.wire->received().size(); ++i) seqs.push_back(SeqOfMsg(f.wire->received()[i]));
    return seqs;
  };
  auto drain = [](Fixture& f) {
    while (f.WireDone()) {
    }
  };
  {
    SCOPED_TRACE("loss request");
    Fixture f;
    f.wire->SetAutoComplete(false);
    for (int i = 0; i < 8; ++i) f.Send("p", i == 0, false);
    f.WireDone();
    f.WireDone();
    f.WireDone();  // 0..2 went, 3 is with the multiplexer, 4..7 wait
    f.LossRequest({{0, 0}, {2, 2}});
    f.LossRequest({{1, 1}});
    drain(f);
    EXPECT_EQ(seqsFrom(f, 0), (std::vector<uint16_t>{0, 1, 2, 3, 0, 2, 1, 4, 5, 6, 7}));
    // The re-sends went as the same blocks as the first sends.
    for (size_t i = 3; i < f.wire->received().size(); ++i)
      EXPECT_EQ(f.wire->received()[i].block.context().repair, i >= 4 && i <= 6) << i;
  }
  {
    SCOPED_TRACE("time-out");
    Fixture f;
    f.wire->SetAutoComplete(false);
    f.Send("p", true, false);
    f.WireDone();
    for (int i = 1; i < 5; ++i) f.Send("p", false, false);  // 1 with the multiplexer, 2..4 wait
    f.io.Advance(1475);
    drain(f);
    // 0 is overdue; 1 is not, as it has only just left.
    EXPECT_EQ(seqsFrom(f, 0), (std::vector<uint16_t>{0, 1, 0, 2, 3, 4}));
  }
}

TEST(LossHandlerSend, DrainedSignalFiresWhenEverythingIsAcknowledgedOrAtTheBound) {
  {
    Fixture f;
    f.lh->WaitDrained(Completion(f.waiter, 1), 1000);  // nothing sent: drained at once
    f.io.Poll();
    ASSERT_EQ(f.waiter->completions().size(), 1u);
    EXPECT_FALSE(f.waiter->completions()[0].result);

    f.Send("a", true, false);
    f.Send("b", false, true);
    f.lh->WaitDrained(Completion(f.waiter, 2), 3000);
    f.Ack(0);
    f.io.Advance(500);
    EXPECT_EQ(f.waiter->completions().size(), 1u);
    f.Ack(1);
    ASSERT_EQ(f.waiter->completions().size(), 2u);
    EXPECT_EQ(f.waiter->completions()[1].cookie, 2u);
    EXPECT_FALSE(f.waiter->completions()[1].result);
  }
  {
    Fixture f;
    f.Send("a", true, true);
    f.lh->WaitDrained(Completion(f.waiter, 3), 2000);
    f.io.Advance(1999);
    EXPECT_TRUE(f.waiter->completions().empty());
    f.io.Advance(25);
    ASSERT_EQ(f.waiter->completions().size(), 1u);
    EXPECT_EQ(f.waiter->completions()[0].result, boost::asio::error::timed_out);
    f.Ack(0);  // a late drain reaches no one
    EXPECT_EQ(f.waiter->completions().size(), 1u);
  }
}

// The peer's RecvWait naming the last packet of its stream is the sign that our acknowledgement
// of it got through; until then a re-send of that packet is answered again.
TEST(LossHandlerReceive, PeerDrainedSignalWaitsForTheRecvWaitOfTheEnd) {
  auto recvWait = [](Fixture& f, uint16_t seq) { f.FromNet(Cat(Head(0xFC), Be16(seq)), true); };
  {
    Fixture f;
    f.lh->WaitPeerDrained(Completion(f.waiter, 1), 4000);  // no end of the peer's here: at once
    f.io.Poll();
    ASSERT_EQ(f.waiter->completions().size(), 1u);
    EXPECT_FALSE(f.waiter->completions()[0].result);

    f.Data(0, "s", 0xF0);
    f.Data(1, "e", 0xF2);
    recvWait(f, 0);  // from before the end: not the sign
    f.lh->WaitPeerDrained(Completion(f.waiter, 2), 4000);
    f.io.Advance(1500, 25);
    EXPECT_EQ(f.waiter->completions().size(), 1u);
    f.Data(1, "e", 0xF2);  // the peer's tail probe: our acknowledgement of the end was lost
    EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{1, 1}));
    recvWait(f, 1);
    ASSERT_EQ(f.waiter->completions().size(), 2u);
    EXPECT_EQ(f.waiter->completions()[1].cookie, 2u);
    EXPECT_FALSE(f.waiter->completions()[1].result);
    f.lh->WaitPeerDrained(Completion(f.waiter, 3), 4000);  // already shown: at once
    f.io.Poll();
    ASSERT_EQ(f.waiter->completions().size(), 3u);
    EXPECT_FALSE(f.waiter->completions()[2].result);
  }
  {
    Fixture f;
    f.Data(0, "only", 0xF3);
    f.lh->WaitPeerDrained(Completion(f.waiter, 4), 4000);
    f.io.Advance(3975, 25);
    EXPECT_TRUE(f.waiter->completions().empty());
    f.io.Advance(50, 25);
    ASSERT_EQ(f.waiter->completions().size(), 1u);
    EXPECT_EQ(f.waiter->completions()[0].result, boost::asio::error::timed_out);
    recvWait(f, 0);  // a late sign reaches no one
    EXPECT_EQ(f.waiter->completions().size(), 1u);
  }
}

// ---------------------------------------------------------------------------------------------
// Receiving side

TEST(LossHandlerReceive, DeliversInOrderExactlyOnce) {
  struct Case {
    std::vector<uint16_t> arrivals;
    uint16_t delivered;  // 0..delivered-1
    uint64_t notFiled;
  };
  const std::vector<Case> cases = {
      {{0, 1, 2}, 3, 0}, {{0, 2, 1}, 3, 0},    {{2, 1, 0}, 3, 0},    {{1, 1, 0}, 2, 1},
      {{0, 0, 1}, 2, 1}, {{5, 3, 1, 0}, 2, 0}, {{4, 2, 3, 0, 1, 4}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arrivals));
    Fixture f;
    for (uint16_t s : c.arrivals) f.Data(s, std::string(1, char('a' + s)), s == 0 ? 0xF4 : 0xF5);
    std::vector<uint16_t> expected;
    std::string bytes;
    for (uint16_t s = 0; s < c.delivered; ++s) {
      expected.push_back(s);
      bytes += char('a' + s);
    }
    EXPECT_EQ(f.Delivered(), expected);
    EXPECT_EQ(f.sink->AllBytes(), bytes);
    EXPECT_TRUE(f.sink->received()[0].block.context().streamStart);
    EXPECT_EQ(f.sink->received()[0].block.context().streamId, kId);
    EXPECT_EQ(f.net->completions().size(), c.arrivals.size());  // the demultiplexer never waits
    EXPECT_EQ(f.Stats().inLossResend, c.notFiled);
    EXPECT_EQ(f.Stats().inPayloadPackets, c.arrivals.size());
  }
}

TEST(LossHandlerReceive, AsksForGapsAfterTheDelayAndThenEveryRepeatTime) {
  Fixture f;
  const auto requests = [&] {
    std::vector<Bytes> out;
    for (const auto& r : f.svc->received())
      if (TypeOf(r) == 0xF9) out.push_back(ToBytes(r.bytes.substr(12)));
    return out;
  };
  f.Data(5);  // 0..4 missing
  f.Data(8);  // 6 and 7 missing
  f.io.Advance(25);
  EXPECT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{65535});  // first tick: nothing delivered yet
  f.io.Advance(74);
  EXPECT_TRUE(requests().empty());
  f.io.Advance(1);
  const Bytes both = {0xFE, 0, 0, 0, 4, 0, 6, 0, 7};
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], both);
  // A gap that opens later is asked for on its own delay; the others wait their repeat time.
  f.Data(10);
  f.io.Advance(99);
  EXPECT_EQ(requests().size(), 1u);
  f.io.Advance(1);
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1], (Bytes{0x01, 0, 9}));
  f.io.Advance(399);
  EXPECT_EQ(requests().size(), 2u);
  f.io.Advance(1);
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[2], both);
  // Filling a gap ends its requests.
  f.Data(9);
  f.io.Advance(100);
  EXPECT_EQ(requests().size(), 3u);
  EXPECT_EQ(f.Stats().outLossReqPayloads, 7u + 1u + 7u);
}

// With no delay a gap is asked for as soon as the packet behind it is filed, not at the next
// tick (a link that does not reorder: it is a loss); gaps asked for lately wait their repeat time.
TEST(LossHandlerReceive, WithoutDelayAGapIsAskedForAtOnce) {
  LossHandlerSettings settings;
  settings.lossReqDelayTimeMs = 0;
  Fixture f(settings);
  const auto requests = [&] {
    std::vector<Bytes> out;
    for (const auto& r : f.svc->received())
      if (TypeOf(r) == 0xF9) out.push_back(ToBytes(r.bytes.substr(12)));
    return out;
  };
  f.Data(0, "a", 0xF0);
  f.io.Advance(10);
  f.Data(2);
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0], (Bytes{0x01, 0, 1}));
  f.Data(3);  // no new gap
  f.io.Advance(10);
  f.Data(5);
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(requests()[1], (Bytes{0x01, 0, 4}));
  f.io.Advance(400);
  EXPECT_EQ(requests().size(), 2u);
  f.io.Advance(110);  // the repeat time (500 ms): both gaps at the same tick
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(requests()[2], (Bytes{0x02, 0, 1, 0, 4}));
}

// A lost request or a lost repair costs the repeat time. One and a half round trips of the floor
// that stands in for an unmeasured one (450 ms) is a hundred of a fast link's: once a repair has
// come, the round trip it took counts, never less than the login's, never below the setting.
TEST(LossHandlerReceive, AsksAgainAfterTheRoundTripItsRepairsTook) {
  struct Case {
    const char* what;
    uint32_t loginRtt;
    int32_t answerMs;  // after the first request for the first gap; -1: never
    uint32_t repeatMs;
  } cases[] = {
      {"no repair seen yet: the floor", 0, -1, 450},
      {"a quick repair: the setting", 0, 20, 100},
      {"a slower one", 0, 150, 225},
      {"the login's round trip is longer", 200, 20, 300},
      {"an answer to the second request is no measure", 0, 455, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LossHandlerSettings settings;
    settings.lossReqDelayTimeMs = 10;
    settings.lossReqRepeatTimeMs = 100;
    Fixture f(settings);
    f.branch->SetRoundTripTime(c.loginRtt);
    const auto requests = [&] { return f.CountOf(0xF9); };
    // Advances until the `n`th loss request has gone; the milliseconds that took.
    const auto untilRequest = [&](size_t n) {
      uint32_t ms = 0;
      while (requests() < n && ms < 2000) {
        f.io.Advance(1);
        ++ms;
      }
      return ms;
    };
    f.Data(0);
    f.Data(2);
    untilRequest(1);
    if (c.answerMs >= 0) {
      f.io.Advance(uint32_t(c.answerMs));
      f.Data(1);
    }
    const size_t before = requests();
    f.Data(c.answerMs >= 0 ? 4 : 3);  // a new gap, or more behind the old one
    untilRequest(before + 1);
    const uint32_t repeat = untilRequest(before + 2);
    EXPECT_GE(repeat, c.repeatMs);
    EXPECT_LT(repeat, c.repeatMs + LossHandler::kTimerPeriodMs);
  }
}

TEST(LossHandlerReceive, FailedRequestIsAskedAgainAtTheNextTick) {
  Fixture f;
  f.Data(3);
  std::vector<memblockref_t<DataContext>> hoard = f.TakeEveryServiceBlock();
  f.io.Advance(100);
  EXPECT_TRUE(f.svc->received().empty());
  hoard.clear();
  f.io.Advance(25);
  EXPECT_EQ(f.CountOf(0xF9), 1u);
  EXPECT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{65535});  // the failed acknowledgement too
}

TEST(LossHandlerReceive, AcknowledgesByCountAtTheEndAndOnTheClock) {
  Fixture f;
  for (uint16_t s = 0; s < 30; ++s) f.Data(s, "d", s == 0 ? 0xF0 : 0xF1);
  EXPECT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{29});
  f.io.Advance(999);
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 1u);
  f.io.Advance(25);
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{29, 29}));
  // The peer keeps nothing: acknowledge once a minute until a newer packet comes.
  f.FromNet(Cat(Head(0xFC), Be16(29)), true);
  f.io.Advance(5000, 25);
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 2u);
  f.Data(30);
  f.io.Advance(25);
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{29, 29, 30}));
  // The end is acknowledged at once, and afterwards the stream's timer is silent.
  f.Data(31, "", 0xF2);
  EXPECT_EQ(f.SeqsOf(0xF8).back(), 31);
  const size_t messages = f.svc->received().size();
  f.io.Advance(5000, 25);
  EXPECT_EQ(f.svc->received().size(), messages);
  EXPECT_TRUE(f.sink->received().back().block.context().streamEnd);
}

// A burst's tail is acknowledged once the stream has been quiet for about three of its gaps (50 ms
// at least): a tail that arrived is confirmed before its sender would probe it, while packets
// that keep coming are acknowledged by their count alone.
TEST(LossHandlerReceive, AcknowledgesTheTailOfABurstOnceTheStreamIsQuiet) {
  Fixture f;
  f.Data(0, "d", 0xF0);
  f.io.Advance(25);  // the first tick acknowledges at once
  ASSERT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{0});
  for (uint16_t s = 1; s <= 20; ++s) {
    f.io.Advance(10);
    f.Data(s);
  }
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 1u) << "nothing while packets keep coming 10 ms apart";
  f.io.Advance(45);
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 1u);
  f.io.Advance(30);
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{0, 20}));
  f.io.Advance(500);
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 2u) << "once per burst; the periodic one keeps its interval";
}

TEST(LossHandlerReceive, NoPeriodicAckWhenItsTimeIsZero) {
  LossHandlerSettings settings;
  settings.recvAckMaxTimeMs = 0;
  Fixture f(settings);
  for (uint16_t s = 0; s < 5; ++s) f.Data(s);
  f.io.Advance(3000, 25);
  EXPECT_TRUE(f.SeqsOf(0xF8).empty());
}

TEST(LossHandlerReceive, DeliveryErrorBreaksTheStreamOffForGood) {
  Fixture f;
  f.sink->ScriptResults({{}, make_error_code(boost::asio::error::broken_pipe)});
  f.Data(0, "a", 0xF0);
  f.Data(1);
  f.Data(3);
  EXPECT_EQ(f.CountOf(0xFA), 1u);
  f.Data(2);
  f.Data(4);
  f.io.Advance(2000, 25);
  EXPECT_EQ(f.Delivered(), (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(f.net->completions().size(), 5u);
  EXPECT_EQ(f.Stats().inLossResend, 3u);
  EXPECT_EQ(f.Stats().outBreakReq, 1u);
  // Closed: the timer neither acknowledges nor asks for the gap at 2.
  EXPECT_TRUE(f.SeqsOf(0xF8).empty());
  EXPECT_EQ(f.CountOf(0xF9), 0u);
}

// The final acknowledgement is sent once and the timer stops at the end: if it is lost, only the
// answer to the peer's re-send tells the peer that the stream arrived.
TEST(LossHandlerReceive, OldOrDuplicatePacketIsAnsweredWithARateLimitedAck) {
  Fixture f;
  f.Data(0, "only", 0xF7);
  EXPECT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{0});
  f.io.Advance(1500, 25);
  f.Data(0, "only", 0xF7);  // the peer's time-out re-send
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{0, 0}));
  f.io.Advance(100);
  f.Data(0, "only", 0xF7);
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 2u);
  f.io.Advance(400);
  f.Data(0, "only", 0xF7);
  EXPECT_EQ(f.SeqsOf(0xF8).size(), 3u);
  EXPECT_EQ(f.Delivered(), std::vector<uint16_t>{0});
  EXPECT_EQ(f.Stats().inLossResend, 3u);
}

// A copy of a packet the receiver has just acknowledged (the sender's tail copy, within 75 ms of
// the packet) draws no second acknowledgement: the sender cannot have missed the first yet. An
// acknowledgement answering a duplicate stands for the quiet tail's.
TEST(LossHandlerReceive, ACopyOfWhatWasJustAcknowledgedDrawsNoSecondAck) {
  Fixture f;
  f.Data(0, "a", 0xF0);
  f.io.Advance(25);  // the first tick acknowledges at once
  ASSERT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{0});
  f.Data(0, "a", 0xF0);  // its copy, 25 ms later
  EXPECT_EQ(f.SeqsOf(0xF8), std::vector<uint16_t>{0});
  f.io.Advance(75);
  f.Data(1);
  f.io.Advance(30);
  f.Data(1);  // a copy before the quiet tail's acknowledgement: it answers the copy, and only it
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{0, 1}));
  f.io.Advance(200);
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{0, 1}));
  // Later a duplicate is a re-send (the sender's probe): answered again, at most once a repeat
  // time (500 ms).
  f.io.Advance(300);
  f.Data(1);
  EXPECT_EQ(f.SeqsOf(0xF8), (std::vector<uint16_t>{0, 1, 1}));
  EXPECT_EQ(f.Delivered(), (std::vector<uint16_t>{0, 1}));
}

TEST(LossHandlerReceive, HoldsABoundedNumberOfPacketsOutOfOrder) {
  // Twice our own window (at least 256), never more than an eighth of the pool.
  struct Case {
    uint32_t window;
    uint32_t poolBlocks;
    uint32_t cap;
  };
  for (const Case& c : {Case{100, 4096, 256}, Case{100, 800, 100}, Case{400, 8192, 800}, Case{1000, 4096, 512},
                        Case{40000, 4096, 512}}) {
    SCOPED_TRACE(testing::Message() << c.window << " " << c.poolBlocks);
    LossHandlerSettings settings;
    settings.keepBufferMax = c.window;
    Fixture f(settings, c.poolBlocks);
    const uint16_t sent = uint16_t(c.cap + 50);
    for (uint16_t s = 1; s <= sent; ++s) f.Data(s);
    EXPECT_EQ(f.Stats().inLossResend, sent - c.cap);
    f.Data(0, "x", 0xF0);  // the expected packet always gets in
    EXPECT_EQ(f.Delivered().size(), c.cap + 1);
    // The sink keeps what it was given; the dropped packets went back to the pool.
    EXPECT_EQ(f.netPool->GetFreeCount(), c.poolBlocks - (c.cap + 1));
  }
  EXPECT_EQ(LossHandler::OutOfOrderLimit(0), 256u);
  EXPECT_EQ(LossHandler::OutOfOrderLimit(20000), 32767u);

  // Other streams hold all but the last eighth of the shared pool: out-of-order packets are not
  // filed, so the pool keeps room for the packets that fill the gaps.
  Fixture f(LossHandlerSettings(), 800);
  std::vector<memblockref_t<DataContext>> others;
  while (f.netPool->GetFreeCount() > 100) others.push_back(f.netPool->TryAlloc(MakeTag("HOLD")));
  f.Data(2);
  f.Data(1);
  EXPECT_EQ(f.Stats().inLossResend, 2u);
  f.Data(0, "x", 0xF0);
  EXPECT_EQ(f.Delivered(), std::vector<uint16_t>{0});
  others.resize(others.size() - 50);
  f.Data(2);
  f.Data(1);
  EXPECT_EQ(f.Delivered(), (std::vector<uint16_t>{0, 1, 2}));
}

// A hostile peer floods many streams of a large window with packets far ahead: together they
// never take the last eighth of the pool, so the packet each stream expects still gets in.
TEST(LossHandlerReceive, AFloodOfOutOfOrderPacketsCannotEmptyThePool) {
  LossHandlerSettings settings;
  settings.keepBufferMax = 32767;
  const uint32_t poolBlocks = 2048;
  DataPoolRef shared;
  shared->Init(512, poolBlocks);
  std::vector<std::unique_ptr<Fixture>> streams;
  for (int i = 0; i < 12; ++i) {
    streams.push_back(std::make_unique<Fixture>(settings, 16));
    streams.back()->netPool = shared;
  }
  for (auto& f : streams)
    for (uint16_t s = 1; s <= 400; ++s) f->Data(uint16_t(s * 7));
  EXPECT_GE(shared->GetFreeCount(), poolBlocks / 8);
  for (auto& f : streams) {
    f->Data(0, "x", 0xF0);
    EXPECT_EQ(f->Delivered(), std::vector<uint16_t>{0});
  }
}

// A stream whose local side takes nothing (its client does not read) holds no more than the
// window of a stream that moves nothing (max(10, keepBufferMin)), and all such streams of a pool
// together at most half of what it holds above its reserve: the streams that move keep room.
// Once its local side takes again, it delivers what it held and asks for the rest.
TEST(LossHandlerReceive, AStreamWhoseLocalSideTakesNothingHoldsOnlyItsPart) {
  LossHandlerSettings settings;
  settings.keepBufferMin = 200;
  DataPoolRef shared;
  shared->Init(512, 1000);  // reserve 125: the stalled streams keep 437 at most
  std::vector<std::unique_ptr<Fixture>> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<Fixture>(settings, 16));
    stalled.back()->netPool = shared;
    stalled.back()->sink->SetAutoComplete(false);
  }
  Fixture moving(settings, 16);
  moving.netPool = shared;
  for (auto& f : stalled)
    for (uint16_t s = 0; s <= 60; ++s) f->Data(s);
  EXPECT_EQ(shared->GetFreeCount(), 1000u - 8 * 61);
  // Half a second later they count as stalled: 437 / 8 = 54 packets each, besides the one each
  // expects next (the one with the sink is another).
  for (int round = 0; round < 2; ++round)
    for (auto& f : stalled) f->io.Advance(round == 0 ? 500 : 25, 25);
  EXPECT_EQ(shared->GetFreeCount(), 1000u - 8 * (1 + 1 + 54));
  for (auto& f : stalled)
    for (uint16_t s = 61; s <= 100; ++s) f->Data(s);
  EXPECT_EQ(shared->GetFreeCount(), 1000u - 8 * (1 + 1 + 54));
  // The stream that moves files as many packets out of order behind a loss as it may (an eighth
  // of the pool).
  for (uint16_t s = 1; s <= 125; ++s) moving.Data(s);
  moving.Data(0, "x", 0xF0);
  EXPECT_EQ(moving.Delivered().size(), 126u);
  // Nothing is asked for while the local side takes nothing.
  Fixture& first = *stalled.front();
  first.io.Advance(1000, 25);
  EXPECT_EQ(first.CountOf(0xF9), 0u);
  // It takes again: the 55 held go, the dropped tail is asked for.
  for (int i = 0; i < 60; ++i) {
    first.sink->CompleteNext();
    first.io.Poll();
  }
  EXPECT_EQ(first.Delivered().size(), 56u);
  first.io.Advance(600, 25);
  ASSERT_GE(first.CountOf(0xF9), 1u);
  for (const auto& r : first.svc->received()) {
    if (TypeOf(r) != 0xF9) continue;
    // One range group: 56 to 100.
    EXPECT_EQ(Bytes(r.bytes.begin() + 12, r.bytes.end()), Cat(Cat(Bytes{0xFF}, Be16(56)), Be16(100)));
  }
}

// Below twice the reserve of the pool the packets arrive in, not even the packet expected next is
// filed: the stages that deliver it need blocks above the reserve, and the datagram receiver
// needs the reserve. It is asked for again once there is room, and the stream waits on our side.
TEST(LossHandlerReceive, TheExpectedPacketLeavesTwiceThePoolsReserve) {
  Fixture f(LossHandlerSettings(), 64);
  f.netPool->SetReserve(8);
  std::vector<memblockref_t<DataContext>> hoard;
  while (f.netPool->GetFreeCount() > 16) hoard.push_back(f.netPool->TryAlloc(MakeTag("HOLD")));
  f.Data(0, "a", 0xF0);
  EXPECT_TRUE(f.Delivered().empty());
  EXPECT_TRUE(f.lh->WaitsOnOurSide());
  hoard.clear();
  f.io.Advance(1000, 25);
  EXPECT_GE(f.CountOf(0xF9), 1u) << "asked for again";
  f.Data(0, "a", 0xF0);
  EXPECT_EQ(f.Delivered(), std::vector<uint16_t>{0});
}

TEST(LossHandlerReceive, NothingBeyondTheEndIsDelivered) {
  Fixture f;
  f.Data(1, "e", 0xF2);
  f.Data(2, "late");    // after the end packet, before the end is delivered
  f.Data(0, "s", 0xF0);
  f.Data(3, "later");   // after the end was delivered
  EXPECT_EQ(f.Delivered(), (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(f.sink->AllBytes(), "se");
  EXPECT_EQ(f.Stats().inLossResend, 2u);
}

// ---------------------------------------------------------------------------------------------
// Two loss handlers over a simulated lossy link

namespace {
std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

void ExpectStreamArrived(const LossyLink& link, LossyLink::SideId from) {
  const LossyLink::SideId to = from == LossyLink::A ? LossyLink::B : LossyLink::A;
  const LossyLink::SinkRecord& r = link.Sink(to);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.afterEnd, 0u);
  EXPECT_EQ(r.misplacedStart, 0u);
  EXPECT_EQ(r.packets, link.PacketsOf(from));
  EXPECT_TRUE(r.bytes == link.Sent(from)) << "bytes differ: " << r.bytes.size() << " of " << link.Sent(from).size();
  EXPECT_TRUE(link.Handler(from).IsDrained());
}
}  // namespace

TEST(LossyLinkTest, RandomImpairmentDeliversBothStreamsByteExact) {
  const std::vector<LinkProfile> profiles = {
      {"clean", 0, 0, 0},
      {"loss 5%", 0.05, 0, 0},
      {"loss 20%", 0.20, 0, 0},
      {"duplicate 5%", 0, 0.05, 0},
      {"reorder 25%", 0, 0, 0.25},
      {"mixed", 0.10, 0.05, 0.20, 8, 30},
  };
  for (const LinkProfile& profile : profiles) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(::testing::Message() << profile.name << " seed " << seed);
      IoDriver io;
      LossyLink link(io, profile, seed);
      link.Send(LossyLink::A, RandomBytes(4000 + seed * 100, seed), seed % 2 == 0);
      link.Send(LossyLink::B, RandomBytes(2500, seed + 100), seed % 2 == 1);
      // The stall bound: a few tail time-outs at 20 % loss fit well inside it.
      ASSERT_TRUE(link.RunUntil([&] { return link.AllDelivered(); }, 120000)) << link.ElapsedMs() << " ms";
      ExpectStreamArrived(link, LossyLink::A);
      ExpectStreamArrived(link, LossyLink::B);

      uint64_t resentByRequest = 0, notFiled = 0;
      for (LossyLink::SideId side : {LossyLink::A, LossyLink::B}) {
        const LossHandler::Statistics s = *LossHandler::StatisticsLock(RefCountPtr<LossHandler>(&link.Handler(side)));
        EXPECT_EQ(s.outPayloadPackets, link.PacketsOf(side));
        uint32_t serviceSent = 0;
        for (uint8_t type = 0xF8; type <= 0xFC; ++type) serviceSent += link.CountSent(side, type);
        EXPECT_EQ(s.outServicePackets, serviceSent);
        resentByRequest += s.outLossResend;
        notFiled += s.inLossResend;
      }
      if (profile.loss == 0 && profile.duplicate == 0 && profile.reorder == 0) {
        EXPECT_EQ(resentByRequest + notFiled, 0u);
      }
      if (profile.loss >= 0.05) {
        EXPECT_GT(resentByRequest, 0u);
      }
      if (profile.duplicate > 0) {
        EXPECT_GT(notFiled, 0u);
      }
    }
  }
}

TEST(LossyLinkTest, TargetedDropsAreMadeGood) {
  enum Target { kFirst, kLast, kFinalAck, kLossRequest, kAcksFor3s };
  struct Case {
    const char* name;
    Target target;
    bool emptyEnd;
    uint32_t atLeastMs;  // the scenario cannot finish sooner
  };
  const std::vector<Case> cases = {
      {"packet 0", kFirst, false, 100},
      // Its copy, 25 ms after it left, made it good.
      {"last data packet", kLast, false, 30},
      {"empty end packet", kLast, true, 30},
      // The probe draws an acknowledgement, which is lost as well; the second probe, twice as
      // late, draws the one that arrives.
      {"final acknowledgement, twice", kFinalAck, false, 250},
      {"a whole loss request", kLossRequest, false, 600},
      {"every acknowledgement for 3 s", kAcksFor3s, false, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoDriver io;
    LossyLink link(io, LinkProfile(), 7);
    link.Send(LossyLink::A, RandomBytes(1500, 7), c.emptyEnd);
    const int32_t last = int32_t(link.PacketsOf(LossyLink::A)) - 1;
    LinkDropRule rule;
    uint32_t expectDropped = 1;
    switch (c.target) {
      case kFirst:
        rule = {LinkDropRule::AtoB, LinkDropRule::kAnyData, 0};
        break;
      case kLast:
        rule = {LinkDropRule::AtoB, LinkDropRule::kAnyData, last};
        break;
      case kFinalAck:
        rule = {LinkDropRule::BtoA, kTypeRecvAck, last, 2};
        expectDropped = 2;
        break;
      case kLossRequest:
        link.AddDropRule({LinkDropRule::AtoB, LinkDropRule::kAnyData, 40});
        rule = {LinkDropRule::BtoA, kTypeLossRequest};
        break;
      case kAcksFor3s:
        rule = {LinkDropRule::BtoA, kTypeRecvAck, LinkDropRule::kAnySeqNum, 0, 0, 3000};
        expectDropped = 0;
        break;
    }
    link.AddDropRule(rule);
    ASSERT_TRUE(link.RunUntil([&] { return link.AllDelivered(); }, 30000)) << link.ElapsedMs() << " ms";
    ExpectStreamArrived(link, LossyLink::A);
    const LinkDropRule& applied = link.Rule(c.target == kLossRequest ? 1 : 0);
    if (expectDropped)
      EXPECT_EQ(applied.dropped, expectDropped);
    else
      EXPECT_GT(applied.dropped, 0u);
    EXPECT_GE(link.ElapsedMs(), c.atLeastMs);
  }
}

// A receiver that already holds as many packets out of order as it may drops the later ones. Their
// sender times out only its oldest packet, about one per acknowledgement interval, so the
// receiver has to ask for the dropped ones itself or a wide window crawls on at a packet a second.
TEST(LossyLinkTest, PacketsDroppedBeyondTheOutOfOrderCapAreAskedForAgain) {
  IoDriver io;
  LossHandlerSettings settings;
  settings.keepBufferMin = settings.keepBufferMax = 1000;
  LossyLink link(io, LinkProfile(), 5, settings, 4);
  link.Send(LossyLink::A, RandomBytes(2000, 5), false);
  // The link's receiving pool of 4096 blocks lets a stream hold 512 out of order.
  ASSERT_GT(link.PacketsOf(LossyLink::A), 512u + 200u);
  link.AddDropRule({LinkDropRule::AtoB, LinkDropRule::kAnyData, 0});
  ASSERT_TRUE(link.RunUntil([&] { return link.AllDelivered(); }, 20000)) << link.ElapsedMs() << " ms";
  ExpectStreamArrived(link, LossyLink::A);
  EXPECT_GT(LossHandler::StatisticsLock(RefCountPtr<LossHandler>(&link.Handler(LossyLink::B)))->inLossResend,
            0u);  // the cap did drop packets
}

// The last packets of a stream lost together: nothing after them tells the receiver they exist,
// so only the sender's time-out brings them. All of them time out at once and have to go again at
// once; one at a time, with an acknowledgement interval between, the stream would need a second
// per lost packet.
TEST(LossyLinkTest, ALostTailGoesAgainAtItsFirstTimeOut) {
  IoDriver io;
  LossyLink link(io, LinkProfile(), 9);
  link.Send(LossyLink::A, RandomBytes(1500, 9), false);
  const int32_t packets = int32_t(link.PacketsOf(LossyLink::A));
  ASSERT_GT(packets, 40);
  for (int32_t seq = packets - 12; seq < packets; ++seq) link.AddDropRule({LinkDropRule::AtoB, LinkDropRule::kAnyData, seq});
  // One time-out (1450 ms), the re-sends, the acknowledgement of the end.
  ASSERT_TRUE(link.RunUntil([&] { return link.AllDelivered(); }, 2500)) << link.ElapsedMs() << " ms";
  ExpectStreamArrived(link, LossyLink::A);
}

// The probe finds a lost tail about a round trip after it left: lost alone, the last packet
// arrives with the probe; lost with the packets before it, the probe shows the receiver the gap,
// which its loss request names.
TEST(LossyLinkTest, ALostTailIsFoundByTheProbeInAboutARoundTrip) {
  for (int32_t lost : {1, 12}) {
    SCOPED_TRACE(lost);
    IoDriver io;
    LossyLink link(io, LinkProfile(), 9);
    link.Send(LossyLink::A, RandomBytes(1500, 9), false);
    const int32_t packets = int32_t(link.PacketsOf(LossyLink::A));
    for (int32_t seq = packets - lost; seq < packets; ++seq)
      link.AddDropRule({LinkDropRule::AtoB, LinkDropRule::kAnyData, seq});
    ASSERT_TRUE(link.RunUntil([&] { return link.AllDelivered(); }, 800)) << link.ElapsedMs() << " ms";
    ExpectStreamArrived(link, LossyLink::A);
  }
}

TEST(LossyLinkTest, StreamLongerThanTheSequenceSpace) {
  IoDriver io;
  LinkProfile profile{"wrap", 0.002, 0.002, 0.02, 3, 10};
  LossyLink link(io, profile, 11, LossHandlerSettings(), 4);
  link.Send(LossyLink::A, RandomBytes(200000, 11), true);
  ASSERT_GT(link.PacketsOf(LossyLink::A), 70000u);
  ASSERT_TRUE(link.RunUntil([&] { return link.AllDelivered(); }, 600000)) << link.ElapsedMs() << " ms";
  ExpectStreamArrived(link, LossyLink::A);
}
