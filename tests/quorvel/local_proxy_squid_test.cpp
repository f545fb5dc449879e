// LocalProxy with Debian's squid and the shipped template, as Quorvel runs it: squid listens on
// the LocalCache port and forwards to a stand-in for Quorvel's LocalQuorvel listener.

#include "quorvel/local_proxy.h"

#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using boost::asio::ip::tcp;

namespace {

const char* const kSquid = "/usr/sbin/squid";
const std::string kBody = "cached through the parent\n";

// Answers every request with the same cacheable page and keeps the request heads it got. squid
// also connects once when it starts and closes without a byte; that is no request.
class StandInParent {
 public:
  StandInParent() : m_acceptor(m_context, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)) {
    Accept();
    m_thread = std::thread([this] { m_context.run(); });
  }
  ~StandInParent() {
    m_context.stop();
    m_thread.join();
  }
  uint16_t port() const { return m_acceptor.local_endpoint().port(); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
  }

 private:
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    boost::asio::streambuf buffer;
    std::string reply;
  };

  void Accept() {
    m_acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      auto c = std::make_shared<Connection>(std::move(socket));
      boost::asio::async_read_until(c->socket, c->buffer, "\r\n\r\n", [this, c](boost::system::error_code ec, size_t n) {
        if (ec) return;
        const auto begin = boost::asio::buffers_begin(c->buffer.data());
        {
          std::lock_guard<std::mutex> lock(m_mutex);
          m_requests.emplace_back(begin, begin + long(n));
        }
        char date[64];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", &tm);
        c->reply = "HTTP/1.1 200 OK\r\nDate: " + std::string(date) +
                   "\r\nCache-Control: max-age=3600\r\nContent-Type: text/plain\r\nContent-Length: " +
                   std::to_string(kBody.size()) + "\r\nConnection: close\r\n\r\n" + kBody;
        boost::asio::async_write(c->socket, boost::asio::buffer(c->reply), [c](boost::system::error_code, size_t) {
          boost::system::error_code ignored;
          c->socket.shutdown(tcp::socket::shutdown_both, ignored);
        });
      });
      Accept();
    });
  }

  boost::asio::io_context m_context;
  tcp::acceptor m_acceptor;
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<std::string> m_requests;
};

// The processes that `pid` started and their own, as far as they still run (zombies count as
// ended). squid's helpers put themselves into sessions of their own, so only the parent link
// finds them.
std::vector<pid_t> Descendants(pid_t pid) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = ReadFileText((entry.path() / "stat").string());
    const size_t end = stat.rfind(')');
    char state = 0;
    int parent = 0;
    if (end != std::string::npos && std::sscanf(stat.c_str() + end + 1, " %c %d", &state, &parent) == 2 &&
        state != 'Z')
      children[pid_t(parent)].push_back(pid_t(std::atoi(name.c_str())));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next = {pid};
  while (!next.empty()) {
    const pid_t p = next.back();
    next.pop_back();
    for (const pid_t child : children[p]) {
      found.push_back(child);
      next.push_back(child);
    }
  }
  return found;
}

