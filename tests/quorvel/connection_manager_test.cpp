#include "quorvel/connection_manager.h"

#include "common/ticks.h"
#include "quorvel/random_id.h"
#include "tests/support/descriptor_limit.h"
#include "tests/support/fake_client_services.h"
#include "tests/support/fake_stages.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <sstream>
#include <thread>

namespace {

using boost::asio::ip::tcp;

// Stands in for the two real connection kinds: on Start it answers with one HTTP response that
// names its id and target, then reads until the client closes, and then closes itself. Close
// removes it from the registry from its own branch, as the real ones do.
class TestConnection : public RefCountT<TestConnection> {
 public:
  using Manager = ConnectionManager<TestConnection>;

  struct Record {
    std::mutex mutex;
    std::function<uint32_t()> nextId;  // GenerateRandomId when empty
    std::vector<uint32_t> started;
    std::vector<uint32_t> finished;
    std::atomic<int> created{0};
    size_t Started() {
      std::lock_guard<std::mutex> lock(mutex);
      return started.size();
    }
    size_t Finished() {
      std::lock_guard<std::mutex> lock(mutex);
      return finished.size();
    }
  };
  static Record* record;

  static RefCountPtr<TestConnection> Create(ClientServices& owner, Manager* manager,
                                            const RefCountPtr<DataBranch>& main) {
    return Create(owner, manager, main, tcp::endpoint());
  }
  static RefCountPtr<TestConnection> Create(ClientServices&, Manager* manager, const RefCountPtr<DataBranch>& main,
                                            const tcp::endpoint& target) {
    return RefCountPtr<TestConnection>(new TestConnection(manager, main, target));
  }

  tcp::socket& GetSocket() { return m_socket->socket(); }
  uint32_t GetId() const { return m_id; }
  RefCountPtr<DataBranch> GetBranch() { return m_branch; }
  RefCountPtr<DataConsumer> GetDataConsumer() { return m_data; }
  RefCountPtr<DataConsumer> GetServiceConsumer() { return m_service; }

  void Start() {
    {
      std::lock_guard<std::mutex> lock(record->mutex);
      record->started.push_back(m_id);
    }
    std::ostringstream target;
    target << m_target;
    const std::string body = (boost::format("%1$08X %2%") % m_id % target.str()).str();
    m_response = "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
    RefCountPtr<TestConnection> self(this);
    boost::asio::async_write(GetSocket(), boost::asio::buffer(m_response),
                             m_branch->Wrap([self](const boost::system::error_code&, size_t) {}));
    Read();
  }

  void Close() {
    if (m_closing.exchange(true)) return;
    RefCountPtr<TestConnection> self(this);
    m_branch->Post([self] { self->m_manager->Remove(self->m_id); });
  }

  void Finish() {
    m_closing = true;
    boost::system::error_code ignored;
    GetSocket().close(ignored);
    m_branch->Shutdown();
    std::lock_guard<std::mutex> lock(record->mutex);
    record->finished.push_back(m_id);
  }

 private:
  TestConnection(Manager* manager, const RefCountPtr<DataBranch>& main, const tcp::endpoint& target)
      : RefCountBase("TestConnection", None),
        m_manager(manager),
        m_id(record->nextId ? record->nextId() : GenerateRandomId(TickCount())),
        m_target(target),
        m_branch(DataBranch::Create("TestConnectionBranch", main, m_id)),
        m_socket(m_branch->CreateTCPSocket()),
        m_data(FakeConsumer::Create(m_branch, 64, 1)),
        m_service(FakeConsumer::Create(m_branch, 64, 1)) {
    ++record->created;
  }

  void Read() {
    RefCountPtr<TestConnection> self(this);
    GetSocket().async_read_some(boost::asio::buffer(m_readBuffer),
                                m_branch->Wrap([self](const boost::system::error_code& error, size_t) {
                                  if (error == boost::asio::error::operation_aborted) return;
                                  if (error) {
                                    self->Close();
                                  } else {
                                    self->Read();
                                  }
                                }));
  }

