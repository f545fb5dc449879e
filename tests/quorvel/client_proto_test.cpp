#include "quorvel/data_clientproto.h"

#include "common/data_header.h"
#include "common/loss_service_messages.h"
#include "quorvel/proto_login.h"
#include "tests/support/fake_stages.h"
#include "tests/support/hex_bytes.h"
#include "tests/support/io_driver.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::udp;

const udp::endpoint kLocal(make_address("127.0.0.1"), 50000);
const udp::endpoint kServer(make_address("127.0.0.1"), 12121);

// Computed apart from the code (hashlib and a checksum script): login "user", password "735",
// N1 0x01020304, C 0xA1B2C3D4, N2 0x0BADF00D, port 50000, S 0x11223344, K 0x3D8C65D8.
const std::string kHello = HexBytes("71 01 F8 8A 00 00 00 00 01 02 03 04");
const std::string kChallenge = HexBytes("71 02 70 25 00 00 00 00 01 02 03 04 A1 B2 C3 D4");
const std::string kLoginRequest = HexBytes(
    "71 05 2E 21 00 00 00 00 0B AD F0 0D A1 B2 C3 D4 15 E6 49 59 C3 50 00 05 00 1A 04 75 73 65 72 00");
const std::string kReply = HexBytes("71 04 DA 4E 00 00 00 00 0B AD F0 0D 11 22 33 44");
const std::string kClientAck = HexBytes("71 F8 71 EA 3D 8C 65 D8 00 00 00 2A 00 07");
const std::string kClientBreakRequest = HexBytes("71 FA 03 4D 3D 8C 65 D8 DE AD BE EF");
const std::string kServerAck = HexBytes("71 F8 FE AB 11 22 33 44 DE AD BE EF 00 05");
const std::string kClientCombinedAcks =
    HexBytes("71 FF 28 FA 3D 8C 65 D8 F8 06 00 00 00 2A 00 07 F8 06 00 00 00 2B 00 09");

constexpr uint32_t kSessionKey = 0x3D8C65D8;

// The option defaults, shorter than the handler's own.
constexpr uint32_t kLoginMs = 15000, kResponseMs = 5000, kConnectionMs = 60000, kErrorMs = 60000, kIdleMs = 120000;

// A server datagram: header with the session field, then big-endian words.
std::string Message(uint8_t type, std::initializer_list<uint32_t> words, uint32_t sessionField = 0) {
  std::string out(8, '\0');
  out[0] = char(kDatagramMarker);
  out[1] = char(type);
  for (int i = 0; i < 4; ++i) out[4 + i] = char(sessionField >> (24 - 8 * i));
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(char(w >> (24 - 8 * i)));
  return out;
}

uint32_t WordAt(const std::string& d, size_t offset) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(d.at(offset + i));
  return v;
}
uint32_t NonceOf(const std::string& d) { return WordAt(d, 8); }
uint8_t TypeOf(const std::string& d) { return uint8_t(d.at(1)); }

class FakeHost : public ClientProtoHost {
 public:
  void OnConnecting(const char* login) override { events.push_back(std::string("connecting ") + login); }
  void OnConnected(uint32_t) override { events.push_back("connected"); }
  void OnDisconnected() override { events.push_back("disconnected"); }
  void OnLoginTimeout() override { events.push_back("timeout"); }
  void OnServerError(uint32_t code) override { events.push_back("error " + std::to_string(code)); }
  void OnSessionLost(uint32_t) override { events.push_back("lost"); }
  void ResendUnacknowledged() override { events.push_back("resend"); }
  void CheckIncomingData() override { ++incomingChecks; }
  bool HasProxyConnections() override { return proxyStreams; }
  bool HasAnyConnections() override { return proxyStreams || tunnels; }
  void CloseAllStreams() override { ++closeAll; }
  void SetRoundTripTime(uint32_t ms) override { roundTrips.push_back(ms); }
  RefCountPtr<Multiplexer> GetStreamsMux() override { return mux; }

  std::vector<std::string> events;
  bool proxyStreams = false;
  bool tunnels = false;
  int closeAll = 0;
  int incomingChecks = 0;
  std::vector<uint32_t> roundTrips;
  RefCountPtr<Multiplexer> mux;
};

// The handler in its place: its datagrams go through "StreamsMux" to the consumer that stands for
// the joiner; the server's datagrams are posted to it as "ProtoBuffer" does; one stream's loss
// handler posts into a data input of the multiplexer. Nonces are scripted.
struct ProtoFixture {
  IoDriver io;
  RefCountPtr<DataBranch> branch = io.MakeBranch();
  RefCountPtr<FakeConsumer> uplink = FakeConsumer::Create(branch, 1600, 1024);  // the uplink keeps every block
  FakeHost host;
  RefCountPtr<ClientProto> proto;
  RefCountPtr<FakeProducer> server = FakeProducer::Create(branch);
  DataPoolRef serverPool;
  RefCountPtr<DataBranch> streamBranch = DataBranch::Create("StreamDataBranch", branch, 42);
  RefCountPtr<FakeProducer> stream = FakeProducer::Create(streamBranch);
  std::deque<uint32_t> nonces;
  uint32_t nextNonce = 0x50000000;
  size_t taken = 0;

