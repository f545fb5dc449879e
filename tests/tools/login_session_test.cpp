// The login over real UDP on loopback: the client's datagram path with the login handler in its
// three places and the router, against the test server with its login side.

#include "tools/login_session_table.h"

#include "common/data_packbuffer.h"
#include "quorvel/data_clientproto.h"
#include "quorvel/datagram_router.h"
#include "quorvel/proto_login.h"
#include "quorvel/session_events.h"
#include "tests/support/e2e_test_base.h"
#include "tests/support/log_capture.h"
#include "tools/accel_server.h"
#include "tools/datagram_pipeline.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace {

using boost::asio::ip::udp;

const auto kLoopback = boost::asio::ip::address_v4::loopback();

// Values are milliseconds and reach SetTimeouts in this order. With the defaults an unanswered
// hello is resent about every 400 ms, near 400, 800 and 1200, before the attempt ends at 1500. The
// other three are longer than the 10 seconds a test waits, so a test that needs one of them to run
// out has to lower it.
struct LoginTimeouts {
  uint32_t loginMs = 1500;
  uint32_t responseMs = 400;
  uint32_t connectionMs = 60000;
  uint32_t errorMs = 60000;
  uint32_t idleMs = 120000;
};

// The client's main branch without streams: UDP, splitter, demultiplexer with the router,
// "ProtoBuffer", the login handler, "StreamsMux", joiner, rate limiter, "OutputFilter" stamping
// through the handler, UDP sender. A proxied stream counts as open while `proxyStreams` is set.
class LoginClient : public ClientProtoHost, public StreamLookup {
 public:
  // Pools, socket and server endpoint are set up before the worker starts. The handler, router and
  // path are then built on the worker itself. The lines after that lambda use m_proto at once, so
  // they depend on RunOnWorker having finished.
  LoginClient(const udp::endpoint& server, const std::string& login, const std::string& password,
              const LoginTimeouts& timeouts)
      : m_branch(DataBranch::Create("MainDataBranch", &m_service, 0)) {
    m_inputPool->Init(m_settings.inUdpPacketMaxSize, 200);
    m_outputPool->Init(m_settings.outUdpPacketMaxSize, 200);
    m_socket = m_branch->CreateUDPSocket();
    m_socket->socket().open(udp::v4());
    // Port 0 lets the system pick a free port, so the real one must be read back with
    // local_endpoint() before the handler is told its endpoints.
    m_socket->socket().bind(udp::endpoint(kLoopback, 0));
    m_events.SetServerEndpoint(server);
    m_service.StartWorker();
    m_service.RunOnWorker([&] {
      m_proto = ClientProto::Create("ClientProto", m_branch, *this);
      m_protoBuffer = PacketsBuffer::Create("ProtoBuffer", m_branch, true, true, 10);
      // The buffer passes what it holds to the login handler, and the router below is given the
      // same buffer. Both therefore have to exist before the router is created.
      m_protoBuffer->SetConsumer(m_proto);
      m_router = DatagramRouter::Create(*m_proto, *this, m_protoBuffer);
      m_path.Build(m_branch, m_socket, m_settings, m_inputPool, m_outputPool, m_router, m_proto, nullptr, nullptr,
                   nullptr);
      // The multiplexer comes from Build, so this and the next call can only follow it. Its data
      // side is switched off before the path starts, while the handler's own output enters through
      // the control input.
      m_path.streamsMux->SetDataEnabled(false);
      m_proto->SetConsumer(m_path.streamsMux->GetCtlInput());
      m_path.Start();
    });
    // As the client's start does, while the handler's timer already runs.
    m_proto->SetEndpoints(m_socket->socket().local_endpoint(), server);
    m_proto->SetTimeouts(timeouts.loginMs, timeouts.responseMs, timeouts.connectionMs, timeouts.errorMs,
                         timeouts.idleMs);
    m_proto->SetCredentials(login, password);
  }
  // Shutdown runs on the worker, as the building did. Once the worker has stopped, PollAll runs
  // what is still queued on this thread. Only then are the references dropped, and the second
  // PollAll takes care of work that the releases themselves may have queued.
  ~LoginClient() {
    m_service.RunOnWorker([&] { m_branch->Shutdown(); });
    m_service.StopWorker();
    m_service.PollAll();
    m_path.Release();
    m_router.reset();
    m_protoBuffer.reset();
    m_proto.reset();
    m_socket.reset();
    m_service.PollAll();
  }

