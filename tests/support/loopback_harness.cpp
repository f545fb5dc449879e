/*
 * Gives tests loopback sockets, child processes and a TCP relay to work with. Children start
 * through Spawn, which decides which descriptors they inherit, and their output comes back through
 * a pipe. The relay accepts on its service's worker: Accept makes a branch and a Connection, Build
 * wires two receiver-to-sender chains, and Complete gathers their finish cookies until the
 * connection counts as ended. Test threads read that count under the harness mutex, and the
 * destructor stops the worker before it lets the connections go.
 */
#include "tests/support/loopback_harness.h"

#include "common/data_tcp_sendrecv.h"
#include "http/http_socks_parser.h"

#include <boost/asio/ip/address_v4.hpp>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The predicate is tested before the clock, so it runs at least once even with a timeout of 0, and
// success during the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool PollUntil(IoDriver& io, const std::function<bool()>& done, int timeoutMs) {
  return WaitUntil(
      [&] {
        io.Poll();
        return done();
      },
      timeoutMs);
}

void PollFor(IoDriver& io, int ms) {
  PollUntil(io, [] { return false; }, ms);
}

// Port 0 makes the kernel choose. The number is read while the acceptor still holds the port,
// which closes on return.
uint16_t ClosedLoopbackPort() {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(
      context, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

// Errors go to `ec` instead of being thrown, and a failed open reads as not free. Address reuse is
// not set, so on Linux a port with connections in TIME_WAIT also counts as taken.
bool LoopbackPortFree(uint16_t port) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(context);
  boost::system::error_code ec;
  acceptor.open(boost::asio::ip::tcp::v4(), ec);
  if (!ec) acceptor.bind({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

std::string SourceDir() {
  if (const char* dir = std::getenv("QV_SOURCE_DIR")) return dir;
  // tests/support/loopback_harness.cpp -> the tree's root
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
}

namespace {

// The result borrows the strings' buffers, so `argv` must outlive it unchanged. The closing null
// pointer is the end mark posix_spawnp needs.
std::vector<char*> ArgvOf(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Starts `argv` with its standard output on a new pipe (returned in *out), or discarded when
// `out` is null, and standard error discarded.
pid_t Spawn(const std::vector<std::string>& argv, int* out) {
  int fds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of programs started elsewhere meanwhile; a stray write
  // end would hold back the end of output. The dup2 copy on descriptor 1 does not carry the flag.
  if (out && pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added: the pipe must reach descriptor 1 before the
  // closefrom below closes its original number.
  if (out)
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Sockets are not opened close-on-exec: a child must not keep a test's listener or
  // connection open after the test closed it.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args = ArgvOf(argv);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (!out) return pid > 0 ? pid : -1;
  // While the parent kept its write end open, reading the other end would block after the child's
  // exit instead of reporting the end.
  close(fds[1]);
  if (pid <= 0) {
    close(fds[0]);
    return -1;
  }
  *out = fds[0];
  return pid;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Programs

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Output output) {
  m_pid = Spawn(argv, output == ReadOutput ? &m_out : nullptr);
}

// The wait has no time limit, so the destructor lasts until the child is gone. The class reaps it
// nowhere else: a child that ended earlier stays a zombie, and its pid cannot have passed to
// another process.
ChildProcess::~ChildProcess() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  if (m_out >= 0) close(m_out);
}

// Bytes after the line end stay in m_buffer for the next call: with "PORT 4711", a newline and
// "abc" buffered, "PORT 4711" is returned and "abc" waits. A blank line gives the same empty
// string as a timeout, and an unfinished last line is not returned.
std::string ChildProcess::ReadLine(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const size_t end = m_buffer.find('\n');
    if (end != std::string::npos) {
      std::string line = m_buffer.substr(0, end);
      m_buffer.erase(0, end + 1);
      return line;
    }
    // The time left is worked out anew in each round, so output that trickles in cannot stretch
    // the timeout.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0 || m_out < 0) return std::string();
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(m_out, chunk, sizeof(chunk));
    if (n <= 0) return std::string();
    m_buffer.append(chunk, size_t(n));
  }
}

// Arguments in cmdline are separated by null bytes, so `text` must lie within one argument: "a b"
// does not match a program run with the two arguments a and b.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that ends while its cmdline is read makes the read fail (ESRCH), which the
    // stream reports by throwing: it names nothing any more.
    std::string cmdline;
    try {
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
      continue;
    }
    if (cmdline.find(text) != std::string::npos) found.push_back(pid_t(std::atoi(name.c_str())));
  }
  return found;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int out = -1;
  const pid_t pid = Spawn(argv, &out);
  if (pid <= 0) return -1;
  std::string text;
  char chunk[4096];
  // The output is drained before waitpid: a child that filled the pipe while the parent waited for
  // its exit would block, and neither would go on.
  for (;;) {
    const ssize_t n = read(out, chunk, sizeof(chunk));
    if (n > 0) {
      text.append(chunk, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(out);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child starts while m_process is constructed, so its arguments are built in the initializer.
// -u stops Python from holding the port line back in a buffer.
PythonPeer::PythonPeer(const std::string& mode, const std::string& folder)
    : m_process([&] {
        std::vector<std::string> argv = {"/usr/bin/python3", "-u", SourceDir() + "/tools/proxy_peer.py", mode};
        if (!folder.empty()) argv.push_back(folder);
        return argv;
      }()) {
  const std::string line = m_process.ReadLine(10000);
  // "PORT 4711" gives 4711, read from the sixth character on. Without such a line m_port stays 0.
  if (line.rfind("PORT ", 0) == 0) m_port = uint16_t(std::atoi(line.c_str() + 5));
}

boost::asio::ip::tcp::endpoint PythonPeer::endpoint() const {
  return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), m_port);
}

// ---------------------------------------------------------------------------------------------
// One relayed connection

class RelayHarness::Connection : public CompleteHandler {
 public:
  // Cookies of the finish completions: one bit per half, and the connector's.
  enum : uint32_t { kInRecv = 1, kOutSend = 2, kOutRecv = 4, kInSend = 8, kAllHalves = 15, kConnector = 16 };

  Connection(RelayHarness* harness, const RefCountPtr<DataBranch>& branch,
             const RefCountPtr<DataBranch::TCPSocket>& accepted)
      : RefCountBase("RelayConnection", None), m_harness(harness), m_branch(branch), m_inSocket(accepted) {}

  // Wires the client socket through m_inRecv and m_outSend to the upstream socket, and back
  // through m_outRecv and m_inSend. Consumers, completions and options are set before Connect and
  // Start, so no data meets a half-built chain. The caller must already hold a reference, since
  // `self` is made from the plain pointer.
  void Build(const RelayOptions& options, const DataPoolRef& pool) {
    const uint32_t id = m_branch->GetId();
    m_request.SetRequestSide(&m_response);
    m_response.SetResponseSide();
    DataContext contextTemplate;
    contextTemplate.streamId = id;
    m_inConnector = TcpSocketConnector::CreateConnected("TcpConnector", m_branch, m_inSocket);
    m_outSocket = m_branch->CreateTCPSocket();
    m_outConnector = TcpSocketConnector::CreateToConnect("TcpOutConnector", m_branch, m_outSocket);
    m_inRecv = TcpReceiver::Create("TcpRecv", m_branch, m_inSocket, m_inConnector, contextTemplate, &m_request,
                                   options.flushTimeoutMs, options.httpTimeoutMs, options.nonHttpTimeoutMs, nullptr);
    m_inSend = TcpSender::Create("TcpSend", m_branch, m_inSocket, m_inConnector, pool, pool->GetBlockSize(),
                                 &m_response, nullptr);
    m_outRecv = TcpReceiver::Create("TcpOutRecv", m_branch, m_outSocket, m_outConnector, contextTemplate, nullptr,
                                    options.flushTimeoutMs, options.httpTimeoutMs, options.nonHttpTimeoutMs, nullptr);
    m_outSend = TcpSender::Create("TcpOutSend", m_branch, m_outSocket, m_outConnector, pool, pool->GetBlockSize(),
                                  nullptr, nullptr);
    m_inRecv->SetConsumer(m_outSend);
    m_outRecv->SetConsumer(m_inSend);
    m_inRecv->EnableParsing(true);
    // Each completion refers back to this connection, which itself holds the stages: a cycle that
    // lasts until ShutdownIfOpen.
    RefCountPtr<CompleteHandler> self(this);
    m_inRecv->SetFinishCompletion(Completion(self, kInRecv));
    m_outSend->SetFinishCompletion(Completion(self, kOutSend));
    m_outRecv->SetFinishCompletion(Completion(self, kOutRecv));
    m_inSend->SetFinishCompletion(Completion(self, kInSend));
    m_inConnector->SetFinishCompletion(Completion(self, kConnector));
    if (options.portMapping) {
      m_inRecv->SetPortMapping(options.portMappingTarget, options.userId);
      m_inSend->SetPortMapping();
    }
    if (!options.dumpPrefix.empty()) {
      char name[16];
      std::snprintf(name, sizeof(name), "%08X", id);
      const std::string prefix = options.dumpPrefix + "-" + name;
      m_inRecv->SetDumpAndLog(prefix.c_str(), false);
      m_inSend->SetDumpAndLog(prefix.c_str(), false);
    }
    m_outConnector->Connect(options.upstream);
    m_inRecv->Start();
  }

  // Cookies add up as bits: 1, 2 and 4 make 7 and the connection goes on; 8 makes 15 and ends it,
  // while 16 ends it alone. A half that failed counts as finished too. m_bEnded keeps later
  // completions from reporting the end twice.
  void Complete(const boost::system::error_code&, uint32_t cookie) override {
    m_finished |= cookie;
    if (m_bEnded || ((m_finished & kAllHalves) != kAllHalves && !(m_finished & kConnector))) return;
    m_bEnded = true;
    // The shutdown comes first, so a test woken by WaitEnded finds the branch already shut down.
    ShutdownIfOpen();
    m_harness->ConnectionEnded();
  }
  DataBranch* Branch() override { return m_branch.get(); }

  void ShutdownIfOpen() {
    if (!m_branch->IsShutdown()) m_branch->Shutdown();
    // The stages let go of their finish completions at the shutdown; the connector is no stage,
    // and its completion (holding this connection) would keep the two alive for ever.
    m_inConnector->SetFinishCompletion(Completion());
  }

 private:
  RelayHarness* m_harness;
  // The observers outlive the stages that hold plain pointers to them.
  http_socks_parser m_request;
  http_socks_parser m_response;
  RefCountPtr<DataBranch> m_branch;
  RefCountPtr<DataBranch::TCPSocket> m_inSocket;
  RefCountPtr<DataBranch::TCPSocket> m_outSocket;
  RefCountPtr<TcpSocketConnector> m_inConnector;
  RefCountPtr<TcpSocketConnector> m_outConnector;
  RefCountPtr<TcpReceiver> m_inRecv;
  RefCountPtr<TcpSender> m_inSend;
  RefCountPtr<TcpReceiver> m_outRecv;
  RefCountPtr<TcpSender> m_outSend;
  uint32_t m_finished = 0;
  bool m_bEnded = false;
};

// ---------------------------------------------------------------------------------------------
// RelayHarness

RelayHarness::RelayHarness(const RelayOptions& options)
    : m_options(options), m_root(DataBranch::Create("RelayRoot", &m_service, 0)), m_acceptor(m_service.context()) {
  using boost::asio::ip::tcp;
  m_acceptor.open(tcp::v4());
  m_acceptor.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  m_acceptor.listen();
  m_port = m_acceptor.local_endpoint().port();
  m_service.StartWorker();
  m_service.RunOnWorker([this] { Accept(); });
}

// The acceptor and the branches are used on the worker, so they are closed there. After it has
// stopped, PollAll runs what is still queued, such as the cancelled accept, while the harness its
// handlers point to still exists.
RelayHarness::~RelayHarness() {
  m_service.RunOnWorker([this] {
    boost::system::error_code ignored;
    m_acceptor.close(ignored);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& connection : m_connections) connection->ShutdownIfOpen();
  });
  m_service.StopWorker();
  m_service.PollAll();
  std::vector<RefCountPtr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    connections.swap(m_connections);
  }
  connections.clear();
  m_root->Shutdown();
  m_service.PollAll();
  m_root.reset();
}

// One accept is pending at a time; its handler arms the next. The captures keep `branch` and
// `socket` alive until a client comes. The id rises after a successful accept: first 0x5E1A0000,
// then 0x5E1A0001.
void RelayHarness::Accept() {
  auto branch = DataBranch::Create("RelayConnection", m_root, m_nextId);
  auto socket = branch->CreateTCPSocket();
  m_acceptor.async_accept(socket->socket(), [this, branch, socket](const boost::system::error_code& ec) {
    if (ec) return;  // closed: the harness is going
    ++m_nextId;
    // Separate blocks per connection, as the client's pools are separate from the relay's.
    DataPoolRef pool;
    pool->Init(1600, 16);
    RefCountPtr<Connection> connection(new Connection(this, branch, socket));
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_connections.push_back(connection);
    }
    connection->Build(m_options, pool);
    Accept();
  });
}

void RelayHarness::ConnectionEnded() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_ended;
  m_changed.notify_all();
}

size_t RelayHarness::Ended() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

// `count` is a total since construction, not a number of further connections: once two have ended,
// waiting for 2 returns true at once.
bool RelayHarness::WaitEnded(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_ended >= count; });
}
