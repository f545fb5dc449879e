/*
 * Sends real UDP datagrams over loopback through the relay and compares what comes out with the
 * relay's counters and, in two tests, with its capture file. Each datagram carries a running
 * index, so an arrival shows which one was lost, repeated, overtaken or altered. The fixture binds
 * both sockets before StartRelay, which needs the server's address; Pass then sends in batches,
 * collects the arrivals and checks them against the counters. Traffic from the server needs the
 * relay's B-side endpoint, which is known once a client datagram has come through. Impairments
 * with a probability are checked against wide bounds under fixed seeds.
 */
#include "tools/impairment_relay.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <poll.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Names the direction in test output instead of its byte.
void PrintTo(RelayDirection direction, std::ostream* os) {
  *os << (direction == RelayDirection::AtoB ? "A to B" : "B to A");
}

namespace {

using boost::asio::ip::udp;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A datagram shaped like ours: marker, type, stream id at 8, sequence number at 12, and the
// test's own running index at 14 so that every datagram can be told apart.
Bytes Datagram(uint8_t type, uint32_t stream, uint16_t seq, uint32_t index, size_t size = 40) {
  // Sizes below 18 are raised to 18, since the index occupies bytes 14 to 17. The filler depends
  // on the index, so neighbouring datagrams differ in their payload too: index 40 gives 280,
  // stored as 24.
  Bytes d(std::max<size_t>(size, 18), uint8_t(index * 7));
  d[0] = 0x71;
  d[1] = type;
  // Highest byte first: stream 300 becomes 00 00 01 2C at offsets 8 to 11.
  for (int i = 0; i < 4; ++i) d[8 + i] = uint8_t(stream >> (24 - 8 * i));
  d[12] = uint8_t(seq >> 8);
  d[13] = uint8_t(seq);
  for (int i = 0; i < 4; ++i) d[14 + i] = uint8_t(index >> (24 - 8 * i));
  return d;
}

// Reads back what Datagram() stored at 14, so the argument needs at least 18 bytes. The result
// means nothing once those bytes were corrupted, which is why the corruption test matches by
// position instead.
uint32_t IndexOf(const Bytes& d) {
  return uint32_t(d[14]) << 24 | uint32_t(d[15]) << 16 | uint32_t(d[16]) << 8 | d[17];
}

// The index equals the position in the vector, so sent[IndexOf(d)] finds the original of an
// arrival. The sequence number is the same value cut to 16 bits.
std::vector<Bytes> Numbered(size_t count, size_t size = 40) {
  std::vector<Bytes> out;
  for (size_t i = 0; i < count; ++i) out.push_back(Datagram(0xF1, 1, uint16_t(i), uint32_t(i), size));
  return out;
}

// Waits up to `timeoutMs` for one datagram; 0 takes only what is already queued. Nothing in time,
// or a failing poll, gives nullopt, while a failing receive throws.
std::optional<Bytes> Receive(udp::socket& socket, int timeoutMs, udp::endpoint* from = nullptr) {
  pollfd p{socket.native_handle(), POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
  // Larger than the largest UDP payload, so a datagram is never cut short and its size can be
  // compared.
  Bytes buffer(65536);
  udp::endpoint sender;
  size_t n = socket.receive_from(boost::asio::buffer(buffer), sender);
  buffer.resize(n);
  if (from) *from = sender;
  return buffer;
}

// How many datagrams the counters promise at the far end: a received one is dropped for one reason
// or forwarded, and a duplicate adds one. 2000 received with 500 duplicated make 2500. Held-back
// and corrupted ones still arrive, so they do not appear in the sum.
uint64_t Delivered(const RelayCounters& c) {
  return c.received - c.droppedTargeted - c.droppedLoss - c.droppedBurst - c.droppedRate + c.duplicated;
}

// One record of the capture. In the file the fields before the bytes take 16 bytes: direction,
// flags, two of flow, four of length, eight of time, with the multi-byte values highest byte
// first.
struct CaptureRecord {
  uint8_t direction;
  uint8_t flags;
  uint16_t flow;
  uint64_t micros;
  Bytes bytes;
};

// Parses the whole capture and fails the calling test on a wrong magic, a record that runs past
// the end or left-over bytes. The relay must be stopped first, so that the file is complete.
std::vector<CaptureRecord> ReadCapture(const std::string& path) {
  std::string file = ReadFileText(path);
  EXPECT_GE(file.size(), sizeof kCaptureMagic);
  EXPECT_EQ(file.substr(0, 8), std::string(kCaptureMagic, 8));
  std::vector<CaptureRecord> records;
  // The step through uint8_t keeps bytes above 0x7F from being sign-extended, and the 64-bit
  // result gives the shifts below room.
  auto at = [&](size_t i) { return uint64_t(uint8_t(file[i])); };
  size_t pos = 8;
  while (pos + kCaptureRecordHeaderSize <= file.size()) {
    CaptureRecord r;
    r.direction = uint8_t(at(pos));
    r.flags = uint8_t(at(pos + 1));
    r.flow = uint16_t(at(pos + 2) << 8 | at(pos + 3));
    size_t n = size_t(at(pos + 4) << 24 | at(pos + 5) << 16 | at(pos + 6) << 8 | at(pos + 7));
    r.micros = 0;
    for (int i = 0; i < 8; ++i) r.micros = r.micros << 8 | at(pos + 8 + i);
    pos += kCaptureRecordHeaderSize;
    EXPECT_LE(pos + n, file.size()) << "record overruns the capture";
    // EXPECT_LE reports but does not stop, so this break keeps assign() from reading past the end
    // of the file.
    if (pos + n > file.size()) break;
    r.bytes.assign(file.begin() + long(pos), file.begin() + long(pos + n));
    pos += n;
    records.push_back(std::move(r));
  }
  // Also catches a tail too short for a record header, which ends the loop without an error of its
  // own.
  EXPECT_EQ(pos, file.size());
  return records;
}

// A client and a server on loopback with the relay between them; the tests send through it in
// either direction, paced so that the kernel's socket buffers never drop anything themselves.
class RelayTest : public ::testing::Test {
 protected:
  // Port 0 lets the kernel choose free ports, so tests can run side by side. StartRelay reads the
  // server's chosen port afterwards.
  void SetUp() override {
    for (udp::socket* s : {&client, &server}) {
      s->open(udp::v4());
      s->bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    }
  }

  // Starts a fresh relay with its counters at zero. `relayB` is left alone, so a test that
  // restarts the relay and then sends from B to A must reset it: the old endpoint belonged to the
  // old relay.
  void StartRelay(const ImpairmentProfile& aToB, const ImpairmentProfile& bToA = {}, uint64_t seed = 7,
                  const std::string& capture = std::string()) {
    ImpairmentRelay::Options options;
    options.target = server.local_endpoint();
    options.seed = seed;
    options.aToB = aToB;
    options.bToA = bToA;
    options.capturePath = capture;
    relay = std::make_unique<ImpairmentRelay>(options);
    relay->Start();
  }

  // Sends `datagrams` through the relay in `direction` and returns what came out at the other
  // end, in arrival order.
  std::vector<Bytes> Pass(RelayDirection direction, const std::vector<Bytes>& datagrams, size_t batch = 64) {
    bool aToB = direction == RelayDirection::AtoB;
    // The primer passes the A-to-B profile and shows up in that direction's counters and in the
    // capture. Its endpoint is kept, so later calls on the same relay send no second primer.
    if (!aToB && !relayB) {
      // The server answers the relay's B-side socket, which exists once the client spoke.
      client.send_to(boost::asio::buffer(Datagram(0x01, 0, 0, 0xFFFFFFFF)), relay->listenEndpoint());
      udp::endpoint from;
      EXPECT_TRUE(Receive(server, 2000, &from)) << "the primer did not pass the relay";
      relayB = from;
    }
    udp::socket& sender = aToB ? client : server;
    udp::socket& receiver = aToB ? server : client;
    udp::endpoint to = aToB ? relay->listenEndpoint() : *relayB;
    // Counters run on for the life of the relay; differences from here let a test call Pass
    // several times.
    RelayCounters before = relay->GetCounters(direction);
    std::vector<Bytes> arrived;
    // Collects until nothing has arrived for `timeoutMs`; every arrival starts the wait anew.
    auto drain = [&](int timeoutMs) {
      while (auto d = Receive(receiver, timeoutMs)) arrived.push_back(*d);
    };
    // 130 datagrams in batches of 64 go out up to 64, 128 and 130. After each batch the relay must
    // have counted all datagrams sent so far before the next one goes out, which bounds what waits
    // in its socket buffer.
    for (size_t i = 0; i < datagrams.size(); i += batch) {
      size_t end = std::min(datagrams.size(), i + batch);
      for (size_t j = i; j < end; ++j) sender.send_to(boost::asio::buffer(datagrams[j]), to);
      auto deadline = std::chrono::steady_clock::now() + 5s;
      // `end` counts from the start of the pass, like the difference it is compared with. If a
      // datagram never reaches the relay, the deadline ends the wait and the checks at the end
      // report the shortfall.
      while (relay->GetCounters(direction).received - before.received < end &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100us);
      drain(0);
    }
    // Delayed, held-back and duplicated datagrams may still be on their way. Arrivals are compared
    // with the counters only once everything sent is counted as received, since a partial count
    // would promise too little.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      RelayCounters now = relay->GetCounters(direction);
      if (now.received - before.received == datagrams.size() &&
          arrived.size() >= Delivered(now) - Delivered(before))
        break;
      drain(1);
    }
    drain(20);  // anything beyond what the counters promise would show up here
    // Read again after the last drain, so that the counters cover everything in `arrived`. Send
    // errors are compared as a total, so one from an earlier pass on this relay fails here as
    // well.
    RelayCounters after = relay->GetCounters(direction);
    EXPECT_EQ(after.received - before.received, datagrams.size());
    EXPECT_EQ(arrived.size(), Delivered(after) - Delivered(before));
    EXPECT_EQ(after.forwarded - before.forwarded, arrived.size());
    EXPECT_EQ(after.sendErrors, 0u);
    return arrived;
  }

  RelayCounters Counters(RelayDirection direction = RelayDirection::AtoB) {
    return relay->GetCounters(direction);
  }

  // Declared before the sockets, which are built on it and must be destroyed first. The tests
  // never run it: both sockets are used with blocking calls.
  boost::asio::io_context io;
  udp::socket client{io};
  udp::socket server{io};
  // Where the server sends to reach the client through the relay; empty until Pass has sent its
  // primer.
  std::optional<udp::endpoint> relayB;
  std::unique_ptr<ImpairmentRelay> relay;
  TempDir dir;
};

class RelayDirectionTest : public RelayTest, public ::testing::WithParamInterface<RelayDirection> {
 protected:
  // The profile goes to the direction under test; the other direction stays clean.
  void StartWith(const ImpairmentProfile& profile) {
    // With B to A under test, the unimpaired A-to-B side also guarantees that the primer in Pass
    // is not dropped by a profile.
    if (GetParam() == RelayDirection::AtoB)
      StartRelay(profile);
    else
      StartRelay({}, profile);
  }
};

INSTANTIATE_TEST_SUITE_P(BothDirections, RelayDirectionTest,
                         ::testing::Values(RelayDirection::AtoB, RelayDirection::BtoA),
                         [](const auto& info) { return info.param == RelayDirection::AtoB ? "AtoB" : "BtoA"; });

TEST_P(RelayDirectionTest, RandomLossStaysWithinBoundsAndKeepsOrder) {
  ImpairmentProfile profile;
  profile.loss = 0.1;
  StartWith(profile);
  std::vector<Bytes> arrived = Pass(GetParam(), Numbered(4000));
  RelayCounters c = Counters(GetParam());
  // Mean 400, standard deviation 19: the bounds are five deviations wide.
  EXPECT_GE(c.droppedLoss, 300u);
  EXPECT_LE(c.droppedLoss, 500u);
  // With loss as the sole impairment, each missing datagram must be explained by this counter.
  EXPECT_EQ(arrived.size(), 4000 - c.droppedLoss);
  // Strictly rising indexes rule out duplicates as well as reordering.
  for (size_t i = 1; i < arrived.size(); ++i) ASSERT_LT(IndexOf(arrived[i - 1]), IndexOf(arrived[i]));
  RelayDirection other = GetParam() == RelayDirection::AtoB ? RelayDirection::BtoA : RelayDirection::AtoB;
  EXPECT_EQ(Counters(other).droppedLoss, 0u);
}

TEST_P(RelayDirectionTest, BurstLossComesInRuns) {
  ImpairmentProfile profile;
  profile.enterBad = 0.02;  // mean loss 0.02 / 0.22 = 9 %, mean run 5
  profile.leaveBad = 0.2;
  StartWith(profile);
  std::vector<Bytes> arrived = Pass(GetParam(), Numbered(5000));
  RelayCounters c = Counters(GetParam());
  EXPECT_EQ(c.droppedLoss, 0u);
  // 9 % of 5000 is about 455. The bounds are wide because losses come in clusters, which makes the
  // total vary more than with independent loss.
  EXPECT_GE(c.droppedBurst, 250u);
  EXPECT_LE(c.droppedBurst, 750u);
  std::vector<bool> got(5000, false);
  for (const Bytes& d : arrived) got[IndexOf(d)] = true;
  size_t lost = 0, runs = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i]) continue;
    ++lost;
    // A run starts at a lost datagram whose predecessor arrived. Losses at 3, 4, 5 and 9 are four
    // in two runs, a mean of 2.
    if (i == 0 || got[i - 1]) ++runs;
  }
  EXPECT_EQ(lost, c.droppedBurst);
  // Stops the test before the division below if nothing was lost.
  ASSERT_GT(runs, 0u);
  // Independent loss at 9 % would give runs of 1.1 on average.
  EXPECT_GE(double(lost) / double(runs), 3.0);
}

