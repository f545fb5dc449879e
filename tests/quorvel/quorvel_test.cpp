// The client object on loopback: start on ports of the system's choosing, the console over a real
// socket, a Stop that takes down exactly what a failed Start had built, port mappings, and the
// worker's end on an exception.

#include "quorvel/quorvel.h"
#include "quorvel/local_proxy.h"

#include "common/ref_count.h"
#include "support/logfile.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

namespace {

using boost::asio::ip::tcp;
using boost::asio::ip::udp;

// The listeners of the options and the probing sockets of the helpers all use this one IPv4
// address, so the helpers need nothing but a port.
const auto kLoopback = boost::asio::ip::address_v4::loopback();

// Every listener on loopback on a port of the system's choosing, no caching proxy, the console
// on, and a server that answers nothing.
void LoopbackOptions(QuorvelMainOptions& o) {
  // The defaults come first, as they would overwrite the values set below. Each field that a
  // failed-start case changes is assigned again here, so a second call on the same object undoes
  // the case before.
  o.ApplyDefaults();
  o.LocalQuorvelAddr = o.LocalProxyAddr = o.LocalClientAddr = o.TcpTerminalListenAddress = "127.0.0.1";
  o.LocalQuorvelPort = o.LocalProxyPort = o.LocalClientPort = o.TcpTerminalListenPort = 0;
  o.RemoteServerAddr = "127.0.0.1";
  // A port that no one listens on, so the client starts without a server and proxied streams stay
  // waiting for a login.
  o.RemoteServerPort = ClosedLoopbackPort();
  o.EnableLocalProxy = false;
  o.EnableTcpTerminal = true;
}

// Only the port of `endpoint` is used; the connection goes to loopback whatever address the
// listener reports. The socket closes on return, so the listener sees a short connection that
// sends nothing.
bool CanConnect(const tcp::endpoint& endpoint) {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(kLoopback, endpoint.port()), error);
  return !error;
}

// Whether a listener could take the port now (a live listener refuses it even with reuse).
bool CanListenOn(uint16_t port) {
  boost::asio::io_context io;
  tcp::acceptor acceptor(io);
  boost::system::error_code error;
  acceptor.open(tcp::v4(), error);
  // Without reuse, connections of the test that are still in TIME_WAIT could make the port of a
  // stopped listener look taken.
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
  acceptor.bind(tcp::endpoint(kLoopback, port), error);
  // Listening is tried only after a good bind, so that its result can't replace the bind's error.
  if (!error) acceptor.listen(1, error);
  return !error;
}

// No reuse option is set here, so a socket that still holds the port makes the bind fail. The
// tests use it both ways: false while the client runs, true after Stop.
bool CanBindUdp(uint16_t port) {
  boost::asio::io_context io;
  udp::socket socket(io);
  boost::system::error_code error;
  socket.open(udp::v4(), error);
  socket.bind(udp::endpoint(kLoopback, port), error);
  return !error;
}

// A blocking console session: every reply is read up to and including the next prompt.
class ConsoleClient {
 public:
  // The first prompt is consumed here; otherwise the first Command would find it in front of its
  // reply.
  explicit ConsoleClient(uint16_t port) : m_socket(m_io) {
    m_socket.connect(tcp::endpoint(kLoopback, port));
    Read(">");
  }
  // The reply to `line` without the prompt that follows it.
  std::string Command(const std::string& line) {
    boost::asio::write(m_socket, boost::asio::buffer(line + "\r\n"));
    // The prompt counts only at the start of a line, so a ">" inside a reply doesn't cut it short.
    // "Stream closed\r\n>" comes back as "Stream closed\r\n": one character is dropped, the line
    // end stays.
    std::string reply = Read("\r\n>");
    return reply.substr(0, reply.size() - 1);
  }

 private:
  std::string Read(const std::string& end) {
    // The read may take in more than the text up to `end`; `n` counts only up to and including
    // `end`, and the rest stays in m_buffer for the next call. A closed connection throws and
    // fails the test.
    const size_t n = boost::asio::read_until(m_socket, m_buffer, end);
    std::string text(boost::asio::buffers_begin(m_buffer.data()), boost::asio::buffers_begin(m_buffer.data()) + n);
    m_buffer.consume(n);
    return text;
  }

  // Declared before m_socket, which is constructed from it and must be destroyed first.
  boost::asio::io_context m_io;
  tcp::socket m_socket;
  boost::asio::streambuf m_buffer;
};

class QuorvelTest : public ::testing::Test {
 protected:
  QuorvelTest() { LoopbackOptions(options); }

