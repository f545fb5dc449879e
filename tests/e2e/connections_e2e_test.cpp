// The client's own connections carried end to end: proxied streams accepted by the proxy
// connection manager, sent through the client end's datagram pipeline and the impairment relay to
// a server end, which connects each stream to a real origin; and browser tunnels in front of them.

#include "quorvel/incoming_connection.h"
#include "quorvel/proxy_connection.h"

#include "common/data_header.h"
#include "common/loss_service_messages.h"
#include "tests/support/e2e_end.h"
#include "tests/support/fake_client_services.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/tcp_traffic.h"
#include "tests/support/temp_dir.h"
#include "tools/impairment_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using boost::asio::ip::tcp;

// TCP client -> proxy manager's listener (ProxyConnection) -> client end's StreamsMux ... UDP
// ... relay ... server end -> `origin`, and back.
class ProxyPath {
 public:
  // `downlink`, when given, is the server-to-client profile in place of `impairment`; the server
  // then joins no datagrams, so that each of its stream packets travels in a datagram of its own.
  // `tune`, when given, changes the client's and the server's settings before they are used.
  ProxyPath(const tcp::endpoint& origin, const ImpairmentProfile& impairment,
            const ImpairmentProfile* downlink = nullptr,
            const std::function<void(PipelineSettings& client, PipelineSettings& server)>& tune = nullptr) {
    PipelineSettings settings;
    settings.httpObservers = true;
    PipelineSettings serverSettings = settings;
    if (downlink) serverSettings.enablePacketJoin = false;
    if (tune) tune(settings, serverSettings);
    m_server = std::make_unique<E2eEnd>("server", E2eEnd::Server, serverSettings);
    ImpairmentRelay::Options relay;
    relay.target = m_server->UdpEndpoint();
    relay.seed = 7;
    relay.aToB = relay.bToA = impairment;
    if (downlink) relay.bToA = *downlink;
    m_relay = std::make_unique<ImpairmentRelay>(relay);
    m_client = std::make_unique<E2eEnd>("client", E2eEnd::Client, settings);
    m_owner = std::make_unique<FakeClientServices>(&m_client->Service());
    m_manager = std::make_unique<ProxyConnection::Manager>(*m_owner, &m_client->Service());
    m_client->SetExternalStreams([this](uint32_t id, bool data) { return m_manager->Find(id, data); });

    m_server->Start(boost::asio::ip::udp::endpoint(), origin);
    m_relay->Start();
    m_client->Start(m_relay->listenEndpoint(), tcp::endpoint());
    m_owner->mainBranch = m_client->MainBranch();
    m_owner->inputPool = m_client->InputPool();
    m_owner->streamsMux = m_client->StreamsMux();
    m_owner->breakQueue = StreamBreakQueue::Create("StreamBreaks", m_client->MainBranch());
    m_owner->breakQueue->SetConsumer(m_owner->streamsMux->CreateDataInput());
    std::vector<tcp::endpoint> listen = {tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
    m_manager->Listen(listen, {tcp::endpoint()});
    m_entry = listen[0];
  }

  ~ProxyPath() { Stop(); }

  tcp::endpoint Entry() const { return m_entry; }
  ProxyConnection::Manager& Manager() { return *m_manager; }
  FakeClientServices& Owner() { return *m_owner; }
  IoService& Service() { return m_client->Service(); }

  // The client's stop order around the client end's own; then the server end and the relay.
  void Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_manager->StopListening();
    m_client->Stop();
    m_manager->ReleaseConnections();
    m_client->Service().PollAll();
    m_owner->breakQueue.reset();
    m_owner->streamsMux.reset();
    m_server->Stop();
    m_relay->Stop();
  }

  // After Stop: "" when every block of the client's pools is back.
  std::string PoolLeaks() const {
    std::string leaks;
    if (m_client->InputPoolFree() != m_client->InputPoolCount()) leaks += "client input pool; ";
    if (m_client->OutputPoolFree() != m_client->OutputPoolCount()) leaks += "client output pool; ";
    return leaks;
  }
  std::string Fatal() const { return m_client->FatalError() + m_server->FatalError(); }
  size_t ServerStreams() const { return m_server->OpenStreams(); }
  E2eEnd::Counters ServerCounters() const { return m_server->GetCounters(); }
  RelayCounters Uplink() const { return m_relay->GetCounters(RelayDirection::AtoB); }