  ProtoFixture() {
    host.mux = Multiplexer::Create("StreamsMux", branch);
    host.mux->SetConsumer(uplink);
    proto = ClientProto::Create("ClientProto", branch, host);
    proto->SetConsumer(host.mux->GetCtlInput());
    proto->SetEndpoints(kLocal, kServer);
    proto->SetCredentials("user", "735");
    proto->SetNonceSource([this](uint32_t) {
      if (nonces.empty()) return nextNonce++;
      const uint32_t n = nonces.front();
      nonces.pop_front();
      return n;
    });
    server->SetConsumer(proto);
    serverPool->Init(1600, 16);
    stream->SetConsumer(host.mux->CreateDataInput());
  }
  ~ProtoFixture() {
    streamBranch->Shutdown();
    branch->Shutdown();
    io.Poll();
  }

  void UseOptionDefaults() { proto->SetTimeouts(kLoginMs, kResponseMs, kConnectionMs, kErrorMs, kIdleMs); }
  void Advance(uint64_t ms) { io.Advance(ms, 10); }

  // The datagrams that reached the uplink since the last call, stamped and sealed as they leave.
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    const auto& received = uplink->received();
    for (; taken < received.size(); ++taken) {
      const memblockref_t<DataContext>& block = received[taken].block;
      EXPECT_TRUE(proto->ProcessPacket(block));
      EXPECT_EQ(block.context().dstAddress, kServer.address());
      EXPECT_EQ(block.context().dstPort, kServer.port());
      SealDatagram(block.get_buffer(), block.get_total_length());
      out.emplace_back(reinterpret_cast<const char*>(block.get_buffer()), block.get_total_length());
    }
    return out;
  }
  // The one datagram sent since the last call.
  std::string SentOne() {
    std::vector<std::string> sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? std::string() : sent.back();
  }

  // A datagram from the server, routed to the handler (for a stream message, about `streamId`).
  void Deliver(const std::string& bytes, uint32_t streamId = 0) {
    memblockref_t<DataContext> block = FakeProducer::MakeBlock(*serverPool, bytes, DataContext::DGram);
    block.context().streamId = streamId;
    server->Send(std::move(block));
    io.Poll();
  }
  // A stream's datagram into its data input (parked while data is off).
  void StreamSends(uint32_t streamId, uint16_t seqNum) {
    memblockref_t<DataContext> block = uplink->pool()->TryAlloc(MakeTag("TEST"));
    FormatRecvAck(block, streamId, seqNum);
    stream->Send(std::move(block));
    io.Poll();
  }

  // A stream data datagram of `streamId` into its data input, which leaves at once while logged in.
  void StreamSendsData(uint32_t streamId, uint16_t seqNum) {
    memblockref_t<DataContext> block = uplink->pool()->TryAlloc(MakeTag("TEST"));
    FormatRecvAck(block, streamId, seqNum);
    block.get_buffer()[1] = 0xF4;
    stream->Send(std::move(block));
    io.Poll();
  }

  // A proxied stream opens; the handshake runs to the end with session value `sessionValue`.
  void LogIn(uint32_t sessionValue) {
    host.proxyStreams = true;
    Advance(100);
    const std::string hello = SentOne();
    ASSERT_EQ(TypeOf(hello), kTypeLoginHello);
    Deliver(Message(kTypeLoginChallenge, {NonceOf(hello), 0xC0FFEE}));
    Advance(100);
    const std::string request = SentOne();
    ASSERT_EQ(TypeOf(request), kTypeLoginRequest);
    Deliver(Message(kTypeLoginReply, {NonceOf(request), sessionValue}));
    ASSERT_EQ(proto->GetState(), ClientProto::Connected);
  }
};

}  // namespace

TEST(ClientProto, HandshakeAndStampingMatchTheIndependentVectors) {
  LogCapture log;
  ProtoFixture f;
  f.nonces = {0x01020304, 0x0BADF00D};

  f.Advance(1000);
  EXPECT_TRUE(f.Sent().empty()) << "no hello before the first proxied stream";
  EXPECT_GE(f.host.incomingChecks, 9) << "the watchdog runs after every check";

  f.host.proxyStreams = true;
  f.Advance(100);
  EXPECT_EQ(ToHex(f.SentOne()), ToHex(kHello));
  EXPECT_EQ(f.host.events, std::vector<std::string>{"connecting user"});
  EXPECT_TRUE(log.Contains("Starting login ..."));

  ASSERT_TRUE(IsValidDatagram(kChallenge.data(), uint32_t(kChallenge.size())));
  f.Advance(40);
  f.Deliver(kChallenge);
  EXPECT_EQ(f.host.roundTrips, std::vector<uint32_t>{40});
  EXPECT_TRUE(log.Contains("Server response in 40 ms"));
  EXPECT_TRUE(f.Sent().empty()) << "the login request waits for the next check";
  f.Advance(100);
  EXPECT_EQ(ToHex(f.SentOne()), ToHex(kLoginRequest));

  // Stream data waits while logged off and leaves, stamped with K, once the reply is in.
  f.StreamSends(42, 7);
  EXPECT_TRUE(f.Sent().empty());
  ASSERT_TRUE(IsValidDatagram(kReply.data(), uint32_t(kReply.size())));
  f.Deliver(kReply);
  EXPECT_TRUE(f.proto->IsLoggedIn());
  EXPECT_EQ(f.proto->GetSessionKey(), kSessionKey);
  EXPECT_TRUE(f.proto->IsKnownSessionValue(0x11223344));
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"connecting user", "connected"}));
  EXPECT_TRUE(log.Contains("Login as user \"user\" completed (server response in 40 ms)"));
  EXPECT_EQ(ToHex(f.SentOne()), ToHex(kClientAck));

  // The server asks about a stream we do not know: the answer carries K too.
  ASSERT_TRUE(IsValidDatagram(kServerAck.data(), uint32_t(kServerAck.size())));
  f.Deliver(kServerAck, 0xDEADBEEF);
  f.Advance(100);
  EXPECT_EQ(ToHex(f.SentOne()), ToHex(kClientBreakRequest));

  // A combined datagram of two acks is stamped as one.
  std::string combined = kClientCombinedAcks;
  std::memset(&combined[2], 0, 6);
  memblockref_t<DataContext> block = FakeProducer::MakeBlock(*f.serverPool, combined, DataContext::DGram);
  EXPECT_TRUE(f.proto->ProcessPacket(block));
  SealDatagram(block.get_buffer(), block.get_total_length());
  EXPECT_EQ(ToHex(std::string(reinterpret_cast<const char*>(block.get_buffer()), block.get_total_length())),
            ToHex(kClientCombinedAcks));
}

