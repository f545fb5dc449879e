#include "quorvel/datagram_router.h"

#include "common/ticks.h"
#include "quorvel/session_events.h"
#include "support/logfile.h"
#include "tests/support/fake_stages.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/io_driver.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

class FakeSession : public RouterSession {
 public:
  bool IsLoggedIn() const override { return loggedIn; }
  bool IsKnownSessionValue(uint32_t value) override { return known.count(value) != 0; }
  uint64_t GetRejectedReplies() const override { return rejected; }
  void NoteSessionAnswer() override { ++answers; }
  bool AdoptSessionValue(uint32_t value) override {
    asked.push_back(value);
    if (adopting) known.insert(value);
    return adopting;
  }
  bool loggedIn = true;
  bool adopting = false;
  std::vector<uint32_t> asked;
  int answers = 0;
  uint64_t rejected = 0;
  std::set<uint32_t> known{0x11223344, 0x55};
};

class FakeStreams : public StreamLookup {
 public:
  RefCountPtr<DataConsumer> Find(uint32_t streamId, bool data) override {
    auto it = streams.find(streamId);
    if (it == streams.end()) return nullptr;
    return data ? it->second.first : it->second.second;
  }
  void NoteBreakAnswered(uint32_t streamId) override { answered.push_back(streamId); }
  std::vector<uint32_t> answered;
  std::map<uint32_t, std::pair<RefCountPtr<DataConsumer>, RefCountPtr<DataConsumer>>> streams;
};

// Header with the session field, then the stream id, then `tail` bytes, `length` in all.
std::string Datagram(uint8_t type, uint32_t sessionField, uint32_t streamId, size_t length) {
  std::string d = HexBytes("71 00 00 00");
  d[1] = char(type);
  for (int i = 0; i < 4; ++i) d.push_back(char(sessionField >> (24 - 8 * i)));
  for (int i = 0; i < 4; ++i) d.push_back(char(streamId >> (24 - 8 * i)));
  d.resize(length, '\x01');
  return d;
}

struct RouterFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  FakeSession session;
  FakeStreams streams;
  RefCountPtr<FakeConsumer> protoBuffer = FakeConsumer::Create(branch);
  RefCountPtr<FakeConsumer> data = FakeConsumer::Create(branch);
  RefCountPtr<FakeConsumer> service = FakeConsumer::Create(branch);
  RefCountPtr<DatagramRouter> router = DatagramRouter::Create(session, streams, protoBuffer);
  DataPoolRef pool;

  RouterFixture() {
    pool->Init(1600, 8);
    streams.streams[42] = {data, service};
    streams.streams[0xDEADBEEF] = {data, service};
  }
  ~RouterFixture() {
    branch->Shutdown();
    io.Poll();
  }
  std::string Route(const std::string& bytes, uint32_t* streamId = nullptr,
                    const boost::asio::ip::udp::endpoint& from = {}) {
    memblockref_t<DataContext> block = FakeProducer::MakeBlock(*pool, bytes, DataContext::DGram);
    block.context().srcAddress = from.address();
    block.context().srcPort = from.port();
    block.set_offset(3);  // whatever a stage before left: the datagram is the whole buffer
    block.context().streamId = 7;
    RefCountPtr<DataConsumer> to = router->Solve(block);
    EXPECT_EQ(block.get_offset(), 0u);
    if (streamId) *streamId = block.context().streamId;
    if (!to) return "drop";
    if (to == protoBuffer) return "proto";
    if (to == data) return "data";
    if (to == service) return "service";
    return "?";
  }
};

}  // namespace