TEST_P(RelayDirectionTest, DuplicationSendsExactSecondCopies) {
  ImpairmentProfile profile;
  profile.duplicate = 0.25;
  StartWith(profile);
  std::vector<Bytes> sent = Numbered(2000);
  std::vector<Bytes> arrived = Pass(GetParam(), sent);
  RelayCounters c = Counters(GetParam());
  // The mean is 500 with a standard deviation of about 19, so the bounds are five deviations wide.
  EXPECT_GE(c.duplicated, 400u);
  EXPECT_LE(c.duplicated, 600u);
  std::map<uint32_t, int> copies;
  for (const Bytes& d : arrived) {
    ASSERT_EQ(d, sent[IndexOf(d)]);
    ++copies[IndexOf(d)];
  }
  // Every original arrived at least once; together with the limit of two copies, the number seen
  // twice must equal the relay's count.
  EXPECT_EQ(copies.size(), 2000u);
  size_t twice = 0;
  for (auto& [index, n] : copies) {
    EXPECT_LE(n, 2) << index;
    twice += n == 2;
  }
  EXPECT_EQ(twice, c.duplicated);
}

TEST_P(RelayDirectionTest, HoldBackReordersWithoutLosingAnything) {
  ImpairmentProfile profile;
  profile.reorder = 0.1;
  profile.reorderDelay = 5ms;
  StartWith(profile);
  std::vector<Bytes> arrived = Pass(GetParam(), Numbered(1000));
  ASSERT_EQ(arrived.size(), 1000u);
  std::set<uint32_t> seen;
  size_t overtaken = 0;
  uint32_t highest = 0;
  for (const Bytes& d : arrived) {
    uint32_t index = IndexOf(d);
    EXPECT_TRUE(seen.insert(index).second);
    // Counts arrivals behind a later index. In the order 0, 2, 3, 1 the highest is 3 when 1
    // arrives, so one was overtaken.
    if (index < highest) ++overtaken;
    highest = std::max(highest, index);
  }
  RelayCounters c = Counters(GetParam());
  EXPECT_GE(c.heldBack, 50u);
  // A held-back datagram arrives behind later ones unless it was the last of its batch.
  EXPECT_GT(overtaken, c.heldBack / 2);
  // A datagram that was not held back keeps its place among the others, so it cannot add to the
  // count.
  EXPECT_LE(overtaken, c.heldBack);
}

