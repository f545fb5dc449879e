/*
 * Feeds blocks of known letters through a packetizer and compares the recorded packets with what
 * went in. Every input carries its index in srcPort and the chain notes which input each byte came
 * from, so one shared checker can verify numbering, flags, context and content. The recorded
 * packets are then fed in order to a second chain, which must give back the same bytes and flags.
 * Bad sequence numbers, types and sizes are expected to surface as a runtime_error whose text
 * contains the failed condition.
 */
#include "common/data_packdepack.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/stream_sink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kHeaderRoom = 14;  // what the loss handler reserves in front of each packet

// One block to feed in. Either flag makes the packetizer send what it holds, even if the packet is
// not full.
struct Input {
  uint32_t size;
  bool push = false;
  bool end = false;
};

// Members are initialised in this order, so `io` must precede `branch`, and `branch` the stages
// built on it. The sink is made in the constructor because it needs the sizes.
struct Chain {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeProducer> producer = FakeProducer::Create(branch);
  RefCountPtr<Packetizer> packetizer = Packetizer::Create("Packetizer", branch);
  RefCountPtr<RecordingSink> packets;
  std::string sent;
  std::vector<size_t> inputOfByte;  // which input each byte sent came in

  Chain(uint32_t packetSize, uint32_t blockSize = 4096, uint32_t blockCount = 64) {
    packets = RecordingSink::Create(branch, blockSize, packetSize, kHeaderRoom, blockCount);
    producer->SetConsumer(packetizer);
    packetizer->SetConsumer(packets);
  }
  // Runs before the members are destroyed, so handlers still queued at shutdown are polled while
  // the stages exist.
  ~Chain() {
    branch->Shutdown();
    io.Poll();
  }

  // Sends one input (allocated through the packetizer, as the compressor does) whose context
  // carries its index in srcPort; returns whether its completion came back.
  bool Send(const Input& in) {
    // The letters repeat every 23 bytes and go on across inputs: after 600 bytes the next input
    // starts with 'c' (600 % 23 = 2). Lost or swapped bytes therefore show up in the comparison,
    // unless the shift is a multiple of 23.
    std::string bytes(in.size, '\0');
    for (char& c : bytes) c = char('a' + (sent.size() + (&c - bytes.data())) % 23);
    memblockref_t<DataContext> block = MakeStreamBlock(*packetizer, bytes, in.push, in.end);
    block.context().srcPort = uint16_t(index);
    block.context().streamId = 0x51;
    sent += bytes;
    // One entry per byte, all with this input's index. An empty input adds no entry but still uses
    // up an index.
    inputOfByte.insert(inputOfByte.end(), bytes.size(), index++);
    return SendAndDrain(io, *producer, std::move(block));
  }

  // Index of the next input; after Send the input just sent is `index - 1`.
  size_t index = 0;
};

// The downlink: a producer standing in for the loss handler, the depacketizer and a sink.
struct DepacketizerChain {
  // The branch comes from the caller, who also has to shut it down.
  RefCountPtr<Depacketizer> depacketizer;
  RefCountPtr<RecordingSink> stream;
  RefCountPtr<FakeProducer> loss;

  DepacketizerChain(const RefCountPtr<DataBranch>& branch, uint32_t blockSize, uint32_t blockCount = 64) {
    depacketizer = Depacketizer::Create("Depacketizer", branch);
    stream = RecordingSink::Create(branch, blockSize, blockSize, 0, blockCount);
    loss = FakeProducer::Create(branch);
    loss->SetConsumer(depacketizer);
    depacketizer->SetConsumer(stream);
  }
  // A packet as the loss handler delivers it: `bytes` with the context `context`.
  memblockref_t<DataContext> Packet(const std::string& bytes, const DataContext& context) {
    // The whole context is replaced afterwards, so the type and flags set by the helper do not
    // survive.
    memblockref_t<DataContext> block = MakeStreamBlock(*depacketizer, bytes);
    block.context() = context;
    return block;
  }
};