TEST(DatagramRouter, RoutesByTypeLengthSessionAndStream) {
  constexpr uint32_t S = 0x11223344;
  constexpr uint32_t kOld = 0x66;  // a session value no longer among the last five
  struct Case {
    const char* what;
    std::string bytes;
    bool loggedIn;
    const char* to;
  };
  const Case cases[] = {
      {"7 bytes", Datagram(0x02, 0, 0, 16).substr(0, 7), true, "drop"},
      {"8-byte challenge", Datagram(0x02, 0, 0, 8), true, "proto"},
      {"login error, logged off", Datagram(0xE0, 0, 0, 16), false, "proto"},
      {"0xEF with a session field", Datagram(0xEF, kOld, 42, 20), false, "proto"},
      {"13-byte stream data", Datagram(0xF0, S, 42, 13), true, "drop"},
      {"14-byte stream data", Datagram(0xF0, S, 42, 14), true, "data"},
      {"0xF7 stream data", Datagram(0xF7, S, 42, 1400), true, "data"},
      {"stream data of an unknown stream", Datagram(0xF4, S, 43, 100), true, "drop"},
      {"13-byte ack", Datagram(0xF8, S, 42, 13), true, "drop"},
      {"ack", Datagram(0xF8, S, 42, 14), true, "service"},
      {"ack of an unknown stream", Datagram(0xF8, S, 43, 14), true, "proto"},
      {"13-byte wait", Datagram(0xFC, S, 43, 13), true, "drop"},
      {"wait of an unknown stream", Datagram(0xFC, S, 43, 14), true, "proto"},
      {"11-byte loss request", Datagram(0xF9, S, 42, 11), true, "drop"},
      {"12-byte loss request", Datagram(0xF9, S, 42, 12), true, "service"},
      {"loss request of an unknown stream", Datagram(0xF9, S, 43, 20), true, "drop"},
      {"break request", Datagram(0xFA, S, 42, 12), true, "service"},
      {"break request of an unknown stream", Datagram(0xFA, S, 43, 12), true, "proto"},
      {"break response of an unknown stream", Datagram(0xFB, S, 43, 12), true, "drop"},
      {"break response", Datagram(0xFB, S, 42, 12), true, "service"},
      {"0xFD", Datagram(0xFD, S, 42, 14), true, "drop"},
      {"0xFE", Datagram(0xFE, S, 42, 14), true, "drop"},
      {"combined, never split", Datagram(0xFF, S, 42, 40), true, "drop"},
      {"logged off, registered stream", Datagram(0xF0, S, 42, 14), false, "drop"},
      {"logged off, unknown stream", Datagram(0xF8, S, 43, 14), false, "drop"},
      {"an older session value", Datagram(0xF0, kOld, 42, 14), true, "drop"},
      {"an older session value, unknown stream", Datagram(0xF8, kOld, 43, 14), true, "drop"},
      {"the key instead of the value", Datagram(0xF0, 0x3D8C65D8, 42, 14), true, "drop"},
      {"another recent value", Datagram(0xF1, 0x55, 42, 14), true, "data"},
      {"the server's ack vector", HexBytes("71 F8 FE AB 11 22 33 44 DE AD BE EF 00 05"), true, "service"},
  };
  RouterFixture f;
  const uint32_t first = f.router->GetStreamDataTick();
  EXPECT_TRUE(f.streams.answered.empty());
  EXPECT_GT(int32_t(TickDiff(TickCount(), first)), 1000000) << "long ago at first";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.session.loggedIn = c.loggedIn;
    EXPECT_EQ(f.Route(c.bytes), c.to);
  }
  EXPECT_EQ(f.streams.answered, (std::vector<uint32_t>{43})) << "the answer to a gone stream's BreakRequest is heard";

  // The stream id goes into the context once the session holds; the stream data tick moves only
  // when a registered stream gets the datagram.
  f.session.loggedIn = true;
  f.io.Advance(5);
  const uint32_t before = f.router->GetStreamDataTick();
  uint32_t id = 0;
  f.Route(Datagram(0xF8, S, 43, 14), &id);
  EXPECT_EQ(id, 43u);
  EXPECT_EQ(f.router->GetStreamDataTick(), before);
  f.io.Advance(5);
  f.Route(Datagram(0xF2, S, 0xDEADBEEF, 14), &id);
  EXPECT_EQ(id, 0xDEADBEEFu);
  EXPECT_EQ(f.router->GetStreamDataTick(), TickCount());
}