  Manager* m_manager;
  uint32_t m_id;
  tcp::endpoint m_target;
  RefCountPtr<DataBranch> m_branch;
  RefCountPtr<DataBranch::TCPSocket> m_socket;
  RefCountPtr<FakeConsumer> m_data;
  RefCountPtr<FakeConsumer> m_service;
  std::atomic<bool> m_closing{false};
  std::string m_response;
  char m_readBuffer[512];
};

TestConnection::Record* TestConnection::record = nullptr;

// A blocking loopback client with a receive time-out.
class Client {
 public:
  // From `source` (an address of the loopback net) when one is given.
  explicit Client(const tcp::endpoint& server, const char* source = nullptr) : m_socket(m_context) {
    if (source) {
      m_socket.open(tcp::v4());
      m_socket.bind(tcp::endpoint(boost::asio::ip::make_address(source), 0));
    }
    m_socket.connect(server);
    timeval limit{20, 0};
    setsockopt(m_socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  // The body of the one response, "ID host:port"; "" when it does not come whole.
  std::string ReadBody() {
    std::string text;
    char chunk[512];
    for (;;) {
      const size_t end = text.find("\r\n\r\n");
      const size_t length = text.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos) {
        const size_t want = std::stoul(text.substr(length + 16));
        if (text.size() >= end + 4 + want) return text.substr(end + 4, want);
      }
      boost::system::error_code error;
      const size_t n = m_socket.read_some(boost::asio::buffer(chunk), error);
      if (error) return std::string();
      text.append(chunk, n);
    }
  }
  // Whether the server closed the connection (after whatever it still sent).
  bool SeesEnd() {
    char chunk[512];
    for (;;) {
      boost::system::error_code error;
      m_socket.read_some(boost::asio::buffer(chunk), error);
      if (error) return error == boost::asio::error::eof || error == boost::asio::error::connection_reset;
    }
  }
  void Close() {
    boost::system::error_code ignored;
    m_socket.close(ignored);
  }

 private:
  boost::asio::io_context m_context;
  tcp::socket m_socket;
};

class ConnectionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestConnection::record = &m_record;
    m_baseline = RefCountBase::ObjectsCount();
    m_io.StartWorker([this](const std::exception& e) {
      std::lock_guard<std::mutex> lock(m_record.mutex);
      m_fatal += e.what();
    });
    m_owner = std::make_unique<FakeClientServices>(&m_io, 64, 4);
    m_manager = std::make_unique<TestConnection::Manager>(*m_owner, &m_io);
  }

  // The client's stop order: main branch, listeners, worker, then the connections.
  void Stop() {
    if (m_stopped) return;
    m_stopped = true;
    m_owner->mainBranch->Shutdown();
    m_manager->StopListening();
    m_io.StopWorker();
    m_manager->ReleaseConnections();
    // Handlers still queued (the aborted accepts) hold their branches; the client's I/O service
    // drops them when it goes, the test's runs them out here.
    m_io.PollAll();
  }

  void TearDown() override {
    Stop();
    m_manager.reset();
    m_owner.reset();
    EXPECT_EQ(RefCountBase::ObjectsCount(), m_baseline) << "objects left alive";
    std::lock_guard<std::mutex> lock(m_record.mutex);
    EXPECT_EQ(m_fatal, "");
    TestConnection::record = nullptr;
  }

