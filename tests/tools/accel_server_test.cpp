// The test acceleration server on loopback: real curl through a mirrored client end and the
// server to a local origin, bad proxy requests, and the stream side's rules driven by raw
// datagrams.

#include "tools/accel_server.h"

#include "quorvel/proto_login.h"
#include "tools/login_sessions.h"

#include "common/data_header.h"
#include "common/loss_service_messages.h"
#include "quorvel/data_clientproto.h"
#include "tests/support/e2e_end.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include <poll.h>

#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;
using Bytes = std::vector<uint8_t>;

const auto kLoopback = boost::asio::ip::address_v4::loopback();

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(random());
  return s;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A client end (the mirrored client pipeline with a TCP listener, stamping the test session key)
// talking to a server with the fixed session table, and the origin behind the server.
class AccelServerTest : public E2eTestT<> {
 protected:
  void SetUp() override {
    E2eTestT<>::SetUp();
    WriteFile(m_dir.File("big.bin"), RandomBytes(5 << 20, 1));
    WriteFile(m_dir.File("page.html"), std::string(20000, 'h') + RandomBytes(3000, 2));
    m_origin = std::make_unique<PythonPeer>("origin", m_dir.path().string());
    ASSERT_NE(m_origin->port(), 0) << "the origin did not start";
  }

  void TearDown() override {
    StopAll();
    E2eTestT<>::TearDown();
  }

  static AccelServer::Options ServerOptions(const tcp::endpoint& origin, bool lossy) {
    AccelServer::Options options;
    options.listen = udp::endpoint(kLoopback, 0);
    options.pipeline = PipelineSettings::TunedForFastLink();
    options.pipeline.flushTimeoutMs = 50;
    options.targets.Add("origin.test:80", origin);
    options.targets.Add("[::1]:80", origin);
    options.targets.Add("refused.test:80", tcp::endpoint(kLoopback, ClosedLoopbackPort()));
    if (lossy) {
      options.impair = true;
      for (ImpairmentProfile* p : {&options.toServer, &options.toClient}) {
        p->loss = 0.10;
        p->reorder = 0.10;
        p->reorderDelay = std::chrono::milliseconds(15);
        p->duplicate = 0.05;
      }
    }
    return options;
  }

  // Without `sessions` the client end stamps the fixed test key; with them it logs in with the
  // client's login handler as `login`.
  void StartAll(bool lossy, std::unique_ptr<SessionTable> sessions = nullptr, const std::string& login = "",
                const std::string& password = "",
                const PipelineSettings& client = PipelineSettings::TunedForFastLink()) {
    if (!sessions) sessions = std::make_unique<FixedSessionTable>(E2eEnd::kSessionKey, E2eEnd::kSessionKey);
    m_server = std::make_unique<AccelServer>(ServerOptions(m_origin->endpoint(), lossy), std::move(sessions));
    m_client = std::make_unique<E2eEnd>("client", E2eEnd::Client, client);
    if (!login.empty()) m_client->SetLogin(login, password);
    m_server->Start();
    m_client->Start(m_server->Endpoint(), tcp::endpoint());
  }

  std::string Proxy() const { return "127.0.0.1:" + std::to_string(m_client->ListenEndpoint().port()); }

  // Both ends have no stream left.
  bool StreamsEnded(int timeoutMs = 30000) {
    return m_server->WaitFor([&] { return m_server->OpenStreams() == 0 && m_client->OpenStreams() == 0; },
                             timeoutMs);
  }

  void StopAll() {
    if (m_client) m_client->Stop();
    if (m_server) {
      m_server->Stop();
      EXPECT_EQ(m_server->FatalError(), "");
      EXPECT_EQ(m_server->OutputPoolFree(), m_server->OutputPoolCount()) << "server output blocks out";
      EXPECT_EQ(m_server->InputPoolFree(), m_server->InputPoolCount()) << "server input blocks out";
    }
    if (m_client) {
      EXPECT_EQ(m_client->FatalError(), "");
      EXPECT_EQ(m_client->OutputPoolFree(), m_client->OutputPoolCount()) << "client output blocks out";
      EXPECT_EQ(m_client->InputPoolFree(), m_client->InputPoolCount()) << "client input blocks out";
    }
    m_client.reset();
    m_server.reset();
  }