TEST(ClientProto, StampsTheKeyOnStreamTypesAndZeroBelow) {
  ProtoFixture f;
  f.LogIn(0x11223344);
  ASSERT_EQ(f.proto->GetSessionKey(), kSessionKey);
  for (unsigned type : {0x01u, 0x05u, 0x7Fu, 0xE0u, 0xEFu, 0xF0u, 0xF4u, 0xF7u, 0xF8u, 0xFBu, 0xFCu, 0xFFu}) {
    SCOPED_TRACE(type);
    // Whatever the field held before.
    memblockref_t<DataContext> block =
        FakeProducer::MakeBlock(*f.serverPool, Message(uint8_t(type), {7}, 0xAAAAAAAA), DataContext::DGram);
    block.set_offset(4);  // the whole buffer is the datagram, whatever the offset
    EXPECT_TRUE(f.proto->ProcessPacket(block));
    EXPECT_EQ(uint32_t(BaseHeader::At(block.get_buffer()).sessionKey), type >= 0xF0 ? kSessionKey : 0u);
    EXPECT_EQ(block.context().dstAddress, kServer.address());
    EXPECT_EQ(block.context().dstPort, kServer.port());
  }
}

TEST(ClientProto, RepliesCountOnlyWithTheCurrentNonceExactLengthAndNoSessionField) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.host.proxyStreams = true;
  f.Advance(100);
  const uint32_t n1 = NonceOf(f.SentOne());

  // A challenge that echoes an older nonce, or is one byte off, is ignored.
  f.Deliver(Message(kTypeLoginChallenge, {n1 - 1, 0xC0FFEE}));
  f.Deliver(Message(kTypeLoginChallenge, {n1, 0xC0FFEE}) + std::string(1, '\0'));
  f.Deliver(Message(kTypeLoginChallenge, {n1, 0xC0FFEE}).substr(0, 15));
  f.Deliver(Message(kTypeLoginReply, {n1, 0x1234}));  // a reply is not what we wait for
  EXPECT_EQ(f.proto->GetState(), ClientProto::WaitChallenge);
  EXPECT_TRUE(f.host.roundTrips.empty());
  EXPECT_EQ(f.proto->GetRejectedReplies(), 4u) << "counted for the drops line";

  // No answer: after the response time-out a new hello with a new nonce; the old one is now stale.
  f.Advance(kResponseMs);
  EXPECT_TRUE(f.Sent().empty()) << "the time-out has not passed at exactly 5000 ms";
  f.Advance(100);
  const std::string hello2 = f.SentOne();
  ASSERT_EQ(TypeOf(hello2), kTypeLoginHello);
  const uint32_t n2 = NonceOf(hello2);
  EXPECT_NE(n2, n1);
  f.Deliver(Message(kTypeLoginChallenge, {n1, 0xC0FFEE}));
  EXPECT_EQ(f.proto->GetState(), ClientProto::WaitChallenge);
  f.Deliver(Message(kTypeLoginChallenge, {n2, 0xC0FFEE}));
  EXPECT_EQ(f.proto->GetState(), ClientProto::SendLogin);

  f.Advance(100);
  const std::string request = f.SentOne();
  const uint32_t n3 = NonceOf(request);
  EXPECT_NE(n3, n2) << "the login request draws a nonce of its own";
  EXPECT_EQ(WordAt(request, 12), 0xC0FFEEu);
  EXPECT_EQ(WordAt(request, 16), MakeLoginHash(0xC0FFEE, "user", "735"));
  for (const std::string& stale : {Message(kTypeLoginReply, {n2, 0x1234}), Message(kTypeLoginReply, {n3, 0x1234}, 1),
                                   Message(kTypeLoginReply, {n3, 0x1234}) + "x",
                                   Message(kTypeLoginChallenge, {n3, 0x1234})}) {
    f.Deliver(stale);
    EXPECT_EQ(f.proto->GetState(), ClientProto::WaitLoginResult) << ToHex(stale);
  }
  EXPECT_FALSE(f.proto->IsLoggedIn());
  // Session values are the server's to choose; 0 is one like any other.
  f.Deliver(Message(kTypeLoginReply, {n3, 0}));
  EXPECT_TRUE(f.proto->IsLoggedIn());
  EXPECT_TRUE(f.proto->IsKnownSessionValue(0));
  EXPECT_EQ(f.proto->GetSessionKey(), MakeLoginHash(0, "user", "735"));
  // The server's replies arrive only while waiting: a late one changes nothing.
  f.Deliver(Message(kTypeLoginError, {n3, ServerError::InvalidLoginOrPassword}));
  EXPECT_EQ(f.proto->GetState(), ClientProto::Connected);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"connecting user", "connecting user", "connected"}));
  EXPECT_EQ(f.proto->GetRejectedReplies(), 10u);
}