 private:
  std::unique_ptr<E2eEnd> m_server;
  std::unique_ptr<ImpairmentRelay> m_relay;
  std::unique_ptr<E2eEnd> m_client;
  std::unique_ptr<FakeClientServices> m_owner;
  std::unique_ptr<ProxyConnection::Manager> m_manager;
  tcp::endpoint m_entry;
  bool m_stopped = false;
};

struct LinkCase {
  const char* name;
  double loss;
  uint64_t bigBytes;
};

class ProxyConnectionE2eTest : public ::testing::TestWithParam<LinkCase> {};

// HTTP downloads of several sizes at once, byte-exact, each stream ending by itself with one
// start and one end line; afterwards nothing of the client stays out.
TEST_P(ProxyConnectionE2eTest, DownloadsArriveByteExactAndEveryStreamEnds) {
  const LinkCase& link = GetParam();
  LogCapture log;
  ImpairmentProfile impairment;
  impairment.loss = link.loss;
  impairment.reorder = link.loss / 2;
  impairment.duplicate = link.loss / 2;
  TcpTraffic traffic(TcpTraffic::Http);
  ProxyPath path(traffic.OriginEndpoint(), impairment);
  const std::vector<Transfer> transfers = {
      {1, Content::Random, 1}, {1386, Content::Random, 2}, {100000, Content::Html, 3}, {link.bigBytes, Content::Random, 4}};
  const TrafficReport report = traffic.Run(path.Entry(), transfers, 30000, 180000);
  EXPECT_TRUE(report.ok) << report.message;
  // A stream writes its end line after it left the registry.
  EXPECT_TRUE(WaitUntil(
      [&] { return !path.Manager().HasConnections() && log.LinesWith("StD[").size() >= transfers.size(); }, 60000));
  EXPECT_EQ(log.LinesWith("StC[").size(), transfers.size());
  EXPECT_EQ(log.LinesWith("StD[").size(), transfers.size());
  path.Stop();
  EXPECT_EQ(path.Fatal(), "");
  EXPECT_EQ(path.PoolLeaks(), "");
}