  // The login callbacks are passed on to SessionEvents, and the tests judge them by the lines that
  // appear in the captured log.
  void OnConnecting(const char* login) override { m_events.OnConnecting(login); }
  void OnConnected(uint32_t ms) override { m_events.OnConnected(ms); }
  void OnDisconnected() override { m_events.OnDisconnected(); }
  void OnLoginTimeout() override { m_events.OnLoginTimeout(); }
  void OnServerError(uint32_t code) override { m_events.OnServerError(code); }
  void CheckIncomingData() override { m_events.CheckIncomingData(m_proto->IsLoggedIn(), m_router->GetStreamDataTick()); }
  // Both queries answer from one flag, so a test opens or closes its imaginary stream with a
  // single assignment.
  bool HasProxyConnections() override { return proxyStreams; }
  bool HasAnyConnections() override { return proxyStreams; }
  // Closing is only counted. The flag stays set, so the handler still sees an open stream
  // afterwards, and the tests use the growing count as a sign that it keeps running in its error
  // state.
  void CloseAllStreams() override { ++closeAll; }
  void SetRoundTripTime(uint32_t ms) override { m_branch->SetRoundTripTime(ms); }
  RefCountPtr<Multiplexer> GetStreamsMux() override { return m_path.streamsMux; }
  // No real streams exist here, so every lookup by the router finds nothing.
  RefCountPtr<DataConsumer> Find(uint32_t, bool) override { return nullptr; }

  ClientProto& Proto() { return *m_proto; }

  // Atomic because the test thread writes the flag and reads the counter below while the worker
  // may be inside the callbacks.
  std::atomic<bool> proxyStreams{false};
  std::atomic<int> closeAll{0};

 private:
  PipelineSettings m_settings;
  // Declared ahead of the branch, socket and handlers, so it is destroyed after them.
  IoService m_service;
  RefCountPtr<DataBranch> m_branch;
  DataPoolRef m_inputPool;
  DataPoolRef m_outputPool;
  RefCountPtr<DataBranch::UDPSocket> m_socket;
  DatagramPipeline m_path;
  SessionEvents m_events;
  RefCountPtr<ClientProto> m_proto;
  RefCountPtr<PacketsBuffer> m_protoBuffer;
  RefCountPtr<DatagramRouter> m_router;
};

class LoginOverUdpTest : public E2eTestT<> {
 protected:
  // Must run before StartClient, which asks the server for its endpoint. The server listens on a
  // port chosen by the system, so parallel runs don't collide.
  void StartServer() {
    AccelServer::Options options;
    options.listen = udp::endpoint(kLoopback, 0);
    auto sessions = std::make_unique<LoginSessionTable>();
    // Taken before the move, which leaves `sessions` empty. The server owns the table, so this
    // pointer is valid only as long as m_server lives.
    m_sessions = sessions.get();
    m_sessions->AddUser("user", "735");
    m_sessions->AddUser("off", "pw", true);
    m_server = std::make_unique<AccelServer>(options, std::move(sessions));
    m_server->Start();
  }
  // The client goes first so that nothing is still sending when the server stops. The server's
  // error text and counters are read after Stop, when they no longer change, and before the object
  // is destroyed.
  void TearDown() override {
    m_client.reset();
    if (m_server) {
      m_server->Stop();
      EXPECT_EQ(m_server->FatalError(), "");
      EXPECT_EQ(m_server->GetCounters().badDatagrams, 0u);
      m_server.reset();
    }
    E2eTestT<>::TearDown();
  }
  void StartClient(const std::string& login, const std::string& password, const LoginTimeouts& timeouts = {}) {
    m_client = std::make_unique<LoginClient>(m_server->Endpoint(), login, password, timeouts);
    // Set after construction, so the handler may briefly see no stream. From here on it is told
    // that one is open.
    m_client->proxyStreams = true;
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 10000) { return m_server->WaitFor(done, ms); }

  LogCapture m_log;
  LoginSessionTable* m_sessions = nullptr;
  std::unique_ptr<AccelServer> m_server;
  std::unique_ptr<LoginClient> m_client;
};

}  // namespace

