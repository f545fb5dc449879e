#include "quorvel/incoming_connection.h"

#include "quorvel/options.h"
#include "tests/support/fake_client_services.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using boost::asio::ip::tcp;

void SetReceiveTimeout(tcp::socket& socket, int seconds) {
  timeval limit{seconds, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
}

// Reads until the peer closes (or the receive time-out); the error says which.
std::string ReadAll(tcp::socket& socket, boost::system::error_code& error) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const size_t n = socket.read_some(boost::asio::buffer(chunk), error);
    if (error) return text;
    text.append(chunk, n);
  }
}

// A stand-in for one upstream (the LocalQuorvel listener or the caching proxy).
class StubUpstream {
 public:
  StubUpstream() : m_acceptor(m_context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {}
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }
  // The next connection within `timeoutMs`, or null.
  std::unique_ptr<tcp::socket> Accept(int timeoutMs = 20000) {
    pollfd p{m_acceptor.native_handle(), POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return nullptr;
    auto socket = std::make_unique<tcp::socket>(m_context);
    m_acceptor.accept(*socket);
    SetReceiveTimeout(*socket, 20);
    return socket;
  }

 private:
  boost::asio::io_context m_context;
  tcp::acceptor m_acceptor;
};

class IncomingConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_baseline = RefCountBase::ObjectsCount();
    m_io.StartWorker([this](const std::exception& e) {
      std::lock_guard<std::mutex> lock(m_fatalMutex);
      m_fatal += e.what();
    });
    m_owner = std::make_unique<FakeClientServices>(&m_io, 1600, 64);
    // The SOCKS side as configured by default: "any" address, to be reached on loopback.
    m_owner->localQuorvel = tcp::endpoint(boost::asio::ip::address_v4::any(), m_socks.port());
    m_owner->localCache = tcp::endpoint(boost::asio::ip::address_v4::loopback(), m_cache.port());
    m_manager = std::make_unique<IncomingConnection::Manager>(*m_owner, &m_io);
  }

  // Opens the tunnel listener; the upstream endpoints are read from then on.
  void Listen() {
    std::vector<tcp::endpoint> listen = {tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
    m_manager->Listen(listen, {tcp::endpoint()});
    m_entry = listen[0];
  }

  void TearDown() override {
    m_owner->mainBranch->Shutdown();
    m_manager->StopListening();
    m_io.StopWorker();
    m_manager->ReleaseConnections();
    m_io.PollAll();
    m_manager.reset();
    m_owner.reset();
    EXPECT_EQ(RefCountBase::ObjectsCount(), m_baseline) << "objects left alive";
    std::lock_guard<std::mutex> lock(m_fatalMutex);
    EXPECT_EQ(m_fatal, "");
  }

  std::unique_ptr<tcp::socket> Browser() {
    auto socket = std::make_unique<tcp::socket>(m_clientContext);
    socket->connect(m_entry);
    SetReceiveTimeout(*socket, 20);
    return socket;
  }
  size_t Registered() {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    return m_manager->GetConnections().size();
  }
  // Until no tunnel is registered and `ends` end lines are written (a tunnel writes its line
  // after it left the registry).
  bool WaitEnded(size_t ends) {
    return WaitUntil([&] { return Registered() == 0 && m_log.LinesWith("TuD[").size() >= ends; });
  }

  LogCapture m_log;
  StubUpstream m_socks;
  StubUpstream m_cache;
  int32_t m_baseline = 0;
  std::mutex m_fatalMutex;
  std::string m_fatal;
  IoService m_io;
  std::unique_ptr<FakeClientServices> m_owner;
  std::unique_ptr<IncomingConnection::Manager> m_manager;
  tcp::endpoint m_entry;
  boost::asio::io_context m_clientContext;
};

