#include "quorvel/proxy_connection.h"

#include "common/data_muxdemux.h"
#include "quorvel/options.h"
#include "tests/support/fake_client_services.h"
#include "tests/support/fake_stages.h"
#include "tests/support/io_driver.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"

#include <boost/asio/write.hpp>
#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <set>

namespace {

using boost::asio::ip::tcp;

// Proxied streams accepted on a loopback listener of a real connection manager, with
// "StreamsMux" feeding a fake in place of the datagram path to the server. The handlers run on
// the test thread (the tick clock stands still).
class ProxyConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_baseline = RefCountBase::ObjectsCount();
    m_owner = std::make_unique<FakeClientServices>(m_io.get());
    m_owner->streamsMux = Multiplexer::Create("StreamsMux", m_owner->mainBranch);
    m_wire = FakeConsumer::Create(m_owner->mainBranch, 2048, 256, 1400);
    m_owner->streamsMux->SetConsumer(m_wire);
    m_manager = std::make_unique<ProxyConnection::Manager>(*m_owner, m_io.get());
  }

  void TearDown() override {
    m_owner->mainBranch->Shutdown();
    m_manager->StopListening();
    m_manager->ReleaseConnections();
    m_io.Poll();
    m_manager.reset();
    m_wire.reset();
    m_owner.reset();
    m_io.Poll();
    EXPECT_EQ(RefCountBase::ObjectsCount(), m_baseline) << "objects left alive";
  }

  tcp::endpoint Listen(const tcp::endpoint& target = tcp::endpoint()) {
    std::vector<tcp::endpoint> listen = {tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
    m_manager->Listen(listen, {target});
    return listen[0];
  }

  RefCountPtr<ProxyConnection> Only() {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    const auto& registry = m_manager->GetConnections();
    return registry.size() == 1 ? registry.begin()->second : RefCountPtr<ProxyConnection>();
  }
  size_t Registered() {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    return m_manager->GetConnections().size();
  }
  static std::string Hex(uint32_t id) { return (boost::format("%1$08X") % id).str(); }

  LogCapture m_log;
  IoDriver m_io;
  int32_t m_baseline = 0;
  std::unique_ptr<FakeClientServices> m_owner;
  RefCountPtr<FakeConsumer> m_wire;
  std::unique_ptr<ProxyConnection::Manager> m_manager;
};

// A proxied HTTP request: the start line names both ends, the uplink leaves as datagrams of the
// stream's id through StreamsMux, the request observer logs it. The client's half-close ends only
// the uplink, so the stream stays registered; Close removes it with one end line, and a second
// Close changes nothing.
TEST_F(ProxyConnectionTest, CarriesTheUplinkAndEndsOnceOnClose) {
  m_owner->streamsMux->SetDataEnabled(true);
  const tcp::endpoint server = Listen();
  boost::asio::io_context context;
  tcp::socket client(context);
  client.connect(server);
  ASSERT_TRUE(PollUntil(m_io, [&] { return Registered() == 1; }));
  RefCountPtr<ProxyConnection> connection = Only();
  const std::string id = Hex(connection->GetId());
  std::ostringstream start;
  start << "StC[" << id << "] Proxy [" << client.local_endpoint() << "->" << server << "]";
  EXPECT_EQ(m_log.LinesWith("StC[").size(), 1u);
  EXPECT_TRUE(m_log.Contains(start.str())) << m_log.Text();
  EXPECT_TRUE(m_manager->Find(connection->GetId(), true));
  EXPECT_TRUE(m_manager->Find(connection->GetId(), false));

  const std::string request = "GET http://origin.test/page HTTP/1.1\r\nHost: origin.test\r\n\r\n";
  boost::asio::write(client, boost::asio::buffer(request));
  client.shutdown(tcp::socket::shutdown_send);
  ASSERT_TRUE(PollUntil(m_io, [&] { return connection->GetStatus() == ProxyConnection::kReceiverFinished; }));
  ASSERT_TRUE(PollUntil(m_io, [&] { return !m_wire->received().empty(); }));
  for (const auto& datagram : m_wire->received()) EXPECT_EQ(datagram.block.context().streamId, connection->GetId());
  uint64_t in = 0, out = 0;
  uint32_t percent = 0;
  connection->GetUploadStatistics(in, out, percent);
  EXPECT_EQ(in, request.size());
  std::string last;
  EXPECT_TRUE(connection->GetLastRequest(last));
  EXPECT_NE(last.find("origin.test/page"), std::string::npos) << last;
  EXPECT_EQ(Registered(), 1u);
  EXPECT_TRUE(m_log.LinesWith("StD[").empty());

  m_manager->CloseAll();
  ASSERT_TRUE(PollUntil(m_io, [&] { return Registered() == 0; }));
  EXPECT_FALSE(m_manager->HasConnections());
  connection->Close();
  m_io.Poll();
  // Closed before its downlink ended: the server hears of it once, after the stream is gone.
  EXPECT_EQ(m_owner->Broken(), std::vector<uint32_t>{connection->GetId()});
  const auto ends = m_log.LinesWith("StD[");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].rfind("StD[" + id + "] In[payload ", 0), 0u) << ends[0];
  EXPECT_FALSE(connection->GetDataConsumer());
  EXPECT_FALSE(connection->GetServiceConsumer());
  connection.reset();
  // The client sees its connection cut: a reset, since the stream's end was never written.
  char byte;
  boost::system::error_code error;
  client.read_some(boost::asio::buffer(&byte, 1), error);
  EXPECT_EQ(error, boost::asio::error::connection_reset);
}