  // A Quorvel directory in `dir` whose caching proxy is the stub, run with `runParam`, its
  // configuration written from `confTemplate`.
  void UseStubProxy(const TempDir& dir, const std::string& confTemplate, const std::string& runParam) {
    // Opening a file for writing creates no directories, so they must exist before the template is
    // written. The cache directory stays empty: a test that wants no initialisation adds "00"
    // itself.
    for (const char* sub : {"squid/etc", "squid/var/logs", "squid/var/cache"})
      std::filesystem::create_directories(dir.path() / sub);
    // The temporary stream closes at the end of the statement, so the template is complete on disk
    // before Start reads it.
    std::ofstream(dir.File("squid/etc/squid.conf.template")) << confTemplate;
    options.SetConfigFile(dir.File("quorvel.ini"));
    options.EnableLocalProxy = true;
    options.LocalProxyExe.value = QV_STUB_PROXY;
    options.LocalCachePort = ClosedLoopbackPort();
    options.LocalProxyRunParam = runParam;
    // This is set on the class, not on an object, so it outlives the fixture. Each test that calls
    // UseStubProxy puts it back to nullptr before its checks can return early.
    LocalProxy::SetProgramPath(dir.File("quorvel").c_str());
  }

  QuorvelMainOptions options;
  LogCapture log;
};

TEST_F(QuorvelTest, StartsOnChosenPortsServesTheConsoleAndStopsCleanly) {
  // Taken before Create and compared after the last reference is gone, so an object that Start
  // built and Stop forgot shows up as a difference.
  const int32_t objectsBefore = RefCountBase::ObjectsCount();
  RefCountPtr<Quorvel> client = Quorvel::Create(options);
  EXPECT_FALSE(client->GetStreamsMux());
  client->Start();

  // The endpoints are kept in locals because the ports are probed again after Stop.
  const tcp::endpoint quorvel = client->GetLocalQuorvelEndpoint();
  const tcp::endpoint proxy = client->GetLocalProxyEndpoint();
  const tcp::endpoint terminal = client->GetTerminalEndpoint();
  const udp::endpoint local = client->GetLocalClientEndpoint();
  ASSERT_NE(quorvel.port(), 0);
  ASSERT_NE(proxy.port(), 0);
  ASSERT_NE(terminal.port(), 0);
  ASSERT_NE(local.port(), 0);
  EXPECT_TRUE(client->GetStreamsMux());
  EXPECT_FALSE(CanBindUdp(local.port()));

  {
    ConsoleClient console(terminal.port());
    EXPECT_EQ(console.Command("sl"), "0 connections:\r\n");
    const std::string pools = console.Command("p");
    EXPECT_EQ(pools.rfind("Pools free/total(tags): input=", 0), 0u) << pools;
    // The first and the last match differ only if the text occurs at least twice; one match, or
    // none, gives equal positions and fails.
    EXPECT_NE(pools.find("/2000("), pools.rfind("/2000(")) << pools;  // both pools have 2000 blocks
    // A proxied stream waits for the login; the console lists it and closes it.
    boost::asio::io_context io;
    tcp::socket browser(io);
    browser.connect(tcp::endpoint(kLoopback, quorvel.port()));
    // Connecting is enough to register a stream, no data is needed. The accept happens on the
    // client's worker thread, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return client->HasProxyConnections(); }, 20000));
    const std::string list = console.Command("sl");
    ASSERT_EQ(list.rfind("1 connections:\r\nid=", 0), 0u) << list;
    // In "1 connections:\r\nid=..." the text "id=" starts at 16, so the id is the eight characters
    // from 19.
    const std::string id = list.substr(list.find("id=") + 3, 8);
    EXPECT_NE(list.find("status=Active"), std::string::npos) << list;
    EXPECT_EQ(console.Command("cs " + id), "Stream closed\r\n");
    // The reply can come before the stream has left the registry; without the wait, the next "cs"
    // might still find it.
    ASSERT_TRUE(WaitUntil([&] { return !client->HasProxyConnections(); }, 20000));
    EXPECT_EQ(console.Command("cs " + id), "Error: Stream not found\r\n");
    EXPECT_EQ(console.Command("sl"), "0 connections:\r\n");
  }
  EXPECT_TRUE(CanConnect(proxy));

  client->Stop();
  client->Stop();  // a second Stop changes nothing
  for (const tcp::endpoint& e : {quorvel, proxy, terminal}) EXPECT_TRUE(CanListenOn(e.port())) << e;
  EXPECT_TRUE(CanBindUdp(local.port()));
  EXPECT_FALSE(client->GetIoService().WorkerRunning());
  client.reset();
  EXPECT_EQ(RefCountBase::ObjectsCount(), objectsBefore);

  // Comparing the whole sequence checks order and count together: a second "Stopping..." from the
  // repeated Stop would fail it.
  std::vector<std::string> lifecycle;
  for (const std::string& line : log.Lines()) {
    const std::string message = StripLogPrefix(line);
    if (message == "Starting..." || message == "Started" || message == "Stopping..." || message == "Stopped")
      lifecycle.push_back(message);
  }
  EXPECT_EQ(lifecycle, (std::vector<std::string>{"Starting...", "Started", "Stopping...", "Stopped"}));
}