  std::vector<tcp::endpoint> ListenLoopback(const std::vector<tcp::endpoint>& targets) {
    std::vector<tcp::endpoint> listen(targets.size(), tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    m_manager->Listen(listen, targets);
    return listen;
  }

  size_t Registered() {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    return m_manager->GetConnections().size();
  }
  std::set<uint32_t> RegisteredIds() {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    std::set<uint32_t> ids;
    for (const auto& [id, connection] : m_manager->GetConnections()) ids.insert(id);
    return ids;
  }
  std::string Fatal() {
    std::lock_guard<std::mutex> lock(m_record.mutex);
    return m_fatal;
  }

  LogCapture m_log;
  TestConnection::Record m_record;
  int32_t m_baseline = 0;
  std::string m_fatal;
  IoService m_io;
  std::unique_ptr<FakeClientServices> m_owner;
  std::unique_ptr<TestConnection::Manager> m_manager;
  bool m_stopped = false;
};

const tcp::endpoint kNoTarget;
const tcp::endpoint kMappedTarget(boost::asio::ip::make_address_v4("10.0.0.1"), 80);

// curl against two listeners on ports the system chose: a plain one and a port mapping, whose
// connections are made with their target. Each connection is registered, started once, and
// removed and finished once when the client is done.
TEST_F(ConnectionManagerTest, ListensOnChosenPortsAndServesCurl) {
  const std::vector<tcp::endpoint> listen = ListenLoopback({kNoTarget, kMappedTarget});
  ASSERT_EQ(listen.size(), 2u);
  for (const tcp::endpoint& e : listen) {
    EXPECT_EQ(e.address().to_string(), "127.0.0.1");
    EXPECT_NE(e.port(), 0);
  }
  EXPECT_NE(listen[0].port(), listen[1].port());
  EXPECT_FALSE(m_manager->HasConnections());
  std::string bodies[2];
  for (int i = 0; i < 2; ++i) {
    const std::string url = "http://127.0.0.1:" + std::to_string(listen[i].port()) + "/";
    ASSERT_EQ(RunProgram({"curl", "-s", "--max-time", "20", url}, &bodies[i]), 0) << url;
  }
  EXPECT_EQ(bodies[0].substr(9), "0.0.0.0:0");
  EXPECT_EQ(bodies[1].substr(9), "10.0.0.1:80");
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 2; }));
  EXPECT_EQ(m_record.Started(), 2u);
  EXPECT_EQ(Registered(), 0u);
  EXPECT_FALSE(m_manager->HasConnections());
  std::lock_guard<std::mutex> lock(m_record.mutex);
  EXPECT_EQ(m_record.started, m_record.finished);
  EXPECT_EQ((boost::format("%1$08X") % m_record.started[0]).str(), bodies[0].substr(0, 8));
}

TEST_F(ConnectionManagerTest, RegistryFindsUpdatesAndClosesItsConnections) {
  const tcp::endpoint server = ListenLoopback({kNoTarget})[0];
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>(server));
  ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 3; }));
  EXPECT_TRUE(m_manager->HasConnections());
  const std::set<uint32_t> ids = RegisteredIds();
  ASSERT_EQ(ids.size(), 3u);

  m_manager->SetRoundTripTime(77);
  {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    for (const auto& [id, connection] : m_manager->GetConnections()) {
      EXPECT_EQ(connection->GetBranch()->GetRoundTripTime(), 77u);
      EXPECT_EQ(m_manager->Find(id, true), connection->GetDataConsumer());
      EXPECT_EQ(m_manager->Find(id, false), connection->GetServiceConsumer());
      EXPECT_NE(connection->GetDataConsumer(), connection->GetServiceConsumer());
    }
  }
  uint32_t absent = 1;
  while (ids.count(absent)) ++absent;
  EXPECT_FALSE(m_manager->Find(absent, true));
  try {
    m_manager->Remove(absent);
    ADD_FAILURE() << "removed an id that is not registered";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("p_ != 0|", 0), 0u) << e.what();
  }
  EXPECT_EQ(m_record.Finished(), 0u);

  // CloseAll only asks: on the worker, right after it, all three are still registered.
  size_t registeredAfterCloseAll = 0;
  ASSERT_TRUE(m_io.RunOnWorker([&] {
    m_manager->CloseAll();
    registeredAfterCloseAll = Registered();
  }));
  EXPECT_EQ(registeredAfterCloseAll, 3u);
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 3; }));
  EXPECT_EQ(Registered(), 0u);
  EXPECT_FALSE(m_manager->HasConnections());
  for (auto& client : clients) {
    EXPECT_FALSE(client->ReadBody().empty());
    EXPECT_TRUE(client->SeesEnd());
  }
}