  // curl's exit code; its output goes to `out` and the status code to `code`.
  int Curl(std::vector<std::string> args, const std::string& out, std::string* code) {
    std::vector<std::string> argv = {"curl", "-sS", "--max-time", "90", "-o", out, "-w", "%{http_code}"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, code);
  }

  TempDir m_dir;
  std::unique_ptr<PythonPeer> m_origin;
  std::unique_ptr<AccelServer> m_server;
  std::unique_ptr<E2eEnd> m_client;
};

// Every way a browser asks, through the client end and the server to the origin, byte exact, on
// a clean link and at 10 % loss each way with reordering and duplication.
class AccelServerCurlTest : public AccelServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AccelServerCurlTest, EveryProxyKindFetchesByteExact) {
  StartAll(GetParam());
  const std::string origin = "127.0.0.1:" + std::to_string(m_origin->port());
  struct CurlCase {
    const char* name;
    std::vector<std::string> args;
    const char* file;
  };
  const std::vector<CurlCase> cases = {
      {"http absolute form", {"-x", "http://" + Proxy(), "http://origin.test/big.bin"}, "big.bin"},
      {"http absolute form, small", {"-x", "http://" + Proxy(), "http://origin.test/page.html"}, "page.html"},
      {"http connect", {"-p", "-x", "http://" + Proxy(), "http://origin.test/page.html"}, "page.html"},
      {"socks4", {"--socks4", Proxy(), "http://" + origin + "/page.html"}, "page.html"},
      {"socks4a", {"--socks4a", Proxy(), "http://origin.test/page.html"}, "page.html"},
      {"socks5 host name", {"--socks5-hostname", Proxy(), "http://origin.test/big.bin"}, "big.bin"},
      {"socks5 ipv4", {"--socks5", Proxy(), "http://" + origin + "/page.html"}, "page.html"},
      {"socks5 ipv6", {"--socks5", Proxy(), "http://[::1]/page.html"}, "page.html"},
  };
  for (const CurlCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = m_dir.File("out");
    std::string code;
    EXPECT_EQ(Curl(c.args, out, &code), 0);
    EXPECT_EQ(code, "200");
    EXPECT_TRUE(ReadFileText(out) == ReadFileText(m_dir.File(c.file))) << "the body differs";
  }
  ASSERT_TRUE(StreamsEnded()) << m_client->DescribeStreams();
  const AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.streamsCreated, cases.size());
  EXPECT_EQ(c.proxyConnected, cases.size());
  // Every stream ended by its two directions; under loss a last acknowledgement may be lost.
  EXPECT_EQ(c.streamsFinished, cases.size());
  EXPECT_EQ(c.bytesFromTargets >= 2 * (5u << 20), true);
  EXPECT_EQ(c.unknownSessionDrops, 0u);
  EXPECT_EQ(c.malformedMessages, 0u);
  EXPECT_EQ(c.stampDrops, 0u);
  if (!GetParam()) {
    EXPECT_EQ(c.badDatagrams, 0u);
    EXPECT_EQ(c.drainTimeouts, 0u);
  }
  for (const AccelServer::StreamRecord& r : m_server->EndedStreams()) EXPECT_GT(r.summary.bytesFromTarget, 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, AccelServerCurlTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Loss10ReorderDuplicate" : "Clean";
                         });

// Sends `request` (none: closes its sending side at once) and reads everything until the peer
// closes, at most `timeoutMs`.
std::string ExchangeRaw(const tcp::endpoint& entry, const std::string& request, int timeoutMs = 20000) {
  boost::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(entry);
  if (request.empty()) socket.shutdown(tcp::socket::shutdown_send);
  else boost::asio::write(socket, boost::asio::buffer(request));
  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return reply + "<no end>";
    char chunk[4096];
    boost::system::error_code ec;
    const size_t n = socket.read_some(boost::asio::buffer(chunk), ec);
    if (ec) return reply;
    reply.append(chunk, n);
  }
}

std::string S(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += char(b);
  return s;
}