TEST(ClientProto, UnansweredLoginTimesOutClosingEveryStreamWithDataOff) {
  ProtoFixture f;
  f.UseOptionDefaults();

  // The first login finds the server silent: hellos are resent with new nonces until the login
  // time-out.
  f.host.proxyStreams = true;
  f.host.tunnels = true;
  f.Advance(100);
  const std::string hello = f.SentOne();
  ASSERT_EQ(TypeOf(hello), kTypeLoginHello);
  f.Advance(kLoginMs);
  std::vector<std::string> resent = f.Sent();
  ASSERT_EQ(resent.size(), 2u) << "at 5.1 s and 10.2 s";
  EXPECT_NE(NonceOf(resent[0]), NonceOf(hello));
  EXPECT_NE(NonceOf(resent[1]), NonceOf(resent[0]));
  EXPECT_EQ(f.host.closeAll, 0);

  f.Advance(100);
  EXPECT_EQ(f.host.events.back(), "timeout");
  EXPECT_EQ(f.proto->GetState(), ClientProto::Error);
  EXPECT_EQ(f.proto->GetLastError(), uint32_t(ServerError::SessionTimeout));
  EXPECT_FALSE(f.proto->IsLoggedIn());
  EXPECT_GE(f.host.closeAll, 1);
  f.StreamSends(42, 2);
  EXPECT_TRUE(f.Sent().empty()) << "data is off";

  // Every check of the error state closes whatever connections are open, tunnels included.
  f.host.proxyStreams = false;
  const int closedBefore = f.host.closeAll;
  f.Advance(1000);
  EXPECT_GE(f.host.closeAll - closedBefore, 9);

  // After the error time-out a stream brings a new login.
  f.host.proxyStreams = true;
  f.Advance(kErrorMs - 1000 - 100);
  EXPECT_TRUE(f.Sent().empty());
  f.Advance(300);
  EXPECT_EQ(TypeOf(f.SentOne()), kTypeLoginHello);
  EXPECT_EQ(f.host.events.back(), "connecting user");
}

namespace {
// A session with a stream and a tunnel open, and the helpers of a re-login whose hellos are lost.
struct ReloginFixture : ProtoFixture {
  std::vector<std::string> sentHellos;

  ReloginFixture() {
    UseOptionDefaults();
    LogIn(0x11223344);
    host.tunnels = true;
    host.events.clear();
  }
  // Stamps what left since the last call, as the output filter does, keeping the hellos.
  void Leave() {
    for (const std::string& d : Sent())
      if (TypeOf(d) == kTypeLoginHello) sentHellos.push_back(d);
  }
  std::vector<std::string> Hellos() {
    Leave();
    return std::exchange(sentHellos, {});
  }
  // The stream data of a session that works, each answered by the server within a second.
  void DataAnsweredFor(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 1000) {
      StreamSendsData(42, uint16_t(t / 1000));
      Leave();
      Advance(1000);
      Leave();
      proto->NoteSessionAnswer();
    }
  }
};
}  // namespace

TEST(ClientProto, AReloginThatTimesOutWhileTheServerAnswersKeepsTheStreamsAndTriesAgain) {
  LogCapture log;
  ReloginFixture f;

  // Every hello of the re-login is lost; the session's stream data goes and comes back.
  f.Advance(kConnectionMs + 100);
  ASSERT_EQ(f.Hellos().size(), 1u);
  f.DataAnsweredFor(kLoginMs);
  EXPECT_EQ(f.Hellos().size(), 2u) << "resent at 5.1 s and 10.2 s";
  f.Advance(100);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"timeout"})) << "the failed attempt is told";
  EXPECT_EQ(f.host.closeAll, 0);
  EXPECT_TRUE(f.proto->IsLoggedIn());
  EXPECT_EQ(f.proto->GetLastError(), uint32_t(ServerError::SessionTimeout));
  EXPECT_EQ(log.LinesWith("Starting login ...").size(), 5u) << "login, re-login, two resends, new attempt";
  ASSERT_EQ(f.Hellos().size(), 1u) << "a new attempt at once";
  f.StreamSendsData(42, 100);
  EXPECT_EQ(TypeOf(f.SentOne()), 0xF4) << "data stays on";
  f.proto->NoteSessionAnswer();

  // The new attempt has a login time-out of its own, and its resent hello goes through.
  f.DataAnsweredFor(6000);
  const std::vector<std::string> resent = f.Hellos();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(f.host.events.size(), 1u);
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(resent[0]), 0xC0FFEE}));
  f.Advance(100);
  const std::string request = f.SentOne();
  ASSERT_EQ(TypeOf(request), kTypeLoginRequest);
  f.Deliver(Message(kTypeLoginReply, {NonceOf(request), 0x77}));
  EXPECT_EQ(f.proto->GetState(), ClientProto::Connected);
  EXPECT_EQ(f.proto->GetSessionKey(), MakeLoginHash(0x77, "user", "735"));
  EXPECT_EQ(f.proto->GetLastError(), uint32_t(ServerError::NoError));
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"timeout", "connected", "resend"}))
      << "after a failed attempt, the login that completes is told, and streams resend what the server may lack";
}