// Ids come from a script with repeats: 0, an id pending on the other listener, an id already
// registered, the id of a connection that has just ended. None of them may replace an entry or
// follow an ended connection, and each connection finishes as itself.
TEST_F(ConnectionManagerTest, RepeatedIdsAreDrawnAgain) {
  const uint32_t a = 0xA0000001, b = 0xB0000002, c = 0xC0000003, d = 0xD0000004, e = 0xE0000005;
  std::vector<uint32_t> script = {0, a, a, b, a, c, d, a, e};
  size_t next = 0;
  m_record.nextId = [&] { return next < script.size() ? script[next++] : GenerateRandomId(TickCount()); };
  const std::vector<tcp::endpoint> listen = ListenLoopback({kNoTarget, kNoTarget});
  {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    EXPECT_EQ(m_manager->GetListeners()[0].pending->GetId(), a);
    EXPECT_EQ(m_manager->GetListeners()[1].pending->GetId(), b);
  }
  Client first(listen[0]);
  ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 1; }));
  Client second(listen[1]);
  ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 2; }));
  EXPECT_EQ(RegisteredIds(), (std::set<uint32_t>{a, b}));
  // The next pending connections are made right after each Start.
  auto pendingIds = [&] {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    std::vector<uint32_t> ids;
    for (const auto& entry : m_manager->GetListeners()) ids.push_back(entry.pending ? entry.pending->GetId() : 0);
    return ids;
  };
  EXPECT_TRUE(WaitUntil([&] { return pendingIds() == std::vector<uint32_t>{c, d}; }))
      << std::hex << pendingIds()[0] << " " << pendingIds()[1];
  EXPECT_EQ(first.ReadBody().substr(0, 8), "A0000001");
  first.Close();
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 1; }));
  EXPECT_EQ(RegisteredIds(), (std::set<uint32_t>{b}));
  second.Close();
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 2; }));
  // The next connection on the first listener makes a new pending one: `a` ended moments ago.
  Client third(listen[0]);
  ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 3; }));
  EXPECT_TRUE(WaitUntil([&] { return pendingIds() == std::vector<uint32_t>{e, d}; }))
      << std::hex << pendingIds()[0] << " " << pendingIds()[1];
  EXPECT_EQ(third.ReadBody().substr(0, 8), "C0000003");
  third.Close();
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 3; }));
  std::lock_guard<std::mutex> lock(m_record.mutex);
  EXPECT_EQ(m_record.finished, (std::vector<uint32_t>{a, b, c}));
  EXPECT_EQ(m_record.created.load(), 9);
}

// Closing the listeners ends their pending accepts: nothing is logged, no connection is made,
// and the port refuses connections.
TEST_F(ConnectionManagerTest, StopListeningIsSilent) {
  const tcp::endpoint server = ListenLoopback({kNoTarget})[0];
  const int created = m_record.created.load();
  m_manager->StopListening();
  ASSERT_TRUE(m_io.RunOnWorker([] {}));  // the aborted accept's handler has run by now
  ASSERT_TRUE(m_io.RunOnWorker([] {}));
  EXPECT_EQ(m_record.created.load(), created);
  EXPECT_EQ(m_record.Started(), 0u);
  EXPECT_TRUE(m_log.Lines().empty()) << m_log.Text();
  EXPECT_THROW(Client refused(server), boost::system::system_error);
}

// The port in use is the system's error out of Listen; Linux does not share a bound port even
// with reuse-address.
TEST_F(ConnectionManagerTest, ListenOnAPortInUseThrows) {
  const tcp::endpoint taken = ListenLoopback({kNoTarget})[0];
  std::vector<tcp::endpoint> listen = {taken};
  EXPECT_THROW(m_manager->Listen(listen, {kNoTarget}), boost::system::system_error);
}

// Stop finishes what is still registered: the clients see their connections closed, and no
// connection object outlives the manager (TearDown checks the live-object count).
TEST_F(ConnectionManagerTest, ReleaseConnectionsFinishesTheRegisteredOnes) {
  const tcp::endpoint server = ListenLoopback({kNoTarget})[0];
  Client first(server), second(server);
  ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 2; }));
  std::vector<RefCountPtr<DataBranch>> branches;
  {
    std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
    for (const auto& [id, connection] : m_manager->GetConnections()) branches.push_back(connection->GetBranch());
  }
  Stop();
  EXPECT_EQ(m_record.Finished(), 2u);
  EXPECT_FALSE(m_manager->HasConnections());
  for (const auto& branch : branches) EXPECT_TRUE(branch->IsShutdown());
  branches.clear();
  EXPECT_TRUE(first.SeesEnd());
  EXPECT_TRUE(second.SeesEnd());
}