// The first byte picks the upstream; everything the browser sent arrives there unchanged.
TEST_F(IncomingConnectionTest, FirstByteChoosesTheUpstream) {
  const struct {
    std::string first;
    bool socks;
  } cases[] = {
      {std::string("\x05\x01\x00", 3), true},
      {std::string("\x04\x01\x00\x50\x0A\x00\x00\x01user\x00", 13), true},
      {"GET http://origin.test/ HTTP/1.1\r\nHost: origin.test\r\n\r\n", false},
      {"CONNECT origin.test:443 HTTP/1.1\r\n\r\n", false},
  };
  Listen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.socks ? "socks" : c.first);
    auto browser = Browser();
    boost::asio::write(*browser, boost::asio::buffer(c.first));
    auto upstream = (c.socks ? m_socks : m_cache).Accept();
    ASSERT_TRUE(upstream);
    std::string got(c.first.size(), '\0');
    boost::asio::read(*upstream, boost::asio::buffer(got));
    EXPECT_EQ(got, c.first);
    EXPECT_FALSE((c.socks ? m_cache : m_socks).Accept(0)) << "the other upstream was called too";
    browser->close();
    upstream->close();
    ASSERT_TRUE(WaitEnded(size_t(&c - cases) + 1));
  }
  EXPECT_EQ(m_log.LinesWith("TuC[").size(), 4u);
  EXPECT_EQ(m_log.LinesWith("TuD[").size(), 4u);
}

// Bytes written in pieces while the upstream has not even accepted yet arrive whole and in
// order; the answer comes back; the end line counts what the browser sent and received, and so
// do the non-cached counters.
TEST_F(IncomingConnectionTest, RelaysBothWaysAndCountsTheBrowserSide) {
  Listen();
  auto browser = Browser();
  std::string request = "GET /x HTTP/1.1\r\n";
  while (request.size() < 300) request += "X-Pad: " + std::string(20, char('a' + request.size() % 26)) + "\r\n";
  request.resize(300);
  for (size_t at = 0; at < request.size(); at += 60) boost::asio::write(*browser, boost::asio::buffer(request.substr(at, 60)));
  browser->shutdown(tcp::socket::shutdown_send);
  auto upstream = m_cache.Accept();
  ASSERT_TRUE(upstream);
  boost::system::error_code error;
  EXPECT_EQ(ReadAll(*upstream, error), request);
  EXPECT_EQ(error, boost::asio::error::eof);
  std::string answer(1200, '\0');
  for (size_t i = 0; i < answer.size(); ++i) answer[i] = char(i * 31);
  boost::asio::write(*upstream, boost::asio::buffer(answer));
  upstream->close();
  EXPECT_EQ(ReadAll(*browser, error), answer);
  EXPECT_EQ(error, boost::asio::error::eof);
  ASSERT_TRUE(WaitEnded(1));
  const auto ends = m_log.LinesWith("TuD[");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_NE(ends[0].find("] In[300 bytes] Out[1200 bytes]"), std::string::npos) << ends[0];
  int64_t count = 0;
  EXPECT_EQ(m_owner->nonCachedIn.Get(&count), 300);
  EXPECT_EQ(m_owner->nonCachedOut.Get(), 1200);
}