TEST_F(RelayTest, CorruptionChangesExactlyOneBitOrOneByte) {
  for (CorruptMode mode : {CorruptMode::FlipBit, CorruptMode::FlipByte}) {
    SCOPED_TRACE(mode == CorruptMode::FlipBit ? "bit" : "byte");
    ImpairmentProfile profile;
    profile.corrupt = 0.3;
    profile.corruptMode = mode;
    relay.reset();
    StartRelay(profile);
    // Small datagrams make full coverage likely: about 300 corruptions spread over 24 offsets hit
    // each one about 12 times.
    std::vector<Bytes> sent = Numbered(1000, 24);
    std::vector<Bytes> arrived = Pass(RelayDirection::AtoB, sent);
    ASSERT_EQ(arrived.size(), sent.size());
    size_t changed = 0;
    std::set<size_t> offsets;
    // Compared by position, which needs the order kept and nothing lost: the corrupted byte may be
    // part of the index.
    for (size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(arrived[i].size(), sent[i].size());
      int bytesDiffering = 0;
      for (size_t k = 0; k < sent[i].size(); ++k) {
        // XOR leaves exactly the changed bits set, so the bit mode must show a single one.
        uint8_t x = sent[i][k] ^ arrived[i][k];
        if (!x) continue;
        ++bytesDiffering;
        offsets.insert(k);
        if (mode == CorruptMode::FlipBit) {
          EXPECT_EQ(std::bitset<8>(x).count(), 1u);
        }
      }
      EXPECT_LE(bytesDiffering, 1);
      changed += bytesDiffering;
    }
    EXPECT_EQ(changed, Counters().corrupted);
    // The mean is 300 with a standard deviation of about 14.5, so 70 either way is nearly five
    // deviations.
    EXPECT_GE(changed, 230u);
    EXPECT_LE(changed, 370u);
    // Anywhere in the datagram, the header included.
    EXPECT_EQ(offsets.size(), 24u);
  }
}