// A connection time-out of 300 ms makes the client renew its session over and over. The log must
// still show one connecting and one connected line, because a renewal is not a new connection to
// the user.
TEST_F(LoginOverUdpTest, LogsInAndLogsInAgainWithoutASecondConnectedLine) {
  StartServer();
  LoginTimeouts timeouts;
  timeouts.connectionMs = 300;
  StartClient("user", "735", timeouts);
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Connected (ping "); }));
  EXPECT_TRUE(m_log.Contains("Connecting as user \"user\"..."));
  // Four logins are the first one and three renewals, roughly a second of running time, well
  // inside the 10 second limit.
  ASSERT_TRUE(WaitFor([&] { return m_sessions->GetCounters().logins >= 4; }));
  EXPECT_TRUE(m_client->Proto().IsLoggedIn());
  EXPECT_EQ(m_log.LinesWith("Connected (ping ").size(), 1u);
  EXPECT_EQ(m_log.LinesWith("Connecting as user").size(), 1u);
  const auto c = m_sessions->GetCounters();
  EXPECT_EQ(c.errors, 0u);
  EXPECT_EQ(c.malformed, 0u);
  EXPECT_EQ(m_server->GetCounters().unknownSessionDrops, 0u);
}

// The repeated CloseAllStreams calls serve as the clock: ten of them show that the handler went on
// running after the error, while the hello count stayed at one.
TEST_F(LoginOverUdpTest, WrongPasswordIsFinal) {
  StartServer();
  StartClient("user", "wrong");
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Error: Invalid login or password"); }));
  EXPECT_EQ(m_client->Proto().GetLastError(), uint32_t(ServerError::InvalidLoginOrPassword));
  // No further hello while streams keep appearing (the error time-out does not apply).
  ASSERT_TRUE(WaitFor([&] { return m_client->closeAll >= 10; }));
  EXPECT_EQ(m_sessions->GetCounters().hellos, 1u);
  EXPECT_FALSE(m_log.Contains("Connected"));
}

TEST_F(LoginOverUdpTest, DisabledUserAndServerSideErrorsReachTheLog) {
  StartServer();
  StartClient("off", "pw");
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains("Error: User is disabled"); }));
  // The first client is gone before the server's behaviour changes, so the next hellos and log
  // lines belong to the second client alone.
  m_client.reset();
  m_sessions->SetError(LoginSessionTable::Hello, ServerError::ServerBusy);
  LoginTimeouts timeouts;
  timeouts.errorMs = 200;
  StartClient("user", "735", timeouts);
  // Busy is retried after the error time-out; the server stays busy.
  ASSERT_TRUE(WaitFor([&] { return m_log.LinesWith("Error: Server busy, please retry later").size() >= 3; }));
  // The running client is not restarted: its next retry meets a server without the error and logs
  // in.
  m_sessions->SetError(LoginSessionTable::Hello, LoginSessionTable::kNoError);
  ASSERT_TRUE(WaitFor([&] { return m_client->Proto().IsLoggedIn(); }));
}

// One thousand ignored hellos are far more than the client sends here, so the server stays silent
// throughout. Ignored hellos are still counted, which is how the resends become visible.
TEST_F(LoginOverUdpTest, SilentServerGetsResendsThenTheTimeOut) {
  StartServer();
  m_sessions->IgnoreNext(LoginSessionTable::Hello, 1000);
  StartClient("user", "735");
  // Built at run time because the server's port differs from run to run.
  const std::string line = "Error: Login attempt timed out (server 127.0.0.1:" + std::to_string(m_server->Endpoint().port()) + ")";
  ASSERT_TRUE(WaitFor([&] { return m_log.Contains(line); }));
  EXPECT_GE(m_sessions->GetCounters().hellos, 3u) << "hellos resent every 400 ms for 1.5 s";
  EXPECT_EQ(m_client->Proto().GetLastError(), uint32_t(ServerError::SessionTimeout));
  ASSERT_TRUE(WaitFor([&] { return m_client->closeAll >= 3; })) << "the error state closes every stream";
}

// The login time-out is raised to 10 seconds because the stale phase needs at least three hellos,
// about 800 ms, and the attempt must outlive it to succeed afterwards.
TEST_F(LoginOverUdpTest, StaleNoncesAndWaitRepliesAreHandled) {
  StartServer();
  // The server answers every challenge with a stale nonce: the client ignores them and resends.
  m_sessions->SetStaleNonce(LoginSessionTable::Hello, true);
  m_sessions->SetWaitFirst(LoginSessionTable::LoginRequest, true);
  LoginTimeouts timeouts;
  timeouts.loginMs = 10000;
  StartClient("user", "735", timeouts);
  ASSERT_TRUE(WaitFor([&] { return m_sessions->GetCounters().hellos >= 3; }));
  // No login request was sent, which proves that none of the stale challenges was accepted.
  EXPECT_EQ(m_sessions->GetCounters().loginRequests, 0u);
  m_sessions->SetStaleNonce(LoginSessionTable::Hello, false);
  ASSERT_TRUE(WaitFor([&] { return m_client->Proto().IsLoggedIn(); }));
}