INSTANTIATE_TEST_SUITE_P(Links, ProxyConnectionE2eTest,
                         ::testing::Values(LinkCase{"Clean", 0, 5u << 20}, LinkCase{"Loss10Percent", 0.10, 1u << 20}),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// The client's acknowledgement of the answer's end is lost. The stream, which has everything,
// stays until the server shows that it has that acknowledgement: the server's re-send of its
// tail is answered, and the server's stream ends drained after it. A stream gone at once would
// leave the server sending its tail again and again, to no one, until its own time-out.
TEST(ProxyConnectionEnd, AnswersTheServersTailAgainWhenItsLastAcknowledgementWasLost) {
  LogCapture log;
  ImpairmentProfile uplink;
  DropRule finalAck;  // the client's first acknowledgement naming packet 1: the answer's end
  finalAck.typeFrom = finalAck.typeTo = kTypeRecvAck;
  finalAck.seqNum = 1;
  finalAck.count = 1;
  uplink.drops.push_back(finalAck);
  const ImpairmentProfile downlink;
  TcpTraffic traffic(TcpTraffic::Http);
  ProxyPath path(traffic.OriginEndpoint(), uplink, &downlink, [](PipelineSettings& client, PipelineSettings& server) {
    client.enablePacketJoin = false;  // every acknowledgement a datagram of its own, for the rule
    server.drainTimeoutMs = 4000;
  });
  const TrafficReport report = traffic.Run(path.Entry(), {{100, Content::Random, 1}}, 30000, 60000);
  ASSERT_TRUE(report.ok) << report.message;
  ASSERT_TRUE(WaitUntil([&] { return path.ServerStreams() == 0 && !path.Manager().HasConnections(); }, 30000));
  EXPECT_EQ(path.Uplink().droppedTargeted, 1u);
  const E2eEnd::Counters server = path.ServerCounters();
  EXPECT_EQ(server.drainTimeouts, 0u);
  EXPECT_EQ(server.streamsFinished, 1u);
  // The answer's two packets, and the one re-send of the tail that drew the acknowledgement again.
  EXPECT_LE(server.packetsSent, 3u);
  EXPECT_EQ(log.LinesWith("StD[").size(), 1u);
  EXPECT_TRUE(path.Owner().Broken().empty()) << "a stream that ended whole needs no BreakRequest";
  path.Stop();
  EXPECT_EQ(path.Fatal(), "");
  EXPECT_EQ(path.PoolLeaks(), "");
}

// The server never shows that it has our last acknowledgement (every RecvWait of its is lost): the
// stream waits its bound for it and then, gone, tells the server with a BreakRequest, since a
// server that missed the acknowledgement would keep the stream and send its tail until its idle
// rule.
TEST(ProxyConnectionEnd, TellsTheServerWhenItNeverShowsItHasOurLastAcknowledgement) {
  LogCapture log;
  const ImpairmentProfile uplink;
  ImpairmentProfile downlink;
  DropRule recvWaits;
  recvWaits.typeFrom = recvWaits.typeTo = kTypeRecvWait;
  downlink.drops.push_back(recvWaits);
  TcpTraffic traffic(TcpTraffic::Http);
  ProxyPath path(traffic.OriginEndpoint(), uplink, &downlink);
  const TrafficReport report = traffic.Run(path.Entry(), {{100, Content::Random, 1}}, 30000, 60000);
  ASSERT_TRUE(report.ok) << report.message;
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(WaitUntil([&] { return !path.Manager().HasConnections(); }, 30000));
  EXPECT_GE(std::chrono::steady_clock::now() - answered,
            std::chrono::milliseconds(ProxyConnection::kPeerDrainTimeoutMs - 1000))
      << "the stream waited for the server's RecvWait";
  EXPECT_EQ(path.Owner().Broken().size(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return log.LinesWith("StD[").size() == 1; }, 5000));
  path.Stop();
  EXPECT_EQ(path.Fatal(), "");
  EXPECT_EQ(path.PoolLeaks(), "");
}

// curl as the browser's proxy client, a Python origin serving a file: the file arrives whole.
TEST(ProxyConnectionCurl, HttpProxyGetOfAFile) {
  TempDir folder;
  std::string content(300000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 7919) >> 3);
  std::ofstream(folder.File("file.bin"), std::ios::binary) << content;
  PythonPeer origin("origin", folder.path().string());
  ASSERT_NE(origin.port(), 0);
  ProxyPath path(origin.endpoint(), ImpairmentProfile());
  const std::string proxy = "http://127.0.0.1:" + std::to_string(path.Entry().port());
  const std::string url = "http://origin.test:" + std::to_string(origin.port()) + "/file.bin";
  const std::string out = folder.File("out.bin");
  ASSERT_EQ(RunProgram({"curl", "-s", "--max-time", "60", "-x", proxy, "-o", out, url}), 0);
  EXPECT_TRUE(ReadFileText(out) == content) << "the file came back different";
  EXPECT_TRUE(WaitUntil([&] { return !path.Manager().HasConnections(); }, 60000));
  path.Stop();
  EXPECT_EQ(path.Fatal(), "");
  EXPECT_EQ(path.PoolLeaks(), "");
}