// What holds for any input: numbering, kind, tag, the single streamStart, the context of the
// oldest block carried, and the bytes in order (all of them once the last input was flagged).
void CheckPackets(const Chain& c, bool flushed = true) {
  const auto& items = c.packets->items();
  // Position in `sent` of the first byte of the current packet.
  size_t offset = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    const DataContext& ctx = items[i].context;
    EXPECT_EQ(ctx.type, DataContext::DGram);
    EXPECT_EQ(ctx.seqNum, uint16_t(i));
    EXPECT_EQ(ctx.streamStart, i == 0);
    EXPECT_EQ(ctx.streamId, 0x51u);
    EXPECT_EQ(TagToString(items[i].tag), "PACK");
    // An empty packet has no oldest byte, and after all data went out `offset` equals the size of
    // `inputOfByte`, so the lookup would read past its end.
    if (!items[i].bytes.empty()) {
      // With inputs of 600, 600 and 600 and packets of 1000, the second packet starts at byte
      // 1000, which came in input 1.
      EXPECT_EQ(ctx.srcPort, c.inputOfByte[offset]) << "context of the oldest block";
    }
    offset += items[i].bytes.size();
  }
  // Without a flag on the last input the tail is still held back: 1001 bytes give one packet of
  // 1000, and only that prefix can be compared.
  if (flushed)
    EXPECT_EQ(c.packets->AllBytes(), c.sent);
  else
    EXPECT_EQ(c.packets->AllBytes(), c.sent.substr(0, offset));
}

}  // namespace

TEST(Packetizer, CutsWhenAPacketIsFullOrTheInputIsFlagged) {
  constexpr uint32_t P = 1000;
  struct Out {
    uint32_t size;
    bool push, end;
    size_t afterInput;  // the input whose Filter calls emitted it
  };
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<Out> packets;
  };
  // In the first case 600 + 600 yields a packet of 1000 and leaves 200; the third input raises
  // that to 800, which the empty push releases. In the last case 1001 leaves 1, 998 more make 999,
  // and the pushed byte fills the packet to exactly 1000, so one packet is both full and pushed.
  const std::vector<Case> cases = {
      {"600+600+600 fill one packet, an empty push sends the waiting 800",
       {{600}, {600}, {600}, {0, true}},
       {{1000, false, false, 1}, {800, true, false, 3}}},
      {"2500 with end as first input", {{2500, false, true}}, {{1000, false, false, 0}, {1000, false, false, 0},
                                                              {500, false, true, 0}}},
      {"end after all data went out travels on an empty packet",
       {{P, true}, {0, false, true}},
       {{P, true, false, 0}, {0, false, true, 1}}},
      {"empty unflagged input yields nothing", {{0}}, {}},
      {"0 pushed", {{0, true}}, {{0, true, false, 0}}},
      {"1 waits", {{1}}, {}},
      {"1 pushed", {{1, true}}, {{1, true, false, 0}}},
      {"P-1 waits", {{P - 1}}, {}},
      {"P-1 pushed", {{P - 1, true}}, {{P - 1, true, false, 0}}},
      {"P", {{P}}, {{P, false, false, 0}}},
      {"P pushed", {{P, true}}, {{P, true, false, 0}}},
      {"P+1: one full packet, 1 waits", {{P + 1}}, {{P, false, false, 0}}},
      {"P+1 pushed: push only on the last", {{P + 1, true}}, {{P, false, false, 0}, {1, true, false, 0}}},
      {"P+1 ending", {{P + 1, false, true}}, {{P, false, false, 0}, {1, false, true, 0}}},
      {"a packet joins the waiting bytes and the next input's head",
       {{P - 1}, {2, true}},
       {{P, false, false, 1}, {1, true, false, 1}}},
      {"the tail of a cut block is moved to its front before more is appended",
       {{P + 1}, {P - 2}, {1, true}},
       {{P, false, false, 0}, {P, true, false, 2}}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh chain for each case, because numbering and streamStart begin with the first packet
    // of a packetizer.
    Chain c(P);
    std::vector<size_t> emittedAfter;
    for (const Input& in : tc.inputs) {
      ASSERT_TRUE(c.Send(in));
      // Only the entries added by the resize get the value, so packets seen earlier keep the input
      // that emitted them.
      emittedAfter.resize(c.packets->items().size(), c.index - 1);
    }
    const auto& items = c.packets->items();
    // Fatal, since the loop below indexes the expected packets by the position of the actual ones.
    ASSERT_EQ(items.size(), tc.packets.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE("packet " + std::to_string(i));
      EXPECT_EQ(items[i].bytes.size(), tc.packets[i].size);
      EXPECT_EQ(items[i].context.push, tc.packets[i].push);
      EXPECT_EQ(items[i].context.streamEnd, tc.packets[i].end);
      EXPECT_EQ(emittedAfter[i], tc.packets[i].afterInput);
    }
    for (const auto& done : c.producer->completions()) EXPECT_FALSE(done.result);
    // After an unflagged last input some bytes still wait in the packetizer.
    const bool flushed = tc.inputs.back().push || tc.inputs.back().end;
    CheckPackets(c, flushed);
  }
}

