// The login over real UDP on loopback: a client end with the login handler in its three places and
// the router, against the test server with its login side.

#include "tools/login_sessions.h"

#include "quorvel/proto_login.h"
#include "tests/support/e2e_end.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"
#include "tools/accel_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <poll.h>

#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

using boost::asio::ip::udp;

const auto kLoopback = boost::asio::ip::address_v4::loopback();

// The server with its login side and users "user" (password "735") and "off" (disabled), and a
// client end that logs in; the test holds a connection to the client open, a stream that keeps
// the session wanted.
class LoginOverUdpTest : public E2eTestT<> {
 protected:
  void StartServer(AccelServer::Options options = AccelServer::Options()) {
    options.listen = udp::endpoint(kLoopback, 0);
    auto sessions = std::make_unique<LoginSessionTable>(LoginSessionTable::Options());
    m_sessions = sessions.get();
    m_sessions->AddUser("user", "735");
    m_sessions->AddUser("off", "pw", true);
    m_server = std::make_unique<AccelServer>(options, std::move(sessions));
    m_server->Start();
  }
  void TearDown() override {
    StopClient();
    if (m_server) {
      m_server->Stop();
      EXPECT_EQ(m_server->FatalError(), "");
      EXPECT_EQ(m_server->GetCounters().badDatagrams, 0u);
      m_server.reset();
    }
    E2eTestT<>::TearDown();
  }
  // Short time-outs, so that every rule shows within a few seconds.
  static E2eLoginTimeouts Short() {
    E2eLoginTimeouts t;
    t.loginMs = 1500;
    t.responseMs = 400;
    return t;
  }
  void StartClient(const std::string& login, const std::string& password, const E2eLoginTimeouts& timeouts = Short(),
                   bool openStream = true) {
    m_client = std::make_unique<E2eEnd>("client", E2eEnd::Client, PipelineSettings::TunedForFastLink());
    m_client->SetLogin(login, password, timeouts);
    m_client->Start(m_server->Endpoint(), boost::asio::ip::tcp::endpoint());
    if (openStream) m_stream.connect(m_client->ListenEndpoint());
  }
  void StopClient() {
    boost::system::error_code ignored;
    m_stream.close(ignored);
    if (!m_client) return;
    m_client->Stop();
    EXPECT_EQ(m_client->FatalError(), "");
    EXPECT_EQ(m_client->OutputPoolFree(), m_client->OutputPoolCount());
    EXPECT_EQ(m_client->InputPoolFree(), m_client->InputPoolCount());
    m_client.reset();
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return m_server->WaitFor(done, ms); }
  // Whether the client end closed the held stream within `ms`.
  bool StreamClosed(int ms = 10000) {
    pollfd p{m_stream.native_handle(), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char byte;
    boost::system::error_code ec;
    return m_stream.read_some(boost::asio::buffer(&byte, 1), ec) == 0 && ec;
  }

  LogCapture m_log;
  LoginSessionTable* m_sessions = nullptr;
  std::unique_ptr<AccelServer> m_server;
  std::unique_ptr<E2eEnd> m_client;
  boost::asio::io_context m_context;
  boost::asio::ip::tcp::socket m_stream{m_context};
};

}  // namespace