// Up to `n` bytes from `socket`, fewer when `timeoutMs` passes first or the peer closes, or as
// soon as they hold `until` (when not empty).
std::string ReadUpTo(tcp::socket& socket, size_t n, int timeoutMs = 20000, const std::string& until = "") {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (got.size() < n && (until.empty() || got.find(until) == std::string::npos)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{socket.native_handle(), POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
    std::string chunk(n - got.size(), '\0');
    boost::system::error_code ec;
    const size_t read = socket.read_some(boost::asio::buffer(chunk), ec);
    if (ec) break;
    got.append(chunk, 0, read);
  }
  return got;
}

// A client's configuration file tunes the server's ends alike, all but the client's own uplink
// limit and the flush; a file the server cannot use stops it rather than running untuned.
TEST(AccelServerOptionsTest, PipelineFromConfigTakesTheStreamSettingsButNotTheUplinkLimit) {
  TempDir dir;
  std::ofstream(dir.File("sat.ini")) << "[Options]\nLossHandlerKeepBufferMax=700\nUDPReceiveBufferSize=4194304\n"
                                        "OutputBitrateLimit=900000\nFlushTimeoutMs=300\nMaxJoinDurationMs=20\n"
                                        "[PortMapping]\n8080=10.0.0.1:80\n";
  const PipelineSettings s = AccelServerOptions::PipelineFromConfig(dir.File("sat.ini"));
  EXPECT_EQ(s.lossHandlerKeepBufferMax, 700u);
  EXPECT_EQ(s.udpReceiveBufferSize, 4194304u);
  EXPECT_EQ(s.maxJoinDurationMs, 20u);
  EXPECT_EQ(s.lossHandlerKeepBufferMin, PipelineSettings().lossHandlerKeepBufferMin);  // not in the file
  EXPECT_EQ(s.outputBitrateLimit, 0u);
  EXPECT_EQ(s.flushTimeoutMs, AccelServerOptions::DefaultPipeline().flushTimeoutMs);

  std::ofstream(dir.File("bad.ini")) << "[Options]\nLossHandlerKeepBufferMax=0\n";
  EXPECT_THROW(AccelServerOptions::PipelineFromConfig(dir.File("bad.ini")), std::runtime_error);
  EXPECT_THROW(AccelServerOptions::PipelineFromConfig(dir.File("missing.ini")), std::runtime_error);
}

TEST_F(AccelServerTest, BadRequestsGetTheirErrorAndEveryStreamEnds) {
  StartAll(false);
  const std::string bad = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
  const uint16_t closed = ClosedLoopbackPort();
  struct BadCase {
    const char* name;
    std::string request;
    std::string reply;
  };
  const std::vector<BadCase> cases = {
      {"closes at once", "", ""},
      {"garbage", "garbage\r\n\r\n", bad},
      {"socks4 bind", S({4, 2, 0, 80, 127, 0, 0, 1, 0}), S({0, 0x5B, 0, 80, 127, 0, 0, 1})},
      {"socks4 refused", S({4, 1, closed >> 8, closed & 0xFF, 127, 0, 0, 1, 0}),
       S({0, 0x5B, closed >> 8, closed & 0xFF, 127, 0, 0, 1})},
      {"socks4a unknown host", S({4, 1, 0, 80, 0, 0, 0, 1, 0}) + "nowhere.test" + S({0}), S({0, 0x5B, 0, 80, 0, 0, 0, 1})},
      {"socks5 refused", S({5, 1, 0, 5, 1, 0, 3, 12}) + "refused.test" + S({0, 80}),
       S({5, 0, 5, 5, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"socks5 unknown host", S({5, 1, 0, 5, 1, 0, 3, 12}) + "nowhere.test" + S({0, 80}),
       S({5, 0, 5, 4, 0, 1, 0, 0, 0, 0, 0, 0})},
      {"connect unknown host", "CONNECT nowhere.test:443 HTTP/1.1\r\n\r\n", badGateway},
      {"absolute form refused", "GET http://refused.test/ HTTP/1.1\r\n\r\n", badGateway},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExchangeRaw(m_client->ListenEndpoint(), c.request), c.reply);
  }
  // curl sees the status of a failed forward.
  std::string code;
  EXPECT_EQ(Curl({"-x", "http://" + Proxy(), "http://nowhere.test/"}, m_dir.File("out"), &code), 0);
  EXPECT_EQ(code, "502");

  ASSERT_TRUE(StreamsEnded()) << m_client->DescribeStreams();
  const AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.streamsCreated, cases.size() + 1);
  EXPECT_EQ(c.streamsFinished, cases.size() + 1);
  EXPECT_EQ(c.proxyEmpty, 1u);
  EXPECT_EQ(c.proxyRejected, 2u);
  EXPECT_EQ(c.proxyNoTarget, 4u);
  EXPECT_EQ(c.proxyConnectFailed, 3u);
  EXPECT_EQ(c.proxyConnected, 0u);
}

// A SOCKS5 handshake waits for an answer to each of its messages. The client's observer sees each
// one complete and pushes it out at once: with a flush time-out that would hold a message for ten
// minutes, every answer still comes, and the server has received one data packet per message.
TEST_F(AccelServerTest, Socks5HandshakeMessagesArePushedAtOnce) {
  PipelineSettings client = PipelineSettings::TunedForFastLink();
  client.httpObservers = true;
  client.flushTimeoutMs = 600000;
  StartAll(false, nullptr, "", "", client);
  boost::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(m_client->ListenEndpoint());
  const std::vector<std::pair<std::string, std::string>> exchanges = {
      {S({5, 1, 0}), S({5, 0})},
      {S({5, 1, 0, 3, 11}) + "origin.test" + S({0, 80}), S({5, 0, 0, 1})},
  };
  auto dataPackets = [&] {
    const AccelServer::Counters c = m_server->GetCounters();
    uint64_t n = 0;
    for (int type = 0xF0; type <= 0xF7; ++type) n += c.byType[type];
    return n;
  };
  uint64_t messages = 0;
  for (const auto& [message, answer] : exchanges) {
    boost::asio::write(socket, boost::asio::buffer(message));
    ++messages;
    const std::string got = ReadUpTo(socket, answer.size());
    ASSERT_EQ(got, answer) << "message " << messages << " held back";
    EXPECT_EQ(dataPackets(), messages);
  }
  EXPECT_EQ(ReadUpTo(socket, 6).size(), 6u) << "the rest of the reply (bound address and port)";
  socket.close();
  ASSERT_TRUE(StreamsEnded()) << m_client->DescribeStreams();
  EXPECT_EQ(m_server->GetCounters().proxyConnected, 1u);
}

// The counters tell what happened while the stream is still open, as a browser's proxy keeps its
// connections: the request connected and the bytes passed. When the stream then ends by itself,
// it counts as finished, and nothing twice.
TEST_F(AccelServerTest, CountersShowWhatAnOpenStreamDid) {
  StartAll(false);
  boost::asio::io_context context;
  tcp::socket socket(context);
  socket.connect(m_client->ListenEndpoint());
  const std::string request = "GET http://origin.test/page.html HTTP/1.1\r\nHost: origin.test\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(request));
  const std::string page = ReadFileText(m_dir.File("page.html"));
  const std::string response = ReadUpTo(socket, 1 << 20, 20000, page);
  ASSERT_NE(response.find(page), std::string::npos) << response.substr(0, 200);
  AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.openStreams, 1u);
  EXPECT_EQ(c.streamsEnded, 0u);
  EXPECT_EQ(c.proxyConnected, 1u);
  EXPECT_GT(c.bytesToTargets, 0u);
  EXPECT_GE(c.bytesFromTargets, page.size());

  socket.close();
  ASSERT_TRUE(StreamsEnded()) << m_client->DescribeStreams();
  const uint64_t fromTarget = c.bytesFromTargets;
  c = m_server->GetCounters();
  EXPECT_EQ(c.streamsFinished, 1u);
  EXPECT_EQ(c.streamsBroken + c.streamsClosed + c.streamsIdle, 0u);
  EXPECT_EQ(c.proxyConnected, 1u);
  EXPECT_EQ(c.bytesFromTargets, fromTarget);
}