TEST_F(RelayTest, TargetedDropsDropExactlyWhatTheyName) {
  // Stream 100: data 0..9 each followed by its RecvAck; LossRequests of stream 200 in between;
  // then two re-sends of data 5 and data 5 of stream 300.
  std::vector<Bytes> traffic;
  std::vector<std::string> labels;
  // The index is the datagram's place in `traffic` and so its place in `labels`, which turns an
  // arrival back into a name. Labels must be unique, since they are gathered in sets.
  auto add = [&](uint8_t type, uint32_t stream, uint16_t seq, const std::string& label) {
    traffic.push_back(Datagram(type, stream, seq, uint32_t(traffic.size())));
    labels.push_back(label);
  };
  for (uint16_t s = 0; s < 10; ++s) {
    add(0xF1, 100, s, "data100/" + std::to_string(s));
    add(0xF8, 100, s, "ack100/" + std::to_string(s));
    add(0xF9, 200, 0, "lossreq#" + std::to_string(s + 1));
  }
  add(0xF5, 100, 5, "resend1");
  add(0xF5, 100, 5, "resend2");
  add(0xF1, 300, 5, "data300/5");

  auto rule = [](uint8_t from, uint8_t to) {
    DropRule r;
    r.typeFrom = from;
    r.typeTo = to;
    return r;
  };
  struct Case {
    const char* name;
    std::vector<DropRule> rules;
    std::set<std::string> dropped;
  };
  std::vector<Case> cases;
  {
    Case c{"every RecvAck", {rule(0xF8, 0xF8)}, {}};
    for (int s = 0; s < 10; ++s) c.dropped.insert("ack100/" + std::to_string(s));
    cases.push_back(c);
  }
  {
    // `first` counts matches from 1: two LossRequests pass, the third is dropped, and `count` ends
    // the rule there.
    DropRule r = rule(0xF9, 0xF9);
    r.first = 3;
    r.count = 1;
    cases.push_back({"the third LossRequest", {r}, {"lossreq#3"}});
  }
  {
    // No type range is set, yet the RecvAck of 5 passes although it follows data100/5 directly:
    // the default range covers stream data and not acks. resend1 is the second match and uses up
    // the count, so resend2 and data300/5 pass.
    DropRule r;
    r.seqNum = 5;
    r.count = 2;
    cases.push_back({"stream data 5, twice", {r}, {"data100/5", "resend1"}});
  }
  {
    DropRule r;
    r.seqNum = 5;
    r.streamId = 300;
    cases.push_back({"stream data 5 of stream 300", {r}, {"data300/5"}});
  }
  {
    DropRule r = rule(0xF8, 0xF8);
    r.seqNum = 5;
    cases.push_back({"the RecvAck of 5", {r}, {"ack100/5"}});
  }
  {
    // Each rule counts its own matches. The first skips data 0 and drops the second to fourth
    // match, data 1 to 3. The second ignores the acks, which belong to stream 100, so its tenth
    // match is lossreq#10.
    DropRule a = rule(0xF0, 0xF7);
    a.first = 2;
    a.count = 3;
    DropRule b = rule(0xF8, 0xF9);
    b.streamId = 200;
    b.first = 10;
    cases.push_back({"two rules", {a, b}, {"data100/1", "data100/2", "data100/3", "lossreq#10"}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImpairmentProfile profile;
    profile.drops = c.rules;
    // A new relay for each case starts the rules' match counts and the counters from zero.
    relay.reset();
    StartRelay(profile);
    std::vector<Bytes> arrived = Pass(RelayDirection::AtoB, traffic, 8);
    // Starts with every label and strikes out the arrivals; what remains was dropped.
    std::set<std::string> missing;
    for (const std::string& l : labels) missing.insert(l);
    for (const Bytes& d : arrived) missing.erase(labels[IndexOf(d)]);
    EXPECT_EQ(missing, c.dropped);
    EXPECT_EQ(Counters().droppedTargeted, c.dropped.size());
  }
}

TEST_F(RelayTest, TimeWindowDropsEveryMatchingDatagramInsideIt) {
  ImpairmentProfile profile;
  DropRule r;
  r.typeFrom = r.typeTo = 0xF8;
  r.to = 2000ms;  // wide enough for a loaded machine to pass the early datagrams inside it
  profile.drops = {r};
  // Taken before the relay starts, so the elapsed time checked below is, if anything, too long.
  auto started = std::chrono::steady_clock::now();
  StartRelay(profile);
  std::vector<Bytes> early;
  // Odd indexes get the type the rule names, so five of the ten are dropped and five pass.
  for (uint32_t i = 0; i < 10; ++i) early.push_back(Datagram(i % 2 ? 0xF8 : 0xF1, 1, 0, i));
  std::vector<Bytes> arrived = Pass(RelayDirection::AtoB, early);
  ASSERT_LT(std::chrono::steady_clock::now() - started, 1900ms) << "machine too slow for the window";
  ASSERT_EQ(arrived.size(), 5u);
  for (const Bytes& d : arrived) EXPECT_EQ(d[1], 0xF1);
  std::this_thread::sleep_until(started + 2100ms);
  std::vector<Bytes> late;
  for (uint32_t i = 0; i < 5; ++i) late.push_back(Datagram(0xF8, 1, 0, 100 + i));
  // The same type as the five dropped before now passes, and the drop counter below stays at five.
  EXPECT_EQ(Pass(RelayDirection::AtoB, late).size(), 5u);
  EXPECT_EQ(Counters().droppedTargeted, 5u);
}

TEST_F(RelayTest, DelayAndRateCapHoldDatagramsBackAndTailDrop) {
  ImpairmentProfile profile;
  profile.delay = 30ms;
  profile.rateBitsPerSecond = 8000000;  // 1000 bytes per millisecond
  profile.queueBytes = 20000;
  StartRelay(profile);
  std::vector<Bytes> burst = Numbered(60, 1000);
  auto sentAt = std::chrono::steady_clock::now();
  // Sent directly rather than through Pass, which returns no arrival times.
  for (const Bytes& d : burst) client.send_to(boost::asio::buffer(d), relay->listenEndpoint());
  std::vector<Bytes> arrived;
  std::vector<std::chrono::steady_clock::time_point> when;
  // 300 ms of silence ends the loop, far longer than the 30 ms delay plus the 20 ms a full queue
  // takes to empty.
  while (auto d = Receive(server, 300)) {
    arrived.push_back(*d);
    when.push_back(std::chrono::steady_clock::now());
  }
  RelayCounters c = Counters();
  ASSERT_EQ(c.received, 60u);
  // The queue holds 20 datagrams besides the one on the link; the sender outruns the link.
  EXPECT_GT(c.droppedRate, 0u);
  EXPECT_LE(arrived.size(), 60u - c.droppedRate);
  ASSERT_EQ(arrived.size(), c.forwarded);
  ASSERT_GE(arrived.size(), 20u);
  EXPECT_GE(when.front() - sentAt, 30ms);
  // Serialised at 1 ms per datagram behind the delay: lower bounds only, measured from the send
  // (an arrival time can be late when the test thread is slow, which would shrink a span between
  // two arrivals), so a slow machine only makes it later.
  EXPECT_GE(when.back() - sentAt, 30ms + std::chrono::microseconds(900 * (arrived.size() - 1)));
  for (size_t i = 1; i < arrived.size(); ++i) EXPECT_LT(IndexOf(arrived[i - 1]), IndexOf(arrived[i]));
}

TEST_F(RelayTest, SameSeedGivesTheSameDecisions) {
  ImpairmentProfile profile;
  profile.loss = 0.05;
  profile.enterBad = 0.01;
  profile.leaveBad = 0.3;
  profile.duplicate = 0.05;
  profile.reorder = 0.05;
  profile.reorderDelay = 1ms;
  profile.corrupt = 0.05;
  std::vector<Bytes> traffic = Numbered(1500);
  auto run = [&](uint64_t seed, const std::string& name) {
    relay.reset();
    // The cached endpoint died with the old relay. Clearing it also makes every run send the
    // primer, without which the captures would differ by a record.
    relayB.reset();
    StartRelay(profile, profile, seed, dir.File(name));
    Pass(RelayDirection::AtoB, traffic);
    Pass(RelayDirection::BtoA, traffic);
    // Stopped before the capture is read, so that no record is still to be written.
    relay->Stop();
    std::vector<CaptureRecord> records = ReadCapture(dir.File(name));
    // Everything but the times.
    std::vector<std::tuple<uint8_t, uint8_t, uint16_t, Bytes>> decisions;
    for (auto& r : records) decisions.emplace_back(r.direction, r.flags, r.flow, r.bytes);
    return decisions;
  };
  auto first = run(42, "a.cap");
  auto again = run(42, "b.cap");
  auto other = run(43, "c.cap");
  // The two passes and the primer give 3001 records; each corrupted datagram adds one for its
  // altered copy.
  ASSERT_GT(first.size(), 3000u);
  EXPECT_TRUE(first == again);
  EXPECT_FALSE(first == other);
}

TEST_F(RelayTest, CaptureHoldsEveryDatagramBeforeImpairmentWithItsFate) {
  ImpairmentProfile aToB;
  // Probabilities of 1 make the outcome certain: everything from A to B is corrupted, and from B
  // to A everything the rule does not drop is duplicated.
  aToB.corrupt = 1;
  aToB.corruptMode = CorruptMode::FlipByte;
  ImpairmentProfile bToA;
  DropRule r;
  r.typeFrom = r.typeTo = 0xF8;
  bToA.drops = {r};
  bToA.duplicate = 1;
  StartRelay(aToB, bToA, 7, dir.File("relay.cap"));
  Bytes up = Datagram(0xF4, 9, 0, 1);
  client.send_to(boost::asio::buffer(up), relay->listenEndpoint());
  udp::endpoint from;
  std::optional<Bytes> corrupted = Receive(server, 2000, &from);
  ASSERT_TRUE(corrupted);
  EXPECT_NE(*corrupted, up);
  Bytes ack = Datagram(0xF8, 9, 0, 2, 14 + 4);
  Bytes data = Datagram(0xF0, 9, 0, 3, 100);
  server.send_to(boost::asio::buffer(ack), from);
  server.send_to(boost::asio::buffer(data), from);
  // Both copies are the data datagram, and the silence after them shows that the ack was dropped
  // and no third copy was sent.
  EXPECT_EQ(Receive(client, 2000), data);
  EXPECT_EQ(Receive(client, 2000), data);
  EXPECT_FALSE(Receive(client, 50));
  relay->Stop();

  std::vector<CaptureRecord> records = ReadCapture(dir.File("relay.cap"));
  // Three datagrams make four records: the corrupted one is stored before and after the change,
  // while the duplicated one is stored once with a flag.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].direction, 0);
  EXPECT_EQ(records[0].flags, kCaptureCorrupted);
  EXPECT_EQ(records[0].bytes, up);
  EXPECT_EQ(records[1].direction, 0);
  EXPECT_EQ(records[1].flags, kCaptureCorruptCopy);
  EXPECT_EQ(records[1].bytes, *corrupted);
  EXPECT_EQ(records[2].direction, 1);
  EXPECT_EQ(records[2].flags, kCaptureDropped);
  EXPECT_EQ(records[2].bytes, ack);
  EXPECT_EQ(records[3].direction, 1);
  EXPECT_EQ(records[3].flags, kCaptureDuplicated);
  EXPECT_EQ(records[3].bytes, data);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].flow, 0);
    if (i) {
      EXPECT_GE(records[i].micros, records[i - 1].micros);
    }
  }
}