TEST(ClientProto, AReloginInAQuietMomentKeepsTryingWithTheStreamsUntilTheServerAnswers) {
  // Nothing of the session comes back during the attempt (nothing was in flight, or the link is
  // down): the session worked, so its streams stay, data stays on, and hellos go on at the
  // response time-out, attempt after attempt; only what the server names ends it.
  ReloginFixture f;
  f.Advance(kConnectionMs + 100);
  ASSERT_EQ(f.Hellos().size(), 1u);
  f.Advance(3 * kLoginMs + 500);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"timeout", "timeout", "timeout"}));
  EXPECT_EQ(f.host.closeAll, 0);
  EXPECT_TRUE(f.proto->IsLoggedIn());
  EXPECT_EQ(f.proto->GetLastError(), uint32_t(ServerError::SessionTimeout));
  const size_t hellos = f.Hellos().size();
  EXPECT_GE(hellos, 8u) << "one at least every response time-out";
  EXPECT_LE(hellos, 10u);
  f.StreamSendsData(42, 300);
  EXPECT_EQ(TypeOf(f.SentOne()), 0xF4) << "data stays on";

  // The server names an error: that one still ends the session, closing every stream.
  f.Advance(kResponseMs);
  const std::vector<std::string> resent = f.Hellos();
  ASSERT_FALSE(resent.empty());
  f.Deliver(Message(kTypeLoginError, {NonceOf(resent.back()), ServerError::ServerBusy}));
  EXPECT_EQ(f.proto->GetState(), ClientProto::Error);
  EXPECT_FALSE(f.proto->IsLoggedIn());
  f.Advance(100);
  EXPECT_GE(f.host.closeAll, 1);
}

TEST(ClientProto, ALostLoginReplyIsTakenFromTheServersStreamDataUnderTheNewValue) {
  ReloginFixture f;
  EXPECT_FALSE(f.proto->AdoptSessionValue(0x99)) << "no login request waits for its reply";
  f.Advance(kConnectionMs + 100);
  const std::vector<std::string> hello = f.Hellos();
  ASSERT_EQ(hello.size(), 1u);
  EXPECT_FALSE(f.proto->AdoptSessionValue(0x99)) << "the server has no request of this attempt yet";
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(hello[0]), 0xC0FFEE}));
  f.Advance(100);
  ASSERT_EQ(TypeOf(f.SentOne()), kTypeLoginRequest);

  // The reply is lost; the server's stream data under its new value is the sign, at once.
  f.Advance(300);
  EXPECT_TRUE(f.proto->AdoptSessionValue(0x99));
  EXPECT_EQ(f.proto->GetState(), ClientProto::Connected);
  EXPECT_TRUE(f.proto->IsKnownSessionValue(0x99));
  EXPECT_TRUE(f.proto->IsKnownSessionValue(0x11223344));
  EXPECT_EQ(f.proto->GetSessionKey(), MakeLoginHash(0x99, "user", "735"));
  EXPECT_TRUE(f.host.events.empty()) << "a re-login says nothing when it completes";
  EXPECT_FALSE(f.proto->AdoptSessionValue(0x98)) << "once connected, an unknown value is no sign";

  // The same after a resend: a request of an earlier try of the attempt may be the one answered.
  f.Advance(kConnectionMs + 100);
  const std::vector<std::string> hello2 = f.Hellos();
  ASSERT_EQ(hello2.size(), 1u);
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(hello2[0]), 0xC0FFEE}));
  f.Advance(100);
  ASSERT_EQ(TypeOf(f.SentOne()), kTypeLoginRequest);
  f.Advance(kResponseMs + 100);
  ASSERT_EQ(f.Hellos().size(), 1u);
  EXPECT_TRUE(f.proto->AdoptSessionValue(0x9A));
  EXPECT_EQ(f.proto->GetState(), ClientProto::Connected);
}

TEST(ClientProto, WaitRepliesRestartTheLoginTimeOutButNotTheResends) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.host.proxyStreams = true;
  f.Advance(100);
  uint32_t nonce = NonceOf(f.SentOne());
  size_t hellos = 1;
  for (int second = 0; second < 24; ++second) {
    if (second % 4 == 3) f.Deliver(Message(kTypeLoginWait, {nonce}));
    f.Advance(1000);
    for (const std::string& d : f.Sent()) {
      ASSERT_EQ(TypeOf(d), kTypeLoginHello);
      nonce = NonceOf(d);
      ++hellos;
    }
  }
  EXPECT_EQ(f.proto->GetState(), ClientProto::WaitChallenge);
  EXPECT_EQ(hellos, 5u) << "a hello every 5.1 s";
  // Without further wait replies the attempt ends 15 s after the last one.
  f.Advance(14000);
  EXPECT_EQ(f.proto->GetState(), ClientProto::WaitChallenge);
  f.Advance(200);
  EXPECT_EQ(f.proto->GetState(), ClientProto::Error);
  EXPECT_EQ(f.host.events.back(), "timeout");
}