// A browser's HTTP proxy request through the tunnel: its first byte sends it to LocalCache, here
// the proxied-stream listener itself in place of the caching proxy, and on through the datagram
// path to the origin. The file arrives whole, and both the tunnel and the stream end.
TEST(IncomingConnectionCurl, HttpProxyGetThroughTheTunnel) {
  LogCapture log;
  TempDir folder;
  std::string content(200000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = char((i * 104729) >> 5);
  std::ofstream(folder.File("page.html"), std::ios::binary) << content;
  PythonPeer origin("origin", folder.path().string());
  ASSERT_NE(origin.port(), 0);
  ProxyPath path(origin.endpoint(), ImpairmentProfile());
  path.Owner().localCache = path.Entry();
  IncomingConnection::Manager tunnels(path.Owner(), &path.Service());
  std::vector<tcp::endpoint> listen = {tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  tunnels.Listen(listen, {tcp::endpoint()});
  const std::string proxy = "http://127.0.0.1:" + std::to_string(listen[0].port());
  const std::string url = "http://origin.test:" + std::to_string(origin.port()) + "/page.html";
  const std::string out = folder.File("out.html");
  ASSERT_EQ(RunProgram({"curl", "-s", "--max-time", "60", "-x", proxy, "-o", out, url}), 0);
  EXPECT_TRUE(ReadFileText(out) == content) << "the page came back different";
  EXPECT_TRUE(WaitUntil(
      [&] {
        return !tunnels.HasConnections() && !path.Manager().HasConnections() && log.LinesWith("TuD[").size() >= 1 &&
               log.LinesWith("StD[").size() >= 1;
      },
      60000));
  EXPECT_EQ(log.LinesWith("TuD[").size(), 1u);
  EXPECT_EQ(log.LinesWith("StD[").size(), 1u);
  tunnels.StopListening();
  path.Stop();
  tunnels.ReleaseConnections();
  path.Service().PollAll();
  EXPECT_EQ(path.Fatal(), "");
  EXPECT_EQ(path.PoolLeaks(), "");
}

// ---- streams that break: how the far TCP peer learns of it ----

// How a peer's reading of a connection ended.
enum class Ending { Eof, Reset, Failed, TimedOut };

std::string EndingName(Ending ending) {
  switch (ending) {
    case Ending::Eof: return "end of file";
    case Ending::Reset: return "reset";
    case Ending::Failed: return "another error";
    default: return "time-out";
  }
}

// Reads `fd` until the connection ends (or `timeoutMs` without a byte), counting the bytes.
template <class Count = uint64_t>
Ending ReadToEnd(int fd, Count* bytes, int timeoutMs = 30000) {
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return Ending::TimedOut;
    const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
    if (got > 0) {
      if (bytes) *bytes += uint64_t(got);
      continue;
    }
    if (got == 0) return Ending::Eof;
    if (errno == EINTR) continue;
    return errno == ECONNRESET ? Ending::Reset : Ending::Failed;
  }
}

void SendAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (sent <= 0) return;
    at += size_t(sent);
  }
}

// Closes with a reset instead of a FIN.
void CloseWithReset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  ::close(fd);
}

int Connect(const tcp::endpoint& to) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(to.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An origin for one connection on a thread of its own: it reads the request's head, then writes
// `answer` and closes (with a reset when `reset`), or, with `sink`, reads until the connection
// ends and records how.
class OneShotOrigin {
 public:
  OneShotOrigin(std::string answer, bool reset, bool sink) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(m_listener, 4);
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, answer = std::move(answer), reset, sink] {
      pollfd p{m_listener, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return;
      const int fd = ::accept(m_listener, nullptr, nullptr);
      if (fd < 0) return;
      if (sink) {
        m_ending = ReadToEnd(fd, &m_sunk);
        ::close(fd);
        return;
      }
      std::string head;
      char c;
      while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1) head += c;
      SendAll(fd, answer);
      if (reset) {
        CloseWithReset(fd);
      } else {
        ::shutdown(fd, SHUT_WR);
        ReadToEnd<uint64_t>(fd, nullptr);
        ::close(fd);
      }
    });
  }
  ~OneShotOrigin() {
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
  }
  tcp::endpoint Endpoint() const { return tcp::endpoint(boost::asio::ip::address_v4::loopback(), m_port); }
  // Bytes the sink has read so far.
  uint64_t Sunk() const { return m_sunk.load(); }
  // Waits until the origin is done with its connection; how its reading ended (sink only).
  Ending SinkEnding() {
    if (m_thread.joinable()) m_thread.join();
    return m_ending;
  }

 private:
  int m_listener = -1;
  uint16_t m_port = 0;
  std::atomic<Ending> m_ending{Ending::TimedOut};
  std::atomic<uint64_t> m_sunk{0};
  std::thread m_thread;
};