// A target that resets the connection while the client uploads: the failed write ends the
// server's stream at once (it breaks the stream off towards the client), so the stream goes even
// while the browser keeps its side open.
TEST_F(AccelServerTest, TargetThatResetsEndsTheStreamWhileTheBrowserStaysOpen) {
  StartAll(false);
  boost::asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(kLoopback, 0));
  const uint16_t port = acceptor.local_endpoint().port();
  std::thread target([&] {
    tcp::socket accepted(context);
    boost::system::error_code ec;
    acceptor.accept(accepted, ec);
    if (ec) return;
    // Reset once the upload has begun, so that the connect itself has surely succeeded.
    char first[1];
    boost::asio::read(accepted, boost::asio::buffer(first), ec);
    accepted.set_option(boost::asio::socket_base::linger(true, 0), ec);
    accepted.close(ec);
  });

  tcp::socket browser(context);
  browser.connect(m_client->ListenEndpoint());
  const std::string request = S({4, 1, port >> 8, port & 0xFF, 127, 0, 0, 1, 0});
  boost::asio::write(browser, boost::asio::buffer(request));
  char reply[8];
  boost::asio::read(browser, boost::asio::buffer(reply));
  EXPECT_EQ(std::string(reply, 8), S({0, 0x5A, port >> 8, port & 0xFF, 127, 0, 0, 1}));
  // Upload what the socket takes without blocking; the target resets at the first bytes.
  browser.non_blocking(true);
  const std::string chunk = RandomBytes(64 * 1024, 3);
  for (int i = 0; i < 32; ++i) {
    boost::system::error_code ec;
    browser.write_some(boost::asio::buffer(chunk), ec);
    if (ec) break;
  }
  target.join();
  EXPECT_TRUE(m_server->WaitFor([&] { return m_server->GetCounters().streamsEnded == 1; }, 20000))
      << m_client->DescribeStreams();
  ASSERT_EQ(m_server->EndedStreams().size(), 1u);
  EXPECT_EQ(m_server->EndedStreams()[0].end, AccelStream::End::Closed);
  browser.close();
}

// The client's own login handler against the server's login side: the handshake runs once a
// stream is open, and the stream then flows under the session; a wrong password gets its error
// and the stream is closed without data.
TEST_F(AccelServerTest, ClientLoginHandlerLogsInAndItsStreamsFlowUnderTheSession) {
  auto table = std::make_unique<LoginSessionTable>(LoginSessionTable::Options());
  LoginSessionTable* logins = table.get();
  table->AddUser("user", "735");
  StartAll(false, std::move(table), "user", "735");
  const std::string out = m_dir.File("out");
  std::string code;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Curl({"--socks5-hostname", Proxy(), "http://origin.test/page.html"}, out, &code), 0);
    EXPECT_EQ(code, "200");
    EXPECT_TRUE(ReadFileText(out) == ReadFileText(m_dir.File("page.html"))) << "the body differs";
  }
  EXPECT_EQ(m_client->Proto()->GetState(), ClientProto::Connected);
  EXPECT_EQ(logins->GetCounters().logins, 1u);
  ASSERT_TRUE(StreamsEnded()) << m_client->DescribeStreams();
  EXPECT_EQ(m_server->GetCounters().streamsFinished, 2u);
  EXPECT_EQ(m_server->GetCounters().unknownSessionDrops, 0u);
  StopAll();

  table = std::make_unique<LoginSessionTable>(LoginSessionTable::Options());
  logins = table.get();
  table->AddUser("user", "735");
  StartAll(false, std::move(table), "user", "wrong");
  EXPECT_NE(Curl({"--socks5-hostname", Proxy(), "http://origin.test/page.html"}, out, &code), 0);
  EXPECT_EQ(m_client->Proto()->GetLastError(), ServerError::InvalidLoginOrPassword);
  EXPECT_GE(logins->GetCounters().errors, 1u);
  EXPECT_EQ(m_server->GetCounters().streamsCreated, 0u);
  EXPECT_TRUE(StreamsEnded());
}

// ---------------------------------------------------------------------------------------------
// The stream side, driven by hand-made datagrams from one UDP socket (one client of the fixed
// session table).

constexpr uint32_t kKey = 0x4B4B4B4B;
constexpr uint32_t kValue = 0x56565656;

class AccelServerWireTest : public E2eTestT<> {
 protected:
  void Start(uint32_t idleMs = 30000, std::unique_ptr<SessionTable> sessions = nullptr) {
    AccelServer::Options options;
    options.listen = udp::endpoint(kLoopback, 0);
    options.streamIdleMs = idleMs;
    if (!sessions) sessions = std::make_unique<FixedSessionTable>(kKey, kValue);
    m_server = std::make_unique<AccelServer>(options, std::move(sessions));
    m_server->Start();
    m_socket.open(udp::v4());
    m_socket.bind(udp::endpoint(kLoopback, 0));
  }

  void TearDown() override {
    if (m_server) {
      m_server->Stop();
      EXPECT_EQ(m_server->FatalError(), "");
      EXPECT_EQ(m_server->OutputPoolFree(), m_server->OutputPoolCount());
      EXPECT_EQ(m_server->InputPoolFree(), m_server->InputPoolCount());
      m_server.reset();
    }
    E2eTestT<>::TearDown();
  }

  static Bytes Message(uint8_t type, uint32_t id, std::optional<uint16_t> seq = std::nullopt) {
    Bytes d(seq ? 14 : 12, 0);
    d[1] = type;
    NetOrderT<uint32_t>::At(d.data() + 8) = id;
    if (seq) NetOrderT<uint16_t>::At(d.data() + 12) = *seq;
    return d;
  }

  void Send(Bytes d, uint32_t sessionField = kKey) {
    NetOrderT<uint32_t>::At(d.data() + 4) = sessionField;
    SealDatagram(d.data(), uint32_t(d.size()));
    m_socket.send_to(boost::asio::buffer(d), m_server->Endpoint());
  }

  // The (type, stream id or nonce) of every message the server sends within `ms`, combined ones
  // split; every datagram has a sound checksum, and those of type 0xF0 and above the session
  // value (login answers 0). With `datagrams`, keeps them too.
  // What arrives within `ms`; with `stopAfter`, no longer than until that many datagrams came.
  std::multiset<std::pair<uint8_t, uint32_t>> Receive(int ms, std::vector<Bytes>* datagrams = nullptr,
                                                      size_t stopAfter = 0) {
    std::multiset<std::pair<uint8_t, uint32_t>> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{m_socket.native_handle(), POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) return got;
      Bytes d(2048);
      const size_t n = m_socket.receive(boost::asio::buffer(d));
      d.resize(n);
      EXPECT_TRUE(IsValidDatagram(d.data(), uint32_t(n)));
      EXPECT_EQ(uint32_t(BaseHeader::At(d.data()).sessionKey), d[1] >= 0xF0 ? m_value : 0u);
      if (datagrams) datagrams->push_back(d);
      ForEachMessage(d.data(), uint32_t(n), [&](uint8_t type, const uint8_t* body, uint32_t length) {
        if (length >= 4) got.insert({type, uint32_t(NetOrderT<uint32_t>::At(body))});
      });
      if (datagrams && stopAfter != 0 && datagrams->size() >= stopAfter) return got;
    }
  }

  std::unique_ptr<AccelServer> m_server;
  uint32_t m_value = kValue;
  boost::asio::io_context m_context;
  udp::socket m_socket{m_context};
};

TEST_F(AccelServerWireTest, UnknownStreamsGetRateLimitedAnswersAndOnlyUnconfirmedDataOpensOne) {
  Start();
  Send(Message(0xF1, 1, 0));  // confirmed data: the stream ended here before, never reopened
  Send(Message(kTypeRecvAck, 2, 0));
  Send(Message(kTypeRecvAck, 2, 1));  // answered already within the second
  Send(Message(kTypeRecvWait, 3, 0));
  Send(Message(kTypeBreakRequest, 4));
  Send(Message(kTypeBreakResponse, 5));
  Send(Message(kTypeLossRequest, 6));
  Send(Message(kTypeRecvAck, 7, 0), kKey + 1);  // unknown session
  Bytes bad = Message(kTypeRecvAck, 9, 0);
  NetOrderT<uint32_t>::At(bad.data() + 4) = kKey;
  SealDatagram(bad.data(), uint32_t(bad.size()));
  bad[13] ^= 1;  // after the checksum
  m_socket.send_to(boost::asio::buffer(bad), m_server->Endpoint());
  // Two acknowledgements in one combined datagram.
  Send({0, 0xFF, 0, 0, 0, 0, 0, 0, 0xF8, 6, 0, 0, 0, 10, 0, 1, 0xF8, 6, 0, 0, 0, 11, 0, 2});
  Send({0, kTypeLoginHello, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 0);

  const std::multiset<std::pair<uint8_t, uint32_t>> expected = {
      {kTypeBreakRequest, 2},  {kTypeBreakRequest, 3},  {kTypeBreakResponse, 4},
      {kTypeBreakRequest, 10}, {kTypeBreakRequest, 11}};
  EXPECT_EQ(Receive(1500), expected);
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->GetCounters().messages == 11; }, 5000));
  const AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.streamsCreated, 0u);
  EXPECT_EQ(c.answersSent, 5u);
  EXPECT_EQ(c.answersSuppressed, 1u);
  EXPECT_EQ(c.unknownStreamDrops, 3u);  // 0xF1, 0xFB, 0xF9
  EXPECT_EQ(c.unknownSessionDrops, 1u);
  EXPECT_EQ(c.badDatagrams, 1u);
  EXPECT_EQ(c.loginMessages, 1u);
  EXPECT_EQ(c.byType[kTypeRecvAck], 5u);
  EXPECT_EQ(c.byType[0xF1], 1u);
}

TEST_F(AccelServerWireTest, BreakRequestEndsAStreamAtOnceAndItsIdStaysDead) {
  Start();
  Send(Message(0xF4, 20, 0));  // first packet, unconfirmed: opens the stream
  auto got = Receive(1500);
  EXPECT_GE(got.count({kTypeRecvAck, 20}), 1u);
  ASSERT_EQ(m_server->GetCounters().streamsCreated, 1u);

  Send(Message(kTypeBreakRequest, 20));
  got = Receive(1000);
  EXPECT_EQ(got.count({kTypeBreakResponse, 20}), 1u);
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->OpenStreams() == 0; }, 5000));

  // Stale packets of the ended stream, unconfirmed ones included, open nothing.
  Send(Message(0xF4, 20, 0));
  Send(Message(0xF5, 20, 1));
  got = Receive(500);
  EXPECT_TRUE(got.empty());
  const AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.streamsCreated, 1u);
  EXPECT_EQ(c.streamsBroken, 1u);
  EXPECT_EQ(c.tombstones, 1u);
  ASSERT_EQ(m_server->EndedStreams().size(), 1u);
  EXPECT_EQ(m_server->EndedStreams()[0].end, AccelStream::End::Broken);
}

// A client that has let go of a stream answers the server's late messages about it with a
// BreakRequest. A stream whose two directions had ended by themselves then ends at once (not
// after the drain time-out) and counts as finished, though without the client's last
// acknowledgement.
TEST_F(AccelServerWireTest, BreakRequestAfterBothDirectionsEndedCountsTheStreamFinished) {
  Start();
  Bytes request = Message(0xF7, 40, 0);  // unconfirmed, first and last: an empty zlib stream
  for (uint8_t b : {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}) request.push_back(b);
  Send(request);
  // The front ends the empty stream, and the server's direction ends with its last packet.
  std::vector<Bytes> datagrams;
  bool lastPacket = false;
  for (int i = 0; i < 20 && !lastPacket; ++i) {
    Receive(200, &datagrams);
    for (const Bytes& d : datagrams)
      ForEachMessage(d.data(), uint32_t(d.size()), [&](uint8_t type, const uint8_t*, uint32_t) {
        if (IS_PACKET_TYPE_STREAM_DATA(type) && (type & kStreamDataLastBit)) lastPacket = true;
      });
  }
  ASSERT_TRUE(lastPacket);
  Send(Message(kTypeBreakRequest, 40));
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->OpenStreams() == 0; }, 3000));
  const AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.streamsFinished, 1u);
  EXPECT_EQ(c.streamsBroken, 0u);
  EXPECT_EQ(c.drainTimeouts, 1u);
  EXPECT_EQ(c.proxyEmpty, 1u);
  EXPECT_EQ(c.proxyRejected, 0u);
}