TEST(ClientProto, ServerErrorsAreRetriedAfterTheErrorTimeOutOrFinal) {
  struct Case {
    uint32_t code;
    bool retried;
  };
  const Case cases[] = {{0, false}, {1, true},  {2, false},          {3, true},     {4, true},
                        {5, true},  {6, true},  {7, true},           {8, false},    {9, false},
                        {10, false}, {12345, false}, {0x7FFFFFFF, true}};
  for (bool atLoginRequest : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << (atLoginRequest ? " at the login request" : " at the hello"));
      LogCapture log;
      ProtoFixture f;
      f.UseOptionDefaults();
      f.StreamSends(42, 1);  // parked: data is off until logged in
      f.host.proxyStreams = true;
      f.Advance(100);
      uint32_t nonce = NonceOf(f.SentOne());
      if (atLoginRequest) {
        f.Deliver(Message(kTypeLoginChallenge, {nonce, 0xC0FFEE}));
        f.Advance(100);
        nonce = NonceOf(f.SentOne());
      }
      const uint32_t freeBefore = f.uplink->pool()->GetFreeCount();
      f.Deliver(Message(kTypeLoginError, {nonce, c.code}));
      EXPECT_EQ(f.host.events.back(), "error " + std::to_string(c.code));
      EXPECT_EQ(f.proto->GetState(), ClientProto::Error);
      EXPECT_EQ(f.proto->GetLastError(), c.code);
      // A final error drops the stream data held for the session, unanswered.
      EXPECT_EQ(f.uplink->pool()->GetFreeCount() - freeBefore, c.retried ? 0u : 1u);
      EXPECT_TRUE(f.stream->completions().empty());

      // Streams keep appearing: only a retried code logs in again, after the error time-out.
      f.Advance(kErrorMs);
      EXPECT_TRUE(f.Sent().empty());
      f.Advance(200);
      const std::vector<std::string> sent = f.Sent();
      ASSERT_EQ(sent.size(), c.retried ? 1u : 0u);
      if (c.retried) {
        EXPECT_EQ(TypeOf(sent[0]), kTypeLoginHello);
      }
    }
  }
}

TEST(ClientProto, FinalErrorEndsOnlyThroughTheIdleRule) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.host.proxyStreams = true;
  f.Advance(100);
  f.Deliver(Message(kTypeLoginError, {NonceOf(f.SentOne()), ServerError::InvalidLoginOrPassword}));
  f.Advance(3 * kErrorMs);
  EXPECT_TRUE(f.Sent().empty());
  EXPECT_GT(f.host.closeAll, 100) << "streams the browser opens are closed at every check";

  f.host.proxyStreams = false;
  f.Advance(kIdleMs);
  EXPECT_EQ(f.proto->GetState(), ClientProto::Error);
  f.Advance(100);
  EXPECT_EQ(f.proto->GetState(), ClientProto::Idle);
  EXPECT_EQ(f.proto->GetLastError(), uint32_t(ServerError::NoError));
  EXPECT_TRUE(f.Sent().empty()) << "no hello while idle";
  f.host.proxyStreams = true;
  f.Advance(100);
  EXPECT_EQ(TypeOf(f.SentOne()), kTypeLoginHello);
  EXPECT_EQ(f.host.events,
            (std::vector<std::string>{"connecting user", "error 8", "connecting user"}))
      << "not logged in: no disconnected line";
}

TEST(ClientProto, ReloginKeepsDataFlowingAndTheLastFiveSessionValues) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.LogIn(0x100);
  // One re-login after the connection time-out, answered with `s`.
  auto relogin = [&f](uint32_t s) {
    f.Advance(kConnectionMs);
    EXPECT_TRUE(f.Sent().empty());
    f.Advance(100);
    const std::string hello = f.SentOne();
    ASSERT_EQ(TypeOf(hello), kTypeLoginHello);
    // Logged in and data on for the whole re-login.
    f.StreamSends(42, uint16_t(s));
    EXPECT_EQ(TypeOf(f.SentOne()), kTypeRecvAck);
    f.Deliver(Message(kTypeLoginChallenge, {NonceOf(hello), 0xC0FFEE}));
    f.Advance(100);
    f.Deliver(Message(kTypeLoginReply, {NonceOf(f.SentOne()), s}));
    EXPECT_EQ(f.proto->GetSessionKey(), MakeLoginHash(s, "user", "735"));
    EXPECT_TRUE(f.proto->IsLoggedIn());
  };
  for (uint32_t s = 0x101; s <= 0x105; ++s) {
    SCOPED_TRACE(s);
    relogin(s);
  }
  EXPECT_FALSE(f.proto->IsKnownSessionValue(0x100)) << "the sixth-oldest value is forgotten";
  for (uint32_t s = 0x101; s <= 0x105; ++s) EXPECT_TRUE(f.proto->IsKnownSessionValue(s)) << s;
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"connecting user", "connected"}))
      << "a re-login raises neither connecting nor connected";

  // The last stream goes. The session lives on (with its re-logins) for the idle time-out after
  // the last check that saw a stream, then ends without a word to the server.
  f.host.proxyStreams = false;
  relogin(0x106);
  f.Advance(kIdleMs - kConnectionMs - 200);
  EXPECT_TRUE(f.proto->IsLoggedIn());
  f.Advance(100);
  EXPECT_EQ(f.host.events.back(), "disconnected");
  EXPECT_FALSE(f.proto->IsLoggedIn());
  EXPECT_EQ(f.proto->GetState(), ClientProto::Idle);
  f.StreamSends(42, 9);
  f.Advance(kConnectionMs);
  EXPECT_TRUE(f.Sent().empty()) << "data is off and no hello goes out";
}