// The server's `nth` stream data packet to the client, rewritten: marked the stream's last one
// (`last`), or its payload overwritten with other bytes.
std::function<void(std::vector<uint8_t>&)> TamperWithPacket(int nth, bool last) {
  auto seen = std::make_shared<int>(0);
  return [seen, nth, last](std::vector<uint8_t>& d) {
    if (d.size() < kStreamDataHeaderLength || !IS_PACKET_TYPE_STREAM_DATA(d[1]) || ++*seen != nth) return;
    if (last) {
      d[1] |= kStreamDataLastBit;
    } else {
      std::mt19937 rng(uint32_t(d.size()));
      for (size_t i = kStreamDataHeaderLength; i < d.size(); ++i) d[i] = uint8_t(rng());
    }
    SealDatagram(d.data(), uint32_t(d.size()));
  };
}

struct BreakCase {
  const char* name;
  enum Kind { OriginResets, PacketTampered, ClientResetsUpload } kind;
  size_t originBytes;  // OriginResets: what it writes before the reset
  bool lastFlag;       // PacketTampered: marked last (else garbled)
};

class BrokenStreamTest : public ::testing::TestWithParam<BreakCase> {};

// A stream that breaks anywhere on its way (the origin resets it, the server's packets are cut
// short or garbled, the browser resets its upload) reaches the far TCP peer as a reset, never as
// an end of file that would pass for the whole stream; and the stream leaves the registry.
TEST_P(BrokenStreamTest, FarPeerSeesAResetNeverAnEndOfFile) {
  const BreakCase& c = GetParam();
  const std::string body(300000, 'b');
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  std::string answer = response + body;
  if (c.kind == BreakCase::OriginResets) answer.resize(c.originBytes);
  // A body no zlib shrinks: many packets, and the sixth is well inside it.
  std::mt19937 rng(5);
  for (size_t i = response.size(); c.kind == BreakCase::PacketTampered && i < answer.size(); ++i) answer[i] = char(rng());
  OneShotOrigin origin(answer, c.kind == BreakCase::OriginResets, c.kind == BreakCase::ClientResetsUpload);
  ImpairmentProfile clean, downlink;
  if (c.kind == BreakCase::PacketTampered) downlink.rewrite = TamperWithPacket(6, c.lastFlag);
  ProxyPath path(origin.Endpoint(), clean, &downlink);

  const int client = Connect(path.Entry());
  ASSERT_GE(client, 0);
  if (c.kind == BreakCase::ClientResetsUpload) {
    SendAll(client, "POST http://origin.test/up HTTP/1.1\r\nHost: origin.test\r\nContent-Length: 1000000\r\n\r\n" +
                        std::string(100000, 'u'));
    // The upload is under way at the origin when the browser resets it.
    EXPECT_TRUE(WaitUntil([&] { return origin.Sunk() > 0; }, 20000));
    CloseWithReset(client);
  } else {
    SendAll(client, "GET http://origin.test/x HTTP/1.1\r\nHost: origin.test\r\n\r\n");
    uint64_t got = 0;
    const Ending ending = ReadToEnd(client, &got);
    ::close(client);
    EXPECT_EQ(EndingName(ending), EndingName(Ending::Reset)) << got << " bytes";
  }
  if (c.kind == BreakCase::ClientResetsUpload) {
    EXPECT_EQ(EndingName(origin.SinkEnding()), EndingName(Ending::Reset));
  }
  EXPECT_TRUE(WaitUntil([&] { return !path.Manager().HasConnections() && path.ServerStreams() == 0; }, 20000));
  path.Stop();
  EXPECT_EQ(path.Fatal(), "");
  EXPECT_EQ(path.PoolLeaks(), "");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Breaks, BrokenStreamTest,
    ::testing::Values(BreakCase{"OriginResetsAtOnce", BreakCase::OriginResets, 0, false},
                      BreakCase{"OriginResetsAfterOneByte", BreakCase::OriginResets, 1, false},
                      BreakCase{"OriginResetsAfter300000Bytes", BreakCase::OriginResets, 300000, false},
                      BreakCase{"LastFlagSetEarly", BreakCase::PacketTampered, 0, true},
                      BreakCase{"GarbagePacket", BreakCase::PacketTampered, 0, false},
                      BreakCase{"ClientResetsUpload", BreakCase::ClientResetsUpload, 0, false}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });
