// The client's own connections carried end to end: proxied streams accepted by the proxy
// connection manager, sent through the client end's datagram pipeline and the impairment relay to
// a server end, which connects each stream to a real origin; and browser tunnels in front of them.

#include "quorvel/incoming_connection.h"
#include "quorvel/proxy_connection.h"

#include "tests/support/e2e_end.h"
#include "tests/support/fake_client_services.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/tcp_traffic.h"
#include "tests/support/temp_dir.h"
#include "tools/impairment_relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using boost::asio::ip::tcp;

// TCP client -> proxy manager's listener (ProxyConnection) -> client end's StreamsMux ... UDP
// ... relay ... server end -> `origin`, and back.
class ProxyPath {
 public:
  ProxyPath(const tcp::endpoint& origin, const ImpairmentProfile& impairment) {
    PipelineSettings settings;
    settings.httpObservers = true;
    m_server = std::make_unique<E2eEnd>("server", E2eEnd::Server, settings);
    ImpairmentRelay::Options relay;
    relay.target = m_server->UdpEndpoint();
    relay.seed = 7;
    relay.aToB = relay.bToA = impairment;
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

}  // namespace