TEST(ClientProto, LoginMessagesGoAheadOfUnknownStreamAnswersWhichGoOnePerCheck) {
  ProtoFixture f;
  for (uint32_t id = 1; id <= 6; ++id) f.Deliver(Message(kTypeRecvAck, {id, 0}, 0x55), id);
  for (uint32_t id = 7; id <= 11; ++id) f.Deliver(Message(kTypeRecvWait, {id, 0}, 0x55), id);  // 11: queue full
  f.Deliver(Message(kTypeBreakRequest, {100}, 0x55), 100);
  f.Deliver(Message(kTypeBreakResponse, {200}, 0x55), 200);
  f.Deliver(Message(kTypeLossRequest, {300}, 0x55), 300);
  f.Deliver(Message(kTypeLoginReply, {0, 0x1234}, 0x55), 400);  // a login type with a session field
  EXPECT_EQ(f.server->completions().size(), 15u) << "every post completes";

  f.host.proxyStreams = true;
  std::vector<std::string> sent;
  auto check = [&f, &sent] {
    f.Advance(100);
    std::vector<std::string> now = f.Sent();
    ASSERT_EQ(now.size(), 1u) << "one datagram per check";
    sent.push_back(now[0]);
  };
  check();
  EXPECT_EQ(TypeOf(sent[0]), kTypeLoginHello) << "the hello does not wait for the answers";
  for (int i = 0; i < 3; ++i) check();
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(sent[0]), 0xC0FFEE}));
  check();
  EXPECT_EQ(TypeOf(sent[4]), kTypeLoginRequest) << "the login request goes ahead of the answers left";
  for (int i = 0; i < 8; ++i) check();

  std::vector<uint32_t> requested;
  for (const std::string& d : sent) {
    if (TypeOf(d) == kTypeBreakRequest) {
      EXPECT_EQ(d.size(), kServiceHeaderLength);
      requested.push_back(WordAt(d, 8));
    }
  }
  EXPECT_EQ(requested, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << "oldest first, the 11th dropped";
  EXPECT_EQ(TypeOf(sent.back()), kTypeBreakResponse);
  EXPECT_EQ(WordAt(sent.back(), 8), 100u);
  f.Advance(1000);
  EXPECT_TRUE(f.Sent().empty());
}

// Under load streams close all the time and the server's late acknowledgements for them keep the
// answer queue full. The periodic re-login must still go through on time, or it times out and
// every stream is cut.
TEST(ClientProto, ReloginGoesThroughWhileUnknownStreamMessagesKeepTheAnswerQueueFull) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.LogIn(0x100);
  uint32_t nextId = 1000;
  uint32_t answers = 0;
  int helloCheck = -1, loggedInCheck = -1;
  const int checks = int(kConnectionMs / 100) + 50;
  for (int i = 1; i <= checks && loggedInCheck < 0; ++i) {
    // Three acknowledgements per check for streams closed here: more than can be answered.
    for (int k = 0; k < 3; ++k, ++nextId) f.Deliver(Message(kTypeRecvAck, {nextId, 0}, 0x55), nextId);
    f.Advance(100);
    for (const std::string& d : f.Sent()) {
      if (TypeOf(d) == kTypeBreakRequest) {
        ++answers;
      } else if (TypeOf(d) == kTypeLoginHello) {
        helloCheck = i;
        f.Deliver(Message(kTypeLoginChallenge, {NonceOf(d), 0xC0FFEE}));
      } else if (TypeOf(d) == kTypeLoginRequest) {
        f.Deliver(Message(kTypeLoginReply, {NonceOf(d), 0x200}));
        loggedInCheck = i;
      }
    }
  }
  EXPECT_EQ(helloCheck, int(kConnectionMs / 100) + 1) << "the hello at the first check after the connection time-out";
  EXPECT_EQ(loggedInCheck, helloCheck + 1);
  EXPECT_EQ(f.proto->GetSessionKey(), MakeLoginHash(0x200, "user", "735"));
  EXPECT_GT(answers, uint32_t(helloCheck - 5)) << "the answers still take every other check";
  EXPECT_EQ(f.host.closeAll, 0);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"connecting user", "connected"}));
}

TEST(ClientProto, NothingIsBuiltWhileTheLastDatagramIsWithTheMultiplexer) {
  ProtoFixture f;
  f.uplink->SetAutoComplete(false);
  f.host.proxyStreams = true;
  f.Advance(100);
  ASSERT_EQ(f.uplink->received().size(), 1u);
  f.Deliver(Message(kTypeRecvAck, {5, 0}, 0x55), 5);
  f.Advance(kResponseMs + 1000);
  EXPECT_EQ(f.uplink->received().size(), 1u) << "neither the answer nor a resent hello";
  ASSERT_TRUE(f.uplink->CompleteNext());
  f.Advance(100);
  ASSERT_EQ(f.uplink->received().size(), 2u);
  EXPECT_EQ(TypeOf(f.uplink->received()[1].bytes), kTypeLoginHello) << "the overdue hello first";
  ASSERT_TRUE(f.uplink->CompleteNext());
  f.Advance(100);
  ASSERT_EQ(f.uplink->received().size(), 3u);
  EXPECT_EQ(TypeOf(f.uplink->received()[2].bytes), kTypeBreakRequest);
  ASSERT_TRUE(f.uplink->CompleteNext());
}