TEST_F(LoginOverUdpTest, LogsInOnlyWithAStreamAndAgainWithoutASecondConnectedLine) {
  StartServer();
  E2eLoginTimeouts timeouts = Short();
  timeouts.connectionMs = 300;
  StartClient("user", "735", timeouts, false);
  ASSERT_FALSE(WaitFor([&] { return m_sessions->GetCounters().hellos != 0; }, 1000)) << "no stream, no hello";
  m_stream.connect(m_client->ListenEndpoint());
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Connected (ping "); }));
  EXPECT_TRUE(m_log.Contains("Connecting as user \"user\"..."));
  ASSERT_TRUE(WaitFor([&] { return m_sessions->GetCounters().logins >= 4; }));
  EXPECT_EQ(m_log.LinesWith("Connected (ping ").size(), 1u);
  EXPECT_EQ(m_log.LinesWith("Connecting as user").size(), 1u);
  const auto c = m_sessions->GetCounters();
  EXPECT_EQ(c.errors, 0u);
  EXPECT_EQ(c.ignored, 0u);
  EXPECT_EQ(m_server->GetCounters().unknownSessionDrops, 0u);
}

TEST_F(LoginOverUdpTest, WrongPasswordIsFinal) {
  StartServer();
  StartClient("user", "wrong");
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Error: Invalid login or password"); }));
  EXPECT_TRUE(StreamClosed()) << "the error state closes every stream";
  // Streams keep appearing, and get closed; no further hello (the error time-out does not apply).
  for (int i = 0; i < 5; ++i) {
    m_stream.close();
    m_stream.connect(m_client->ListenEndpoint());
    EXPECT_TRUE(StreamClosed());
  }
  EXPECT_EQ(m_sessions->GetCounters().hellos, 1u);
  EXPECT_FALSE(m_log.Contains("Connected"));
}

TEST_F(LoginOverUdpTest, DisabledUserAndServerSideErrorsReachTheLog) {
  StartServer();
  StartClient("off", "pw");
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Error: User is disabled"); }));
  StopClient();
  m_sessions->FailNext(kTypeLoginHello, ServerError::ServerBusy);
  E2eLoginTimeouts timeouts = Short();
  timeouts.errorMs = 200;
  StartClient("user", "735", timeouts);
  // Busy is retried after the error time-out.
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Connected (ping "); }));
  EXPECT_EQ(m_log.LinesWith("Error: Server busy, please retry later").size(), 1u);
}

TEST_F(LoginOverUdpTest, SilentServerGetsResendsThenTheTimeOut) {
  StartServer();
  m_sessions->IgnoreNext(kTypeLoginHello, 1000);
  StartClient("user", "735");
  const std::string line =
      "Error: Login attempt timed out (server 127.0.0.1:" + std::to_string(m_server->Endpoint().port()) + ")";
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains(line); }));
  EXPECT_GE(m_sessions->GetCounters().hellos, 3u) << "hellos resent every 400 ms for 1.5 s";
  EXPECT_TRUE(StreamClosed()) << "the error state closes every stream";
}

TEST_F(LoginOverUdpTest, StaleNoncesAndWaitRepliesAreHandled) {
  StartServer();
  // The first challenge echoes a stale nonce: the client ignores it and says hello again after the
  // response time-out; the login reply comes after a wait reply.
  m_sessions->StaleNonceNext(kTypeLoginHello);
  m_sessions->WaitNext(kTypeLoginRequest);
  StartClient("user", "735");
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Connected (ping "); }));
  EXPECT_EQ(m_sessions->GetCounters().hellos, 2u);
  EXPECT_EQ(m_sessions->GetCounters().loginRequests, 1u);
}

// A client end that logs in, streaming a download through the server to an origin while the
// session is renewed again and again.
TEST_F(LoginOverUdpTest, LongDownloadFlowsAcrossReLogins) {
  TempDir dir;
  std::string body(6 << 20, '\0');
  std::mt19937 random(5);
  for (char& c : body) c = char(random());
  std::ofstream(dir.File("big.bin"), std::ios::binary) << body;
  PythonPeer origin("origin", dir.path().string());
  ASSERT_NE(origin.port(), 0) << "the origin did not start";

  AccelServer::Options options;
  options.pipeline = PipelineSettings::TunedForFastLink();
  options.pipeline.outputBitrateLimit = 16000000;  // about 3 s for the body
  options.targets.Add("origin.test:80", origin.endpoint());
  StartServer(options);
  E2eLoginTimeouts timeouts = Short();
  timeouts.connectionMs = 250;
  StartClient("user", "735", timeouts, false);
  E2eEnd& client = *m_client;

  const std::string out = dir.File("out");
  std::string code;
  std::thread download([&] {
    RunProgram({"curl", "-sS", "--max-time", "90", "-o", out, "-w", "%{http_code}", "-x",
                "http://127.0.0.1:" + std::to_string(client.ListenEndpoint().port()), "http://origin.test/big.bin"},
               &code);
  });
  // The stream opens the session; the download is under way while it is renewed.
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Connected (ping "); }, 20000));
  const uint64_t loginsAtStart = m_sessions->GetCounters().logins;
  download.join();
  const uint64_t logins = m_sessions->GetCounters().logins - loginsAtStart;
  EXPECT_EQ(code, "200");
  EXPECT_TRUE(ReadFileText(out) == body) << "the body differs";
  EXPECT_GE(logins, 3u) << "re-logins during the download";
  EXPECT_EQ(m_log.LinesWith("Connected (ping ").size(), 1u);
  EXPECT_TRUE(m_log.Contains("Incoming data is arriving"));
  EXPECT_EQ(m_server->GetCounters().unknownSessionDrops, 0u) << "every key of the last logins holds";
  ASSERT_TRUE(WaitFor([&] { return m_server->OpenStreams() == 0 && client.OpenStreams() == 0; }, 30000));
}