TEST_F(RelayTest, EachClientAddressIsAFlowOfItsOwn) {
  StartRelay({});
  udp::socket second(io);
  second.open(udp::v4());
  second.bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  client.send_to(boost::asio::buffer(Datagram(0xF0, 1, 0, 1)), relay->listenEndpoint());
  second.send_to(boost::asio::buffer(Datagram(0xF0, 2, 0, 2)), relay->listenEndpoint());
  // Keyed by index, because the relay may pass on the two clients' datagrams in either order.
  std::map<uint32_t, udp::endpoint> sideB;
  for (int i = 0; i < 2; ++i) {
    udp::endpoint from;
    std::optional<Bytes> d = Receive(server, 2000, &from);
    ASSERT_TRUE(d);
    sideB[IndexOf(*d)] = from;
  }
  // Makes sure both keys exist, since operator[] below would otherwise add an empty endpoint.
  ASSERT_EQ(sideB.size(), 2u);
  EXPECT_NE(sideB[1], sideB[2]);
  // Each answer goes to a different B-side endpoint and must come out at the client that opened
  // it; indexes 11 and 12 tell them apart.
  server.send_to(boost::asio::buffer(Datagram(0xF8, 1, 0, 11)), sideB[1]);
  server.send_to(boost::asio::buffer(Datagram(0xF8, 2, 0, 12)), sideB[2]);
  std::optional<Bytes> toFirst = Receive(client, 2000);
  std::optional<Bytes> toSecond = Receive(second, 2000);
  ASSERT_TRUE(toFirst && toSecond);
  EXPECT_EQ(IndexOf(*toFirst), 11u);
  EXPECT_EQ(IndexOf(*toSecond), 12u);
  EXPECT_EQ(relay->FlowCount(), 2u);
}

}  // namespace