TEST(Packetizer, RandomStreamsSurviveARoundTripThroughTheDepacketizer) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The first two seeds force packet sizes 1 and 2; the others draw from 1 to 1500.
    const uint32_t packetSize = seed <= 2 ? seed : 1 + rng() % 1500;
    Chain c(packetSize, 4096, 64);
    const int inputs = 1 + int(rng() % 40);
    for (int i = 0; i < inputs; ++i) {
      // About a quarter of the inputs are empty and a fifth are pushed; only the last one ends the
      // stream. Braces evaluate left to right, so the draws come in a fixed order and a seed
      // repeats its run.
      Input in{uint32_t(rng() % 4) == 0 ? 0u : uint32_t(rng() % 3000), rng() % 5 == 0, i == inputs - 1};
      ASSERT_TRUE(c.Send(in));
    }
    CheckPackets(c);
    const auto& items = c.packets->items();
    ASSERT_FALSE(items.empty());
    for (size_t i = 0; i < items.size(); ++i) {
      const bool flagged = items[i].context.push || items[i].context.streamEnd;
      if (!flagged) {
        EXPECT_EQ(items[i].bytes.size(), packetSize) << "only a flagged packet may be short";
      }
      // The end flag belongs on the final packet alone, even when the last input is cut into
      // several.
      EXPECT_EQ(items[i].context.streamEnd, i + 1 == items.size());
    }

    // Downlink: the same packets, in order, come back out as the same Stream bytes and flags.
    DepacketizerChain down(c.branch, 4096);
    const auto& stream = down.stream;
    for (const auto& packet : items) ASSERT_TRUE(SendAndDrain(c.io, *down.loss, down.Packet(packet.bytes, packet.context)));
    EXPECT_EQ(stream->AllBytes(), c.sent);
    // One stream block comes out per packet, which lets the flags be compared index by index.
    ASSERT_EQ(stream->items().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(stream->items()[i].context.type, DataContext::Stream);
      EXPECT_EQ(stream->items()[i].context.push, items[i].context.push);
      EXPECT_EQ(stream->items()[i].context.streamEnd, items[i].context.streamEnd);
    }
  }
}