// The caching proxy's parent is the LocalQuorvel listener as bound: with port 0 configured, the
// port the system chose, never 0 (every request through the proxy would fail).
TEST_F(QuorvelTest, CachingProxyForwardsToTheBoundQuorvelPort) {
  TempDir dir;
  UseStubProxy(dir, "cache_peer %QUORVEL_LISTEN_IP% parent %QUORVEL_LISTEN_PORT% 0\n",
               "serve %QUORVEL_DIR%/squid/var/logs/squid.pid %LOCAL_PROXY_LISTEN_PORT%");
  options.LocalProxyInitParam = "init %QUORVEL_DIR%/squid/var/cache/00";
  RefCountPtr<Quorvel> client = Quorvel::Create(options);
  client->Start();
  const uint16_t port = client->GetLocalQuorvelEndpoint().port();
  const std::string written = ReadFileText(dir.File("squid/etc/squid.conf"));
  // Stop and the path reset come before the ASSERT, which leaves the test at once when it fails.
  client->Stop();
  LocalProxy::SetProgramPath(nullptr);
  ASSERT_NE(port, 0);
  EXPECT_EQ(written.rfind("cache_peer 127.0.0.1 parent " + std::to_string(port) + " 0\n", 0), 0u) << written;
}

// A caching proxy that ends at start fails the start: never "Started" with the browsers' HTTP
// going to a port where nobody listens. The stop that follows leaves nothing behind.
TEST_F(QuorvelTest, AProxyThatEndsAtStartFailsTheStart) {
  TempDir dir;
  UseStubProxy(dir, "http_port %LOCAL_PROXY_LISTEN_PORT%\n", "exit %QUORVEL_DIR%/squid/var/logs/squid.pid");
  std::filesystem::create_directories(dir.path() / "squid/var/cache/00");  // no cache to initialise
  RefCountPtr<Quorvel> client = Quorvel::Create(options);
  // Stays empty if Start doesn't throw, and then the search for the message below fails.
  std::string error;
  try {
    client->Start();
  } catch (const std::exception& e) {
    error = e.what();
  }
  client->Stop();
  LocalProxy::SetProgramPath(nullptr);
  EXPECT_NE(error.find("local proxy did not start"), std::string::npos) << error;
  EXPECT_TRUE(log.Contains("Error: local proxy ended before it answered on 127.0.0.1:" +
                           std::to_string(options.LocalCachePort)))
      << log.Text();
  EXPECT_FALSE(log.Contains("Started"));
  // The stub's arguments contain this directory, so a process left running would be found by it.
  EXPECT_TRUE(ProcessesNaming(dir.path().string()).empty());
}