TEST(DatagramRouter, AnUnknownSessionValueOnOurOwnStreamIsOfferedToTheLoginHandler) {
  RouterFixture f;
  // Not taken (no login reply outstanding): dropped and counted like any unknown value.
  EXPECT_EQ(f.Route(Datagram(0xF4, 0x77, 42, 100)), "drop");
  EXPECT_EQ(f.router->GetSessionDrops(), 1u);
  // A stream we do not have, or a session we are not logged into, is never offered.
  f.session.adopting = true;
  EXPECT_EQ(f.Route(Datagram(0xF4, 0x77, 43, 100)), "drop");
  f.session.loggedIn = false;
  EXPECT_EQ(f.Route(Datagram(0xF4, 0x77, 42, 100)), "drop");
  EXPECT_EQ(f.session.asked, (std::vector<uint32_t>{0x77}));
  // Taken: the datagram goes to its stream and counts as an answer of the session.
  f.session.loggedIn = true;
  const int answers = f.session.answers;
  EXPECT_EQ(f.Route(Datagram(0xF8, 0x77, 42, 14)), "service");
  EXPECT_EQ(f.session.asked, (std::vector<uint32_t>{0x77, 0x77}));
  EXPECT_EQ(f.session.answers, answers + 1);
  EXPECT_EQ(f.Route(Datagram(0xF4, 0x77, 42, 100)), "data");
  EXPECT_EQ(f.session.asked.size(), 2u) << "a known value is not offered again";
}

TEST(DatagramRouter, HearsEverySenderAndCountsTheDrops) {
  constexpr uint32_t S = 0x11223344;
  const boost::asio::ip::udp::endpoint server(boost::asio::ip::make_address("127.0.0.1"), 12121);
  const boost::asio::ip::udp::endpoint otherPort(server.address(), 12122);
  const boost::asio::ip::udp::endpoint otherHost(boost::asio::ip::make_address("127.0.0.2"), 12121);
  LogCapture log;
  g_logfile.SetMaxLevel(LOG_LEVEL_BASIC);
  RouterFixture f;
  // A service may answer from another address or port: what a datagram carries decides, and
  // the session values keep strangers out of the streams.
  for (const auto& from : {server, otherPort, otherHost}) {
    EXPECT_EQ(f.Route(Datagram(0x02, 0, 0, 16), nullptr, from), "proto");
    EXPECT_EQ(f.Route(Datagram(0xF0, S, 42, 14), nullptr, from), "data");
    EXPECT_EQ(f.Route(Datagram(0xF0, 0x66, 42, 14), nullptr, from), "drop");
  }
  f.session.loggedIn = false;
  EXPECT_EQ(f.Route(Datagram(0xF8, S, 43, 14), nullptr, otherHost), "drop");
  EXPECT_EQ(f.Route(Datagram(0x13, 0, 0, 7), nullptr, server), "drop");  // too short: not counted
  EXPECT_EQ(f.router->GetSessionDrops(), 4u);

  // Logged in, the totals are a detail (level 10, not written at level 0 here); while logged
  // off they may be why the login fails, and are written at level 0. At most every 5 s.
  f.session.loggedIn = true;
  f.router->LogDrops();
  EXPECT_FALSE(log.Contains("Dropped datagrams"));
  f.session.rejected = 3;
  f.session.loggedIn = false;
  f.io.Advance(5000);
  f.router->LogDrops();
  EXPECT_EQ(log.LinesWith("Dropped datagrams").size(), 1u);
  EXPECT_TRUE(log.Contains("Dropped datagrams: 3 login replies that failed their checks, 4 with an unknown session value"))
      << log.Text();
  f.Route(Datagram(0xF0, 0x66, 42, 14), nullptr, otherHost);
  f.io.Advance(4900);
  f.router->LogDrops();
  EXPECT_EQ(log.LinesWith("Dropped datagrams").size(), 1u);
  f.io.Advance(100);
  f.router->LogDrops();
  f.io.Advance(60000);
  f.router->LogDrops();
  EXPECT_EQ(log.LinesWith("Dropped datagrams").size(), 2u);
  EXPECT_TRUE(log.Contains("Dropped datagrams: 3 login replies that failed their checks, 5 with an unknown session value"));
}