bool Running(pid_t pid) {
  const std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

bool Accepts(uint16_t port) {
  boost::asio::io_context context;
  tcp::socket socket(context);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
  return !ec;
}

std::string Fetch(uint16_t proxyPort, const std::string& url) {
  std::string body;
  const int rc = RunProgram(
      {"curl", "-s", "--max-time", "30", "-x", "http://127.0.0.1:" + std::to_string(proxyPort), url}, &body);
  EXPECT_EQ(rc, 0) << url;
  return body;
}

TEST(LocalProxySquid, CachesThroughTheParentAndStopsClean) {
  ASSERT_TRUE(fs::exists(kSquid)) << "scripts/deps installs squid";
  TempDir dir;
  // The shipped template, and squid's directories writable for the user squid runs as.
  ASSERT_EQ(RunProgram({"bash", SourceDir() + "/scripts/squid-layout", dir.path().string()}), 0);
  StandInParent parent;
  const uint16_t cachePort = ClosedLoopbackPort();
  LogCapture log;
  QuorvelMainOptions options;
  options.SetConfigFile(dir.File("quorvel.ini"));
  options.LocalCachePort = cachePort;
  options.LocalQuorvelPort = parent.port();
  ASSERT_EQ(options.LocalProxyExe.GetPath(), kSquid);
  LocalProxy::SetProgramPath(dir.File("quorvel").c_str());
  const std::string config = dir.File("squid/etc/squid.conf");
  const std::string pidFile = dir.File("squid/var/logs/squid.pid");

  pid_t pid = -1;
  {
    LocalProxy proxy(options);
    ASSERT_TRUE(proxy.Start()) << log.Text();
    EXPECT_TRUE(log.Contains("Local proxy init process is executed"));
    EXPECT_TRUE(log.Contains("Local proxy main process is started"));
    EXPECT_TRUE(fs::is_directory(dir.File("squid/var/cache/00")));

    std::string parse;
    EXPECT_EQ(RunProgram({"sh", "-c", "exec \"$0\" -k parse -f \"$1\" 2>&1", kSquid, config}, &parse), 0) << parse;
    EXPECT_EQ(parse.find("WARNING"), std::string::npos) << parse;
    EXPECT_EQ(parse.find("ERROR"), std::string::npos) << parse;

    ASSERT_TRUE(WaitUntil([&] { return std::atoi(ReadFileText(pidFile).c_str()) > 1; }, 30000))
        << ReadFileText(dir.File("squid/var/logs/cache.log"));
    pid = std::atoi(ReadFileText(pidFile).c_str());
    ASSERT_TRUE(WaitUntil([&] { return Accepts(cachePort); }, 30000))
        << ReadFileText(dir.File("squid/var/logs/cache.log"));

    EXPECT_EQ(Fetch(cachePort, "http://example.invalid/page"), kBody);
    EXPECT_EQ(Fetch(cachePort, "http://example.invalid/page"), kBody);
    // One request reached the parent, in absolute form; the second came from the cache.
    const auto requests = parent.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("GET http://example.invalid/page HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_NE(requests[0].find("Via: 1.1 quorvel-local"), std::string::npos) << requests[0];

    const std::vector<pid_t> helpers = Descendants(pid);
    EXPECT_TRUE(proxy.Stop());
    EXPECT_TRUE(log.Contains("Local proxy process is killed")) << log.Text();
    // Nothing squid started outlives the stop.
    for (const pid_t helper : helpers)
      EXPECT_FALSE(Running(helper)) << helper << ": " << ReadFileText("/proc/" + std::to_string(helper) + "/cmdline");
  }
  EXPECT_FALSE(fs::exists(pidFile));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_TRUE(ProcessesNaming(config).empty());
  EXPECT_TRUE(LoopbackPortFree(cachePort));
  EXPECT_TRUE(log.LinesWith("Error").empty()) << log.Text();

  // squid has written its access log by the time it ended. Waiting for its port left a line
  // without a request.
  std::vector<std::string> access;
  for (const auto& line : SplitLines(ReadFileText(dir.File("squid/var/logs/access.log"))))
    if (line.find("http://example.invalid/page") != std::string::npos) access.push_back(line);
  ASSERT_EQ(access.size(), 2u) << ReadFileText(dir.File("squid/var/logs/access.log"));
  EXPECT_NE(access[0].find("TCP_MISS/200"), std::string::npos) << access[0];
  EXPECT_NE(access[0].find("FIRSTUP_PARENT/127.0.0.1"), std::string::npos) << access[0];
  EXPECT_NE(access[1].find("_HIT/200"), std::string::npos) << access[1];
  LocalProxy::SetProgramPath(nullptr);
}

// squid names its shared memory after the name Quorvel gives it, one of the program directory and
// the user: letters and digits, at most 32 (squid's rule), another for another folder. When that
// memory is held by another user, squid ends at start, and the error line gives its reason.
TEST(LocalProxySquid, ASquidThatEndsAtStartIsReportedWithItsOwnReason) {
  ASSERT_TRUE(fs::exists(kSquid)) << "scripts/deps installs squid";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a file of another user in /dev/shm";
  TempDir dir, other;
  ASSERT_EQ(RunProgram({"bash", SourceDir() + "/scripts/squid-layout", dir.path().string()}), 0);
  LogCapture log;
  QuorvelMainOptions options;
  options.SetConfigFile(dir.File("quorvel.ini"));
  options.LocalCachePort = ClosedLoopbackPort();
  auto name = [&](const TempDir& folder) {
    LocalProxy::SetProgramPath(folder.File("quorvel").c_str());
    LocalProxy proxy(options);
    proxy.Prepare();
    const auto& words = proxy.RunParameters();
    const auto n = std::find(words.begin(), words.end(), "-n");
    return n != words.end() && n + 1 != words.end() ? *(n + 1) : std::string();
  };
  const std::string otherName = name(other);
  const std::string ours = name(dir);
  ASSERT_FALSE(ours.empty());
  EXPECT_LE(ours.size(), 32u);
  EXPECT_EQ(ours.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
  EXPECT_NE(ours, otherName);

  const std::string segment = "/dev/shm/" + ours + "-cf__metadata.shm";
  std::ofstream(segment) << "held";
  ASSERT_EQ(chown(segment.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(segment.c_str(), 0600), 0);
  const boost::asio::ip::tcp::endpoint cache(boost::asio::ip::address_v4::loopback(), options.LocalCachePort);
  {
    LocalProxy proxy(options);
    proxy.SetCacheEndpoint(cache);
    EXPECT_TRUE(proxy.Start()) << log.Text();
    EXPECT_FALSE(proxy.WaitUntilListening(cache, 30000));
  }
  fs::remove(segment);
  LocalProxy::SetProgramPath(nullptr);
  EXPECT_TRUE(log.Contains("Error: local proxy ended before it answered on 127.0.0.1:" +
                           std::to_string(options.LocalCachePort) +
                           ": FATAL: Ipc::Mem::Segment::create failed to shm_open(/" + ours +
                           "-cf__metadata.shm): (17) File exists"))
      << log.Text();
  EXPECT_TRUE(ProcessesNaming(dir.File("squid/etc/squid.conf")).empty());
}

}  // namespace