TEST(Packetizer, SequenceNumbersWrapAfter65536Packets) {
  Chain c(1, 4096, 16);
  constexpr uint32_t kPackets = 65536 + 2;
  // With a packet size of 1 every byte becomes a packet. Sixteen inputs of 4000 make 64000 and the
  // last brings 1538 with push set, giving 65538 in all.
  for (uint32_t sent = 0; sent < kPackets; sent += 4000) {
    ASSERT_TRUE(c.Send({std::min<uint32_t>(4000, kPackets - sent), sent + 4000 >= kPackets}));
  }
  const auto& items = c.packets->items();
  ASSERT_EQ(items.size(), kPackets);
  EXPECT_EQ(items[65535].context.seqNum, 65535);
  EXPECT_EQ(items[65536].context.seqNum, 0) << "the 65,537th packet";
  EXPECT_EQ(items[65537].context.seqNum, 1);
  // streamStart marks the first packet of the stream, not every packet numbered 0.
  EXPECT_FALSE(items[65536].context.streamStart);

  // The depacketizer follows across the wrap.
  DepacketizerChain down(c.branch, 64, 4);
  // This sink has only 4 blocks, so each packet is polled through before the next one is made.
  for (const auto& packet : items) {
    down.loss->Send(down.Packet(packet.bytes, packet.context));
    c.io.Poll();
  }
  EXPECT_EQ(down.stream->items().size(), kPackets);
  EXPECT_EQ(down.stream->AllBytes(), c.sent);
}

TEST(Depacketizer, AMissingRepeatedOrMistypedPacketIsAnAssertion) {
  struct Case {
    const char* name;
    // Sequence numbers in sending order. All but the last must be accepted; the last must trip the
    // assertion.
    std::vector<uint16_t> seqs;
    DataContext::Type lastType;
    const char* expression;
  };
  const std::vector<Case> cases = {
      {"0, 1, 3: a packet is missing", {0, 1, 3}, DataContext::DGram, "input.context().seqNum == m_seqNum"},
      {"0, 0: a packet is repeated", {0, 0}, DataContext::DGram, "input.context().seqNum == m_seqNum"},
      {"1 first", {1}, DataContext::DGram, "input.context().seqNum == m_seqNum"},
      {"a Stream block", {0, 1}, DataContext::Stream, "input.context().type == DataContext::DGram"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    IoDriver io;
    auto branch = io.MakeBranch();
    DepacketizerChain down(branch, 256);
    for (size_t i = 0; i < tc.seqs.size(); ++i) {
      DataContext context;
      context.type = i + 1 == tc.seqs.size() ? tc.lastType : DataContext::DGram;
      context.seqNum = tc.seqs[i];
      memblockref_t<DataContext> block = down.Packet("p" + std::to_string(i), context);
      if (i + 1 < tc.seqs.size()) {
        ASSERT_TRUE(SendAndDrain(io, *down.loss, std::move(block)));
        continue;
      }
      try {
        // The assertion is thrown out of Send itself, so no draining is needed to see it.
        down.loss->Send(std::move(block));
        ADD_FAILURE() << "no assertion";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(tc.expression), std::string::npos) << e.what();
      }
    }
    // The refused packet must not reach the sink.
    EXPECT_EQ(down.stream->items().size(), tc.seqs.size() - 1);
    branch->Shutdown();
    io.Poll();
  }
}

TEST(Packetizer, AConsumerThatCannotHoldAPacketIsAnAssertion) {
  struct Case {
    const char* name;
    uint32_t blockSize, packetSize;
    const char* expression;
  };
  // A packet size of 0 would cut empty packets from the same bytes for ever.
  const std::vector<Case> cases = {
      {"packet size 0", 256, 0, "packetSize > 0"},
      {"blocks smaller than the packet size", 100, 200, "output.size() >= packetSize"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The constructor takes the packet size first, the reverse of the order in Case.
    Chain c(tc.packetSize, tc.blockSize);
    try {
      // Pushed, so that the 10 bytes need an output packet at once instead of waiting for more.
      c.Send({10, true});
      ADD_FAILURE() << "no assertion";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(tc.expression), std::string::npos) << e.what();
    }
    EXPECT_TRUE(c.packets->items().empty());
  }
}