TEST_F(AccelServerWireTest, AStreamWithoutDatagramsEndsAfterTheIdleTime) {
  Start(300);
  Send(Message(0xF4, 30, 0));
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->GetCounters().streamsIdle == 1; }, 10000));
  EXPECT_EQ(m_server->OpenStreams(), 0u);
}

// The login side over the wire: the handshake's answers leave through the control input unstamped,
// and the key it yields is what authenticates stream messages afterwards.
class AccelServerLoginWireTest : public AccelServerWireTest {
 protected:
  void StartWithLogin(uint32_t expiryMs = 300000) {
    LoginSessionTable::Options options;
    options.expiryMs = expiryMs;
    auto table = std::make_unique<LoginSessionTable>(options);
    table->AddUser("user", "735");
    Start(30000, std::move(table));
  }

  // Logs in as "user" over the wire; returns the key (0 when it failed) and takes the session
  // value as the one the server's datagrams must carry.
  uint32_t Login() {
    Bytes hello(kLoginHelloLength, 0);
    hello[1] = kTypeLoginHello;
    NetOrderT<uint32_t>::At(hello.data() + 8) = 0x01020304;
    Send(hello, 0);
    // Each answer is taken as soon as it comes: a test's short client expiry must not run out
    // while the test still waits.
    std::vector<Bytes> got;
    Receive(5000, &got, 1);
    if (got.size() != 1 || got[0].size() != kLoginChallengeLength) return 0;
    const uint32_t challenge = NetOrderT<uint32_t>::At(got[0].data() + 12);

    const std::string login = "user";
    Bytes request(LoginRequestLength(uint32_t(login.size())), 0);
    request[1] = kTypeLoginRequest;
    NetOrderT<uint32_t>::At(request.data() + 8) = 0x0BADF00D;
    NetOrderT<uint32_t>::At(request.data() + 12) = challenge;
    NetOrderT<uint32_t>::At(request.data() + 16) = MakeLoginHash(challenge, "user", "735");
    NetOrderT<uint16_t>::At(request.data() + 20) = m_socket.local_endpoint().port();
    NetOrderT<uint32_t>::At(request.data() + 22) = kClientVersion;
    request[26] = uint8_t(login.size());
    std::copy(login.begin(), login.end(), request.begin() + 27);
    Send(request, 0);
    got.clear();
    Receive(5000, &got, 1);
    if (got.size() != 1 || got[0][1] != kTypeLoginReply) return 0;
    m_value = NetOrderT<uint32_t>::At(got[0].data() + 12);
    return MakeLoginHash(m_value, "user", "735");
  }
};

TEST_F(AccelServerLoginWireTest, LoginAuthenticatesTheClientsStreamMessages) {
  StartWithLogin();
  Send(Message(kTypeRecvAck, 40, 0));  // before any login: no client
  const uint32_t key = Login();
  ASSERT_NE(key, 0u);
  Send(Message(kTypeRecvAck, 41, 0), key);
  Send(Message(kTypeRecvAck, 42, 0), m_value);  // the raw session value is no key
  const std::multiset<std::pair<uint8_t, uint32_t>> expected = {{kTypeBreakRequest, 41}};
  EXPECT_EQ(Receive(1500), expected);
  const AccelServer::Counters c = m_server->GetCounters();
  EXPECT_EQ(c.loginMessages, 2u);
  EXPECT_EQ(c.loginReplies, 2u);
  EXPECT_EQ(c.unknownSessionDrops, 2u);
}

// A client that falls silent is forgotten, and its streams with it.
TEST_F(AccelServerLoginWireTest, AnExpiredClientsStreamsAreClosed) {
  StartWithLogin(1000);
  const uint32_t key = Login();
  ASSERT_NE(key, 0u);
  Send(Message(0xF4, 50, 0), key);
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->GetCounters().streamsCreated == 1; }, 5000));
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->GetCounters().streamsEnded == 1; }, 10000));
  ASSERT_EQ(m_server->EndedStreams().size(), 1u);
  EXPECT_EQ(m_server->EndedStreams()[0].end, AccelStream::End::Expired);
  // Its key is no longer known.
  Send(Message(kTypeRecvAck, 51, 0), key);
  ASSERT_TRUE(m_server->WaitFor([&] { return m_server->GetCounters().unknownSessionDrops == 1; }, 5000));
}

}  // namespace