// A browser that resets its connection before Start runs: the socket cannot name its peer any
// more. The start line leaves the peer out and the process goes on.
TEST_F(ProxyConnectionTest, PeerResetBeforeStartIsNoFatalError) {
  const tcp::endpoint server = Listen();
  {
    boost::asio::io_context context;
    tcp::socket client(context);
    client.connect(server);
    client.set_option(boost::asio::socket_base::linger(true, 0));
    client.close();
  }
  ASSERT_TRUE(PollUntil(m_io, [&] { return m_log.Contains("StC["); }));
  std::ostringstream local;
  local << server;
  const auto lines = m_log.LinesWith("StC[");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("] Proxy [->" + local.str() + "]"), std::string::npos) << lines[0];
}

// With data held back (logged off), a stream closes while its datagram is parked on a
// StreamsMux input: it must not leave later for a stream the server no longer knows.
TEST_F(ProxyConnectionTest, ParkedDatagramsDieWithTheirStream) {
  const tcp::endpoint server = Listen();
  boost::asio::io_context context;
  tcp::socket client(context);
  client.connect(server);
  ASSERT_TRUE(PollUntil(m_io, [&] { return Registered() == 1; }));
  const uint32_t id = Only()->GetId();
  boost::asio::write(client, boost::asio::buffer(std::string(3000, 'x')));
  client.shutdown(tcp::socket::shutdown_send);
  ASSERT_TRUE(PollUntil(m_io, [&] { return Only() && Only()->GetStatus() == ProxyConnection::kReceiverFinished; }));
  m_io.Advance(500, 50);  // flushes and retries get their time
  m_manager->CloseAll();
  ASSERT_TRUE(PollUntil(m_io, [&] { return Registered() == 0; }));
  m_owner->streamsMux->SetDataEnabled(true);
  m_io.Advance(500, 50);
  for (const auto& datagram : m_wire->received()) EXPECT_NE(datagram.block.context().streamId, id);
}

// A port mapping's connection announces its target; the stream's own first bytes follow the
// SOCKS4 request (the wire check of the request's layout is the transport's test).
TEST_F(ProxyConnectionTest, PortMappingStartLineNamesTheTarget) {
  const tcp::endpoint target(boost::asio::ip::make_address_v4("10.0.0.1"), 80);
  const tcp::endpoint server = Listen(target);
  boost::asio::io_context context;
  tcp::socket client(context);
  client.connect(server);
  ASSERT_TRUE(PollUntil(m_io, [&] { return Registered() == 1; }));
  std::ostringstream expected;
  expected << "StC[" << Hex(Only()->GetId()) << "] Port mapping [" << client.local_endpoint() << "->" << server
           << "->10.0.0.1:80]";
  EXPECT_TRUE(m_log.Contains(expected.str())) << m_log.Text();
}

TEST(ProxyConnectionSettings, CompressionLevelAndDumpNames) {
  const std::pair<int32_t, int> levels[] = {{-2, -1}, {-1, -1}, {0, 0}, {1, 1}, {9, 9}, {10, -1}, {INT32_MIN, -1}};
  for (const auto& [configured, used] : levels) EXPECT_EQ(ProxyConnection::EffectiveCompressionLevel(configured), used);
  EXPECT_EQ(ProxyConnection::DumpName("/var/log/quorveldump-", 0x0012ABCD), "/var/log/quorveldump-0012ABCD-P");
}

}  // namespace