// One side breaking off with a reset breaks the tunnel at once, both ways: the browser of an
// upstream that reset gets what came before and then a reset, never an end that looks complete;
// a browser's reset resets the upstream. Neither waits for the inactivity time-out.
TEST_F(IncomingConnectionTest, AResetOnEitherSideResetsTheOther) {
  Listen();
  for (bool upstreamResets : {true, false}) {
    SCOPED_TRACE(upstreamResets ? "upstream resets" : "browser resets");
    const size_t ends = m_log.LinesWith("TuD[").size();
    auto browser = Browser();
    boost::asio::write(*browser, boost::asio::buffer(std::string("GET /x HTTP/1.1\r\n\r\n")));
    auto upstream = m_cache.Accept();
    ASSERT_TRUE(upstream);
    boost::asio::write(*upstream, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\n\r\npart")));
    char head[23];
    boost::asio::read(*browser, boost::asio::buffer(head));
    auto& breaker = upstreamResets ? upstream : browser;
    auto& other = upstreamResets ? browser : upstream;
    breaker->set_option(tcp::socket::linger(true, 0));
    breaker->close();
    boost::system::error_code error;
    const std::string rest = ReadAll(*other, error);
    EXPECT_EQ(error, boost::asio::error::connection_reset) << error.message();
    EXPECT_EQ(rest, upstreamResets ? "" : "GET /x HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitEnded(ends + 1));
  }
}

// Tunnels that would otherwise stay registered for good: a browser that leaves before its first
// byte, and one that never sends anything (closed on request, as the login handler's error state
// and the console do).
TEST_F(IncomingConnectionTest, UndecidedTunnelsEnd) {
  Listen();
  {
    auto browser = Browser();
    ASSERT_TRUE(WaitUntil([&] { return Registered() == 1; }));
    browser->close();
    ASSERT_TRUE(WaitEnded(1));
  }
  auto browser = Browser();
  ASSERT_TRUE(WaitUntil([&] { return Registered() == 1; }));
  ASSERT_TRUE(m_io.RunOnWorker([&] { m_manager->CloseAll(); }));
  ASSERT_TRUE(WaitEnded(2));
  boost::system::error_code error;
  ReadAll(*browser, error);
  // Closed before anything ended it properly: a reset, never a clean end.
  EXPECT_EQ(error, boost::asio::error::connection_reset);
  EXPECT_EQ(m_log.LinesWith("TuD[").size(), 2u);
  EXPECT_FALSE(m_cache.Accept(0));
  EXPECT_FALSE(m_socks.Accept(0));
}

// A browser connection must send a whole request head within the deadline, however it trickles
// bytes; one that did is no longer timed (the upstream's own time-outs apply). The late ones end
// with a "TmO" line and a reset. A SOCKS 5 browser waiting for the answer to its greeting (the
// link is down) is not late; once answered, it has a deadline again.
TEST_F(IncomingConnectionTest, AConnectionWithoutARequestEndsAtItsDeadline) {
  IncomingConnection::SetFirstRequestTimeoutMs(600);
  struct Restore {
    ~Restore() { IncomingConnection::SetFirstRequestTimeoutMs(IncomingConnection::kFirstRequestTimeoutMs); }
  } restore;
  Listen();
  auto silent = Browser();
  auto trickling = Browser();
  auto socks = Browser();
  auto asking = Browser();
  boost::asio::write(*socks, boost::asio::buffer(std::string("\x05\x01\x00", 3)));
  boost::asio::write(*asking, boost::asio::buffer(std::string("GET /x HTTP/1.1\r\nHost: a\r\n\r\n")));
  boost::system::error_code trickleError;
  for (int i = 0; i < 8 && !trickleError; ++i) {
    boost::asio::write(*trickling, boost::asio::buffer(std::string(i == 0 ? "GET /x HTTP/1.1\r\n" : "X: y\r\n")),
                       trickleError);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  for (auto* browser : {&silent, &trickling}) {
    boost::system::error_code error;
    ReadAll(**browser, error);
    // A write that met the reset took it from the read that follows.
    if (browser == &trickling && trickleError) error = trickleError;
    EXPECT_TRUE(error == boost::asio::error::connection_reset || error == boost::asio::error::broken_pipe)
        << error.message();
  }
  // Two deadlines have passed while the SOCKS 5 browser waited for its answer.
  EXPECT_TRUE(WaitUntil([&] { return Registered() == 2; }));
  EXPECT_EQ(m_log.LinesWith("TmO[").size(), 2u);
  auto socksUpstream = m_socks.Accept();
  ASSERT_TRUE(socksUpstream);
  boost::asio::write(*socksUpstream, boost::asio::buffer(std::string("\x05\x00", 2)));
  char choice[2];
  EXPECT_EQ(boost::asio::read(*socks, boost::asio::buffer(choice, 2)), 2u);
  boost::system::error_code socksError;
  ReadAll(*socks, socksError);
  EXPECT_EQ(socksError, boost::asio::error::connection_reset) << socksError.message();
  EXPECT_EQ(m_log.LinesWith("TmO[").size(), 3u);
  EXPECT_EQ(Registered(), 1u);
  // The caching proxy answers both HTTP tunnels it got; only the one that asked in time is there.
  std::vector<std::unique_ptr<tcp::socket>> upstreams;
  for (int i = 0; i < 2; ++i) {
    auto& upstream = upstreams.emplace_back(m_cache.Accept());
    ASSERT_TRUE(upstream);
    boost::system::error_code ignored;
    boost::asio::write(*upstream, boost::asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")),
                       ignored);
  }
  char answer[40];
  EXPECT_EQ(boost::asio::read(*asking, boost::asio::buffer(answer, 40)), 40u);
}

// An upload whose upstream answered, ended its side and reads no more: once the upstream's socket
// has moved nothing for the inactivity time-out, the browser's socket, which the tunnel no longer
// reads, is reset rather than held for good, and everything of the tunnel is released.
TEST_F(IncomingConnectionTest, AnUploadWhoseUpstreamAnsweredAndReadsNoMoreEnds) {
  const uint32_t timeoutMs = Options.NonHTTPStreamDataTimeoutMs;
  Options.NonHTTPStreamDataTimeoutMs = 600;
  struct Restore {
    uint32_t ms;
    ~Restore() { Options.NonHTTPStreamDataTimeoutMs = ms; }
  } restore{timeoutMs};
  Listen();
  auto browser = Browser();
  boost::asio::write(*browser, boost::asio::buffer(std::string("POST /up HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n")));
  auto upstream = m_cache.Accept();
  ASSERT_TRUE(upstream);
  const std::string answer = "HTTP/1.1 413 Too Large\r\nConnection: close\r\n\r\n";
  boost::asio::write(*upstream, boost::asio::buffer(answer));
  upstream->shutdown(tcp::socket::shutdown_send);
  // The browser reads the whole answer and its end, and uploads on until every buffer on the way
  // is full.
  boost::system::error_code error;
  EXPECT_EQ(ReadAll(*browser, error), answer);
  EXPECT_EQ(error, boost::asio::error::eof) << error.message();
  browser->non_blocking(true);
  const std::string chunk(64 << 10, 'u');
  for (auto last = std::chrono::steady_clock::now();
       std::chrono::steady_clock::now() - last < std::chrono::milliseconds(300);) {
    if (browser->write_some(boost::asio::buffer(chunk), error) > 0) last = std::chrono::steady_clock::now();
    if (error && error != boost::asio::error::would_block) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(WaitEnded(1)) << Registered() << " tunnel(s) still registered";
  browser->non_blocking(false);
  error.clear();
  for (int i = 0; i < 1000 && !error; ++i) browser->write_some(boost::asio::buffer(chunk), error);
  EXPECT_TRUE(error == boost::asio::error::connection_reset || error == boost::asio::error::broken_pipe)
      << error.message();
  EXPECT_FALSE(m_log.LinesWith("TmO[").empty());
}

// The caching proxy is not running: the browser's connection is closed at once, not after the
// inactivity time-out, and the tunnel leaves.
TEST_F(IncomingConnectionTest, RefusingUpstreamClosesTheBrowserAtOnce) {
  m_owner->localCache = tcp::endpoint(boost::asio::ip::address_v4::loopback(), ClosedLoopbackPort());
  Listen();
  auto browser = Browser();
  boost::asio::write(*browser, boost::asio::buffer(std::string("GET / HTTP/1.1\r\n\r\n")));
  boost::system::error_code error;
  ReadAll(*browser, error);
  EXPECT_TRUE(error == boost::asio::error::eof || error == boost::asio::error::connection_reset) << error.message();
  ASSERT_TRUE(WaitEnded(1));
  EXPECT_EQ(m_log.LinesWith("TuD[").size(), 1u);
}

TEST(IncomingConnectionTargets, AnyAddressMeansLoopback) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.0.0.0", "127.0.0.1"}, {"10.1.2.3", "10.1.2.3"}, {"::", "::1"}, {"::1", "::1"}};
  for (const auto& [configured, used] : cases) {
    const tcp::endpoint target =
        IncomingConnection::LocalTarget(tcp::endpoint(boost::asio::ip::make_address(configured), 3128));
    EXPECT_EQ(target.address().to_string(), used);
    EXPECT_EQ(target.port(), 3128);
  }
}

}  // namespace