TEST_F(QuorvelTest, FailedStartNamesTheCulpritAndStopReleasesWhatWasBuilt) {
  // Taken ports for the cases that need one.
  boost::asio::io_context io;
  // Both sockets stay open to the end of the test, so the ports are taken in every case that uses
  // them.
  tcp::acceptor taken(io, tcp::endpoint(kLoopback, 0));
  const uint16_t takenPort = taken.local_endpoint().port();
  udp::socket takenUdp(io, udp::endpoint(kLoopback, 0));
  const uint16_t takenUdpPort = takenUdp.local_endpoint().port();

  // Each case spoils one option. 70000 doesn't fit in 16 bits: cut down, it would become 4464 and
  // listen there, so the start has to refuse it by name.
  struct Case {
    const char* name;
    std::function<void(QuorvelMainOptions&)> change;
    std::vector<std::string> message;  // parts of the error text
  } cases[] = {
      {"server name", [](QuorvelMainOptions& o) { o.RemoteServerAddr = "server.invalid"; },
       {"Options.RemoteServerAddr", "server.invalid"}},
      {"port above 65535", [](QuorvelMainOptions& o) { o.LocalQuorvelPort = 70000; },
       {"Options.LocalQuorvelPort", "70000"}},
      {"UDP port in use", [&](QuorvelMainOptions& o) { o.LocalClientPort = takenUdpPort; },
       {"127.0.0.1:" + std::to_string(takenUdpPort)}},
      {"browser port in use", [&](QuorvelMainOptions& o) { o.LocalProxyPort = takenPort; },
       {"127.0.0.1:" + std::to_string(takenPort), "browsers"}},
      {"console port in use", [&](QuorvelMainOptions& o) { o.TcpTerminalListenPort = takenPort; },
       {"console", "127.0.0.1:" + std::to_string(takenPort)}},
      {"console address", [](QuorvelMainOptions& o) { o.TcpTerminalListenAddress = "localhost"; },
       {"Options.TcpTerminalListenAddress"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackOptions(options);
    c.change(options);
    const int32_t objectsBefore = RefCountBase::ObjectsCount();
    RefCountPtr<Quorvel> client = Quorvel::Create(options);
    std::string error;
    try {
      client->Start();
    } catch (const std::exception& e) {
      error = e.what();
    }
    for (const std::string& part : c.message) EXPECT_NE(error.find(part), std::string::npos) << error;
    // Read before Stop. Port 0 means that the start failed before this listener was bound, and
    // there is nothing to probe.
    const tcp::endpoint quorvel = client->GetLocalQuorvelEndpoint();
    client->Stop();
    EXPECT_FALSE(client->GetIoService().WorkerRunning());
    if (quorvel.port() != 0) {
      EXPECT_TRUE(CanListenOn(quorvel.port()));
    }
    client.reset();
    EXPECT_EQ(RefCountBase::ObjectsCount(), objectsBefore);
  }
  EXPECT_FALSE(log.Contains("Started"));
  // The log spans all cases, so each Stop must have logged its end exactly once, even after a
  // failed Start.
  EXPECT_EQ(log.LinesWith("Stopped").size(), std::size(cases));
}

TEST_F(QuorvelTest, PortMappingsListenAndBadEntriesAreSkipped) {
  const uint16_t first = ClosedLoopbackPort();
  // A port found closed isn't reserved, so the second call may return the same one; equal keys
  // would merge into one mapping.
  uint16_t second = ClosedLoopbackPort();
  while (second == first) second = ClosedLoopbackPort();
  const std::string a = "127.0.0.1:" + std::to_string(first);
  const std::string b = "127.0.0.1:" + std::to_string(second);
  const std::map<std::string, std::string> entries = {
      {a, "10.0.0.1:80"},
      {b, "192.0.2.7:8080"},
      {"127.0.0.1:1", "0.0.0.0:80"},      // no target address
      {"127.0.0.1:2", "10.0.0.1:0"},      // target port 0
      {"127.0.0.1:3", "10.0.0.1:65536"},  // target port too large
      {"127.0.0.1:4", "::1:80"},          // IPv6 target
      {"127.0.0.1:5", "10.0.0.1"},        // no port
      {"x", "10.0.0.1:80"},
      {"0", "10.0.0.1:80"},
  };
  options.PortMapping.map.insert(entries.begin(), entries.end());
  RefCountPtr<Quorvel> client = Quorvel::Create(options);
  client->Start();
  EXPECT_TRUE(CanConnect(tcp::endpoint(kLoopback, first)));
  EXPECT_TRUE(CanConnect(tcp::endpoint(kLoopback, second)));
  // The listener for LocalQuorvelPort and the two good mappings.
  EXPECT_EQ(client->GetProxyManager().GetListeners().size(), 3u);
  const auto errors = log.LinesWith("Error: can not parse port mapping option: ");
  // Nine entries less the two good ones; each bad entry is reported once and doesn't stop the
  // start.
  EXPECT_EQ(errors.size(), 7u);
  EXPECT_TRUE(log.Contains("Error: can not parse port mapping option: 127.0.0.1:4=::1:80"));
  client->Stop();
}

TEST(QuorvelDeathTest, ExceptionInAHandlerEndsTheProcessWithCode100) {
  // The child process runs the test binary anew instead of continuing from a bare fork, which
  // suits a statement that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QuorvelMainOptions options;
  LoopbackOptions(options);
  // The statement runs in the child. The sleep only keeps its main thread busy until the worker
  // ends the process; if that never happens, the statement returns and the test fails. The pattern
  // allows other output between the two messages but fixes their order.
  EXPECT_EXIT(
      {
        RefCountPtr<Quorvel> client = Quorvel::Create(options);
        client->Start();
        client->GetIoService().Post([] { throw std::runtime_error("boom"); });
        std::this_thread::sleep_for(std::chrono::seconds(60));
      },
      ::testing::ExitedWithCode(100), "Error: Thread exception: boom(.|\n)*Error: Stop client by exceptions");
}

}  // namespace