// While the input pool is short (the connections under way hold nearly all of it), a new
// connection is closed at once and never started, with one line for the burst; once blocks are
// back, connections start again.
TEST_F(ConnectionManagerTest, AShortPoolRefusesNewConnectionsAtTheirStart) {
  m_owner->inputPool = DataPoolRef();
  ASSERT_TRUE(m_owner->inputPool->Init(64, 16));
  const tcp::endpoint server = ListenLoopback({kNoTarget})[0];
  std::vector<memblockref_t<DataContext>> hoard;
  while (hoard.size() < 16) hoard.push_back(m_owner->inputPool->TryAlloc(MakeTag("HOLD")));
  for (int i = 0; i < 3; ++i) {
    Client refused(server);
    EXPECT_TRUE(refused.SeesEnd());
  }
  EXPECT_EQ(m_record.Started(), 0u);
  EXPECT_EQ(m_log.LinesWith("Error: block pool short (0 of 16 blocks free): new connections are refused").size(), 1u)
      << m_log.Text();
  hoard.clear();
  Client accepted(server);
  EXPECT_FALSE(accepted.ReadBody().empty());
  EXPECT_EQ(m_record.Started(), 1u);
}

// With limits, a connection beyond the most that may be open in all, or from its source address,
// is closed at once and never started, with one line for the burst; a place that frees up is
// taken again.
TEST_F(ConnectionManagerTest, LimitsInAllAndPerSourceAddress) {
  m_manager->SetLimits(3, 2);
  const tcp::endpoint server = ListenLoopback({kNoTarget})[0];
  Client a1(server, "127.0.0.1"), a2(server, "127.0.0.1");
  ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 2; }));
  {
    Client a3(server, "127.0.0.1");
    EXPECT_TRUE(a3.SeesEnd());
  }
  Client b1(server, "127.0.0.2");
  EXPECT_FALSE(b1.ReadBody().empty());
  {
    Client c1(server, "127.0.0.3");
    EXPECT_TRUE(c1.SeesEnd());
  }
  EXPECT_EQ(m_record.Started(), 3u);
  EXPECT_EQ(m_log.LinesWith("Error: too many browser connections ("),
            std::vector<std::string>{
                "Error: too many browser connections (2 open, 2 of them from 127.0.0.1): new ones are refused"});
  a1.Close();
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 1; }));
  Client a4(server, "127.0.0.1");
  EXPECT_FALSE(a4.ReadBody().empty());
  EXPECT_EQ(m_record.Started(), 4u);
}

// Browsers past the descriptor limit: accepts fail with EMFILE (at the limit every attempt does,
// even between successes). The error is logged once for the whole burst, the listener stays
// alive, and once descriptors are free again every waiting client is accepted.
TEST_F(ConnectionManagerTest, AcceptResumesAfterTheDescriptorLimit) {
  const tcp::endpoint server = ListenLoopback({kNoTarget})[0];
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // One whole connection and one error line before the limit drops: the sanitizers' type checks
  // need descriptors of their own the first time they meet a type.
  {
    Client warmUp(server);
    EXPECT_FALSE(warmUp.ReadBody().empty());
  }
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 1; }));
  g_logfile.Format(LOG_LEVEL_BASIC, "warm-up: %1%", std::string("text"));
  // Client descriptors are made before the limit drops, so that only the accepts run short.
  int clients[4];
  for (int& fd : clients) ASSERT_GE(fd = socket(AF_INET, SOCK_STREAM, 0), 0);
  {
    DescriptorLimit limit(2);
    ASSERT_TRUE(limit.ok());
    for (int fd : clients) ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Nothing here may read the log: that would need a descriptor too.
    auto failing = [&] {
      std::lock_guard<std::recursive_mutex> lock(m_manager->GetMutex());
      return m_manager->GetListeners()[0].failing;
    };
    ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 3 && failing(); }));
    // Let the retries meet the limit a few more times.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * TestConnection::Manager::kAcceptRetryMs));
    EXPECT_EQ(m_record.Started(), 3u);
    // Two browsers go away; their connections end and give their descriptors back.
    close(clients[0]);
    close(clients[1]);
    ASSERT_TRUE(WaitUntil([&] { return m_record.Started() == 5; }));
  }
  const auto errors = m_log.LinesWith("Error: can not accept incoming TCP connection: ");
  EXPECT_EQ(errors.size(), 1u) << m_log.Text();
  close(clients[2]);
  close(clients[3]);
  ASSERT_TRUE(WaitUntil([&] { return m_record.Finished() == 5; }));
}

}  // namespace