// A server that restarted without our session drops our datagrams without a word. While stream
// messages of ours come back, nothing happens; once stream data has waited 5 s (plus three
// response times) with none, the session is lost: the event, logged off with data off, and a
// hello in the same check. Once logged in again, the streams send again what the server dropped.
TEST(ClientProto, ASilentSessionIsLoggedInAgainWithItsStreamsUntilTheServerAnswers) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.LogIn(0x55);
  f.host.events.clear();
  for (int i = 0; i < 10; ++i) {
    f.StreamSendsData(42, uint16_t(i));
    EXPECT_EQ(TypeOf(f.SentOne()), 0xF4);
    f.Advance(900);
    f.proto->NoteSessionAnswer();  // the router saw a stream message with our session value
  }
  EXPECT_TRUE(f.host.events.empty());
  f.StreamSendsData(42, 10);
  f.Sent();
  f.Advance(ClientProto::kSessionSilenceMs);
  EXPECT_TRUE(f.host.events.empty());
  f.Advance(100);
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"lost", "connecting user"}));
  EXPECT_EQ(TypeOf(f.SentOne()), kTypeLoginHello);
  {
    // Stream data that was past the multiplexer (in the joiner or behind the output limit) when
    // the silence was noticed leaves only now.
    memblockref_t<DataContext> late = f.uplink->pool()->TryAlloc(MakeTag("TEST"));
    FormatRecvAck(late, 42, 10);
    late.get_buffer()[1] = 0xF4;
    f.proto->ProcessPacket(late);
  }
  // The link is down for a minute: the login goes on at the response time-out, data and the
  // streams stay, the server's data under the old value would still be taken.
  f.Advance(60000);
  EXPECT_EQ(f.host.closeAll, 0);
  EXPECT_NE(f.proto->GetState(), ClientProto::Error);
  EXPECT_TRUE(f.proto->IsLoggedIn());
  EXPECT_TRUE(f.proto->IsKnownSessionValue(0x55));
  std::vector<std::string> hellos;
  for (const std::string& d : f.Sent())
    if (TypeOf(d) == kTypeLoginHello) hellos.push_back(d);
  EXPECT_GE(hellos.size(), 11u);
  f.StreamSendsData(42, 11);
  EXPECT_EQ(TypeOf(f.SentOne()), 0xF4) << "data goes on";

  // The link returns: the next hello is answered, "Connected" again, and every stream resends.
  f.Advance(kResponseMs);
  hellos.clear();
  for (const std::string& d : f.Sent())
    if (TypeOf(d) == kTypeLoginHello) hellos.push_back(d);
  ASSERT_FALSE(hellos.empty());
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(hellos.back()), 0xC0FFEE}));
  f.Advance(100);
  const std::string request = f.SentOne();
  f.Deliver(Message(kTypeLoginReply, {NonceOf(request), 0x66}));
  EXPECT_EQ(f.host.events,
            (std::vector<std::string>{"lost", "connecting user", "timeout", "timeout", "timeout", "timeout", "connected",
                                      "resend"}));
  // What went out during the silence waits for an answer from the new session, not from then:
  // no second loss right after the login.
  f.Advance(1000);
  EXPECT_EQ(f.host.events.back(), "resend");
  EXPECT_EQ(f.proto->GetState(), ClientProto::Connected);
}

TEST(ClientProto, OnlyNewStreamDataOfASessionThatAnsweredIsJudgedForSilence) {
  ProtoFixture f;
  f.UseOptionDefaults();
  f.LogIn(0x55);
  f.proto->NoteSessionAnswer();
  f.host.events.clear();
  // A stream the server has ended sends nothing but its re-sends, which nobody answers.
  auto resend = [&f](uint16_t seq) {
    memblockref_t<DataContext> block = f.uplink->pool()->TryAlloc(MakeTag("TEST"));
    FormatRecvAck(block, 42, seq);
    block.get_buffer()[1] = 0xF4;
    block.context().repair = true;
    f.stream->Send(std::move(block));
    f.io.Poll();
    f.Sent();
  };
  for (uint16_t i = 0; i < 20; ++i) {
    resend(i);
    f.Advance(1000);
  }
  EXPECT_TRUE(f.host.events.empty()) << "re-sends are the stream's matter";

  // New data unanswered: the session is silent, once. After the new login only streams the
  // server no longer knows send, and nothing of the session answers: no loss again and again.
  f.StreamSendsData(42, 100);
  f.Sent();
  f.Advance(ClientProto::kSessionSilenceMs + 100);
  ASSERT_EQ(f.host.events, (std::vector<std::string>{"lost", "connecting user"}));
  const std::string hello = f.SentOne();
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(hello), 0xC0FFEE}));
  f.Advance(100);
  f.Deliver(Message(kTypeLoginReply, {NonceOf(f.SentOne()), 0x66}));
  for (uint16_t i = 101; i < 130; ++i) {
    f.StreamSendsData(42, i);
    f.Sent();
    f.Advance(1000);
  }
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"lost", "connecting user", "connected", "resend"}));

  // A stream message of the session arms the watch again.
  f.proto->NoteSessionAnswer();
  f.StreamSendsData(42, 200);
  f.Sent();
  f.Advance(ClientProto::kSessionSilenceMs + 100);
  EXPECT_EQ(f.host.events.size(), 6u);
  EXPECT_EQ(f.host.events[4], "lost");
}

TEST(ClientProto, LongLoginIsCutTo255BytesAndHashedCut) {
  ProtoFixture f;
  const std::string login(300, 'u');
  const std::string cut = login.substr(0, 255);
  f.proto->SetCredentials(login, "pw");
  f.host.proxyStreams = true;
  f.Advance(100);
  f.Deliver(Message(kTypeLoginChallenge, {NonceOf(f.SentOne()), 0xC0FFEE}));
  f.Advance(100);
  const std::string request = f.SentOne();
  ASSERT_EQ(request.size(), 283u);
  EXPECT_EQ(uint8_t(request[26]), 255);
  EXPECT_EQ(request.substr(27, 255), cut);
  EXPECT_EQ(request.back(), '\0');
  EXPECT_EQ(WordAt(request, 16), MakeLoginHash(0xC0FFEE, cut.c_str(), "pw"));
  EXPECT_EQ(f.host.events, std::vector<std::string>{"connecting " + cut});
}