TEST(SessionEvents, WriteTheSessionLines) {
  LogCapture log;
  SessionEvents events;
  events.SetServerEndpoint({boost::asio::ip::make_address("127.0.0.1"), 12121});
  events.OnConnecting("user");
  events.OnConnected(42);
  events.OnDisconnected();
  events.OnLoginTimeout();
  events.OnServerError(8);
  events.OnServerError(1);
  events.OnServerError(12345);
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Connecting as user \"user\"...",
                             "Connected (ping 42ms)",
                             "Disconnected",
                             "Error: Login attempt timed out (server 127.0.0.1:12121)",
                             "Error: Invalid login or password",
                             "Error: Server busy, please retry later",
                             "Error: Unknown error",
                         }));
}

// In a terminal the session lines show there too, each after the local time; a program that
// names no terminal (a service) prints them nowhere but in its log.
TEST(SessionEvents, TerminalGetsTheSessionLines) {
  LogCapture log;
  SessionEvents events;
  std::FILE* terminal = std::tmpfile();
  ASSERT_NE(terminal, nullptr);
  SessionEvents::SetTerminal(terminal);
  events.OnConnecting("user");
  events.OnServerError(8);
  SessionEvents::SetTerminal(nullptr);
  events.OnDisconnected();
  std::rewind(terminal);
  std::string text;
  for (int c; (c = std::fgetc(terminal)) != EOF;) text.push_back(char(c));
  std::fclose(terminal);
  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d\d:\d\d:\d\d\] Connecting as user "user"\.\.\.)"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d:\d\d:\d\d\] Error: Invalid login or password)"))) << lines[1];
  EXPECT_EQ(log.Lines().size(), 3u);
}

TEST(SessionEvents, WatchdogSpeaksOncePerSession) {
  const std::string kArriving = "Incoming data is arriving";
  const std::string kNoData = "Error: No incoming data after successful connect";
  LogCapture log;
  FrozenClock clock;
  SessionEvents events;
  // The check every 100 ms for `ms`, with stream data routed at `dataAtMs` (< 0: none).
  uint32_t dataTick = TickLongAgo();
  auto run = [&](int ms, bool loggedIn, int dataAtMs) {
    for (int t = 100; t <= ms; t += 100) {
      clock.Advance(100);
      if (dataAtMs >= 0 && t == dataAtMs) dataTick = TickCount();
      events.CheckIncomingData(loggedIn, dataTick);
    }
  };

  // Data 3 s after the connect.
  events.OnConnected(10);
  run(2900, true, -1);
  EXPECT_FALSE(log.Contains(kArriving));
  run(60000, true, 100);
  EXPECT_EQ(log.LinesWith(kArriving).size(), 1u);
  EXPECT_FALSE(log.Contains(kNoData));

  // A re-login raises no connect: the watchdog stays quiet however long data stays away.
  run(60000, true, -1);
  EXPECT_EQ(log.LinesWith(kArriving).size(), 1u);
  EXPECT_FALSE(log.Contains(kNoData));

  // A new session without data (the data of the old one does not count): one error, after 20 s.
  events.OnDisconnected();
  events.OnConnecting("user");
  events.OnConnected(10);
  run(20000, true, -1);
  EXPECT_FALSE(log.Contains(kNoData));
  run(60000, true, -1);
  EXPECT_EQ(log.LinesWith(kNoData).size(), 1u);

  // Logged off, or disarmed by any other event: nothing.
  events.OnConnected(10);
  run(30000, false, 500);
  events.OnServerError(3);
  run(30000, true, 500);
  EXPECT_EQ(log.LinesWith(kArriving).size(), 1u);
  EXPECT_EQ(log.LinesWith(kNoData).size(), 1u);
}
