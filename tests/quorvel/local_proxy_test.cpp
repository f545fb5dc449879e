#include "quorvel/local_proxy.h"

#include "platform/program_path.h"
#include "tests/support/log_capture.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string kStub = QV_STUB_PROXY;

const char* const kKilled = "Local proxy process is killed";
const char* const kTerminated = "Local proxy process is terminated";
const char* const kInitRun = "Local proxy init process is executed";
const char* const kMainStarted = "Local proxy main process is started";

bool Running(pid_t pid) { return platform::IsProcessRunning(pid); }

// A program directory with the stub proxy as the configured program: its run parameters make it
// serve with the default pid file, its init parameters create the default init-test directory.
class LocalProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"squid/etc", "squid/var/logs", "squid/var/cache"}) fs::create_directories(dir.path() / sub);
    WriteTemplate("http_port %LOCAL_PROXY_LISTEN_IP%:%LOCAL_PROXY_LISTEN_PORT%\n");
    options.SetConfigFile(dir.File("quorvel.ini"));
    options.LocalProxyExe.value = kStub;
    options.LocalProxyRunParam = "serve %QUORVEL_DIR%/squid/var/logs/squid.pid";
    options.LocalProxyInitParam = "init %QUORVEL_DIR%/squid/var/cache/00";
    LocalProxy::SetProgramPath(dir.File("quorvel").c_str());
  }
  void TearDown() override {
    LocalProxy::SetProgramPath(nullptr);
    // A failed case may leave a stub behind; it would hold the test runner's output open.
    for (const pid_t pid : ProcessesNaming(dir.path().string())) kill(pid, SIGKILL);
  }

  void WriteTemplate(const std::string& text) {
    std::ofstream(dir.File("squid/etc/squid.conf.template"), std::ios::binary) << text;
  }
  std::string PidFile() const { return dir.File("squid/var/logs/squid.pid"); }
  pid_t ReadPid() const { return std::atoi(ReadFileText(PidFile()).c_str()); }
  // The pid the proxy wrote, once it has.
  pid_t WaitForPid() const {
    EXPECT_TRUE(WaitUntil([&] { return ReadPid() > 0; }, 20000));
    return ReadPid();
  }
  // Generous bounds that a loaded machine stays within; a test shortens the one it waits out.
  static LocalProxy::Limits Limits() {
    LocalProxy::Limits l;
    l.initWaitMs = l.killCommandWaitMs = l.exitWaitMs = 20000;
    l.unknownPidSleepMs = 100;
    l.terminate = {20000, 20000};
    return l;
  }
  static LocalProxy::Limits ShortTermWait() {
    LocalProxy::Limits l = Limits();
    l.terminate.termWaitMs = 300;
    return l;
  }

  LogCapture log;
  TempDir dir;
  QuorvelMainOptions options;
};

TEST_F(LocalProxyTest, ConfigurationIsWrittenFromTheTemplateLineByLine) {
  options.LocalCacheAddr = "127.0.0.2";
  options.LocalCachePort = 23110;
  options.LocalQuorvelAddr = "127.0.0.3";
  options.LocalQuorvelPort = 23111;
  const std::string d = dir.path().string();
  struct Case {
    std::string templ, config;
  };
  const std::vector<Case> cases = {
      {"http_port %LOCAL_PROXY_LISTEN_IP%:%LOCAL_PROXY_LISTEN_PORT%\n"
       "cache_peer %QUORVEL_LISTEN_IP% parent %QUORVEL_LISTEN_PORT% 0\n"
       "# %QUORVEL_DIR% stays in a comment\n"
       "\n"
       "cache_dir ufs %QUORVEL_DIR%/c 1 %QUORVEL_DIR%/d\n"
       "  # indented: not a comment %QUORVEL_LISTEN_PORT%\n",
       "http_port 127.0.0.2:23110\n"
       "cache_peer 127.0.0.3 parent 23111 0\n"
       "# %QUORVEL_DIR% stays in a comment\n"
       "\n"
       "cache_dir ufs " + d + "/c 1 " + d + "/d\n"
       "  # indented: not a comment 23111\n"
       // The template's last line end gives one more, empty line.
       "\n"},
      {"a %QUORVEL_LISTEN_PORT%\nno line end", "a 23111\nno line end\n"},
      {"", "\n"},
      {"crlf %QUORVEL_LISTEN_PORT%\r\n", "crlf 23111\r\n\n"},
  };
  for (const auto& c : cases) {
    WriteTemplate(c.templ);
    {
      LocalProxy proxy(options);
      proxy.SetLimits(Limits());
      ASSERT_TRUE(proxy.Start());
      EXPECT_EQ(ReadFileText(dir.File("squid/etc/squid.conf")), c.config) << c.templ;
    }
    EXPECT_TRUE(ProcessesNaming(dir.path().string()).empty());
  }
}

TEST_F(LocalProxyTest, ParametersSplitIntoWordsBeforeVariablesExpand) {
  const std::string initial = platform::InitialDirectory().string();
  const std::string exeDir = fs::read_symlink("/proc/self/exe").parent_path().string();
  options.LocalProxyRunParam = "-N -f %QUORVEL_DIR%/squid/etc/squid.conf";
  options.LocalProxyInitParam = "\"%QUORVEL_DIR%/a b\" %LOCAL_PROXY_LISTEN_PORT%%QUORVEL_LISTEN_PORT%";
  options.LocalProxyKillParam = "";
  struct Case {
    const char* argv0;
    std::string dir;
  };
  const std::vector<Case> cases = {
      {"/opt/q d/quorvel", "/opt/q d"},
      {"/opt/q/./bin/../quorvel", "/opt/q"},
      {"rel/quorvel", initial + "/rel"},
      // Started through PATH: the directory the program was found in.
      {"quorvel", exeDir},
      {nullptr, initial},
  };
  for (const auto& c : cases) {
    LocalProxy::SetProgramPath(c.argv0);
    LocalProxy proxy(options);
    proxy.Prepare();
    EXPECT_EQ(proxy.RunParameters(), (LocalProxy::Words{"-N", "-f", c.dir + "/squid/etc/squid.conf"})) << c.argv0;
    EXPECT_EQ(proxy.InitParameters(), (LocalProxy::Words{c.dir + "/a b", "2211022111"})) << c.argv0;
    EXPECT_TRUE(proxy.KillParameters().empty());
    std::string text = "%QUORVEL_DIR%%QUORVEL_DIR%";
    proxy.ExpandVariables(text);
    EXPECT_EQ(text, c.dir + c.dir);
  }
  // squid directives cannot hold a path with blanks; the run says so.
  EXPECT_EQ(log.LinesWith("Warning: program directory /opt/q d contains blanks").size(), 1u);
}

TEST_F(LocalProxyTest, StartStopLifecycle) {
  const uint16_t port = ClosedLoopbackPort();
  options.LocalProxyRunParam += " " + std::to_string(port);
  LocalProxy proxy(options);
  proxy.SetLimits(Limits());
  ASSERT_TRUE(proxy.Start());
  EXPECT_TRUE(fs::is_directory(dir.File("squid/var/cache/00")));
  EXPECT_EQ(log.LinesWith(kInitRun).size(), 1u);
  EXPECT_EQ(log.LinesWith(kMainStarted).size(), 1u);
  const pid_t pid = WaitForPid();
  EXPECT_TRUE(Running(pid));
  EXPECT_FALSE(LoopbackPortFree(port));

  EXPECT_TRUE(proxy.Stop());
  EXPECT_EQ(log.LinesWith(kKilled).size(), 1u);
  EXPECT_FALSE(fs::exists(PidFile()));
  // Ended and reaped before Stop returned, so its port is free for the next start at once.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));
  EXPECT_TRUE(LoopbackPortFree(port));
  EXPECT_FALSE(proxy.Stop());

  // The cache exists now: no second init.
  ASSERT_TRUE(proxy.Start());
  EXPECT_EQ(log.LinesWith(kInitRun).size(), 1u);
  const pid_t second = WaitForPid();
  EXPECT_NE(second, pid);
  EXPECT_TRUE(proxy.Stop());
  EXPECT_FALSE(Running(second));
  EXPECT_EQ(log.LinesWith(kKilled).size(), 2u);
  EXPECT_TRUE(log.LinesWith("Error").empty()) << log.Text();
}

TEST_F(LocalProxyTest, StopRightAfterStartEndsTheProxyThatHasNoPidFileYet) {
  options.LocalProxyRunParam = "late %QUORVEL_DIR%/squid/var/logs/squid.pid";
  LocalProxy proxy(options);
  proxy.SetLimits(Limits());
  ASSERT_TRUE(proxy.Start());
  EXPECT_TRUE(proxy.Stop());
  EXPECT_TRUE(ProcessesNaming(dir.path().string()).empty());
  EXPECT_EQ(log.LinesWith(kKilled).size(), 1u);
  // Its file, written after all, went with it.
  EXPECT_FALSE(fs::exists(PidFile()));
}

TEST_F(LocalProxyTest, ProxyThatResistsOrDaemonizesOrExits) {
  struct Case {
    const char* mode;
    bool killed;
  };
  const std::vector<Case> cases = {
      // Ignores SIGTERM: SIGKILL after the bound.
      {"stubborn", true},
      // The started process exits at once; the pid file names the daemon.
      {"daemon", true},
      // Exits at once leaving its pid file: nothing to kill, the file goes.
      {"exit", false},
  };
  for (const auto& c : cases) {
    options.LocalProxyRunParam = std::string(c.mode) + " %QUORVEL_DIR%/squid/var/logs/squid.pid";
    LocalProxy proxy(options);
    proxy.SetLimits(ShortTermWait());
    const size_t killedBefore = log.LinesWith(kKilled).size();
    ASSERT_TRUE(proxy.Start()) << c.mode;
    const pid_t pid = WaitForPid();
    if (!c.killed) {
      ASSERT_TRUE(WaitUntil([&] { return !Running(pid); }, 20000));
    }
    EXPECT_TRUE(proxy.Stop());
    EXPECT_FALSE(Running(pid)) << c.mode;
    EXPECT_FALSE(fs::exists(PidFile())) << c.mode;
    EXPECT_EQ(log.LinesWith(kKilled).size() - killedBefore, c.killed ? 1u : 0u) << c.mode;
  }
  EXPECT_TRUE(log.LinesWith("Error").empty()) << log.Text();
}

TEST_F(LocalProxyTest, FirstStartStopsTheProxyOfAnEarlierRun) {
  ChildProcess earlier({kStub, "serve", PidFile()}, ChildProcess::DiscardOutput);
  const pid_t old = WaitForPid();
  ASSERT_EQ(old, earlier.pid());
  LocalProxy proxy(options);
  proxy.SetLimits(Limits());
  ASSERT_TRUE(proxy.Start());
  EXPECT_FALSE(Running(old));
  EXPECT_EQ(log.LinesWith(kKilled).size(), 1u);
  const pid_t mine = WaitForPid();
  EXPECT_NE(mine, old);
  EXPECT_TRUE(proxy.Stop());
  EXPECT_FALSE(Running(mine));
}

TEST_F(LocalProxyTest, StalePidFileNeverEndsAnotherProcess) {
  // With the proxy disabled, Start does nothing and Stop runs the one stop of a leftover.
  options.EnableLocalProxy = false;
  ChildProcess sleeper({"sleep", "60"}, ChildProcess::DiscardOutput);
  pid_t dead = -1;
  ASSERT_TRUE(platform::StartProcess(kStub, {"args", dir.File("ignored")}, dead));
  ASSERT_TRUE(platform::WaitForProcess(dead, 20000));
  struct Case {
    std::string content;
    std::string line;  // expected, or "" for none
  };
  const std::string parseError = "Error: can not parse local proxy pid file " + PidFile();
  const std::vector<Case> cases = {
      {"1\n", ""},
      {"-1\n", parseError},
      {"abc\n", parseError},
      {"", parseError},
      {"12junk\n", parseError},
      {std::to_string(getpid()) + "\n", ""},
      {std::to_string(dead) + "\n", ""},
      {std::to_string(sleeper.pid()) + "\r\n", "Warning: local proxy pid file " + PidFile() + " names process " +
                                                   std::to_string(sleeper.pid()) + ", which does not run"},
  };
  for (const auto& c : cases) {
    std::ofstream(PidFile(), std::ios::binary) << c.content;
    const size_t linesBefore = log.Lines().size();
    {
      LocalProxy proxy(options);
      proxy.SetLimits(Limits());
      EXPECT_FALSE(proxy.Start());
      EXPECT_TRUE(proxy.Stop());
      EXPECT_FALSE(proxy.Stop());
    }
    const std::vector<std::string> all = log.Lines();
    const std::vector<std::string> lines(all.begin() + long(linesBefore), all.end());
    EXPECT_EQ(lines.size(), c.line.empty() ? 0u : 1u) << c.content;
    if (!c.line.empty() && !lines.empty()) {
      EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    }
    EXPECT_FALSE(fs::exists(PidFile())) << c.content;
  }
  EXPECT_TRUE(Running(sleeper.pid()));

  // Without a pid file and without kill parameters every stop can only say so.
  options.LocalProxyPIDFile.value = "";
  LocalProxy proxy(options);
  EXPECT_TRUE(proxy.Stop());
  EXPECT_EQ(log.LinesWith("Error: can not kill local proxy process - unknown pid and no kill parameter configured").size(),
            1u);
}

// With the proxy disabled and its folders never laid out beside the program, the one stop of a
// leftover has nothing to lock and nothing to say; a lock that fails where the folder is there
// is still reported.
TEST_F(LocalProxyTest, StopWithoutTheProxysFoldersSaysNothing) {
  options.EnableLocalProxy = false;
  fs::remove_all(dir.path() / "squid");
  {
    LocalProxy proxy(options);
    EXPECT_FALSE(proxy.Start());
    EXPECT_TRUE(proxy.Stop());
  }
  EXPECT_EQ(log.Lines(), std::vector<std::string>{});
  fs::create_directories(PidFile() + ".lock");
  {
    LocalProxy proxy(options);
    EXPECT_TRUE(proxy.Stop());
  }
  EXPECT_EQ(log.LinesWith("Error: can not lock local proxy pid file").size(), 1u) << log.Text();
}

TEST_F(LocalProxyTest, SecondInstanceLeavesTheFirstOnesProxyAlone) {
  LocalProxy first(options);
  first.SetLimits(Limits());
  ASSERT_TRUE(first.Start());
  const pid_t pid = WaitForPid();
  {
    LocalProxy second(options);
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.Stop());
    EXPECT_EQ(log.LinesWith("Error: local proxy is managed by another running instance").size(), 1u);
    // A disabled one still runs its leftover stop at the end, and must not either.
  }
  {
    QuorvelMainOptions disabled;
    disabled.SetConfigFile(options.GetConfigFile());
    disabled.LocalProxyExe.value = kStub;
    disabled.EnableLocalProxy = false;
    LocalProxy third(disabled);
    EXPECT_FALSE(third.Stop());
  }
  EXPECT_EQ(log.LinesWith("Error: local proxy is managed by another running instance").size(), 2u);
  EXPECT_TRUE(Running(pid));
  EXPECT_EQ(ReadPid(), pid);
  EXPECT_TRUE(first.Stop());
  EXPECT_FALSE(Running(pid));

  // Released with the stop: another instance may take over now.
  LocalProxy next(options);
  next.SetLimits(Limits());
  ASSERT_TRUE(next.Start());
  EXPECT_TRUE(next.Stop());
}

TEST_F(LocalProxyTest, KillParametersWithBoundedWaits) {
  struct Case {
    const char* name;
    std::string proxyMode;
    std::string killParam;
    bool pidFileConfigured;
    std::vector<std::string> lines;
    int killCommandWaitMs = 20000;
    int exitWaitMs = 20000;
  };
  const std::string kill = "kill %QUORVEL_DIR%/squid/var/logs/squid.pid";
  const std::vector<Case> cases = {
      {"the kill command ends the proxy", "serve", kill, true, {kTerminated}},
      {"the proxy outlives the kill command", "stubborn", kill, true,
       {"Error: local proxy process did not end within 300 ms after the kill parameters", kKilled}, 20000, 300},
      {"the kill command hangs", "serve", "stubborn %QUORVEL_DIR%/hang.pid", true,
       {"Error: local proxy signal process did not end within 300 ms and was terminated",
        "Error: can not terminate local proxy process by kill parameters", kKilled},
       300},
      // Without a pid the first start's stop of a leftover runs the kill command as well.
      {"no pid file: the kill command and a pause", "serve", kill, false, {kTerminated, kTerminated}},
  };
  for (const auto& c : cases) {
    options.LocalProxyRunParam = c.proxyMode + " %QUORVEL_DIR%/squid/var/logs/squid.pid";
    options.LocalProxyKillParam = c.killParam;
    options.LocalProxyPIDFile.value = c.pidFileConfigured ? "squid/var/logs/squid.pid" : "";
    const size_t linesBefore = log.Lines().size();
    LocalProxy proxy(options);
    LocalProxy::Limits limits = ShortTermWait();
    limits.killCommandWaitMs = c.killCommandWaitMs;
    limits.exitWaitMs = c.exitWaitMs;
    proxy.SetLimits(limits);
    ASSERT_TRUE(proxy.Start()) << c.name;
    const pid_t pid = WaitForPid();
    EXPECT_TRUE(proxy.Stop());
    // Without a pid file nothing waits for the proxy: it ends in its own time.
    EXPECT_TRUE(WaitUntil([&] { return !Running(pid); }, 20000)) << c.name;
    const std::vector<std::string> all = log.Lines();
    std::vector<std::string> lines;
    for (size_t i = linesBefore; i < all.size(); ++i)
      if (all[i] != kMainStarted && all[i] != kInitRun) lines.push_back(all[i]);
    EXPECT_EQ(lines, c.lines) << c.name;
    if (fs::exists(dir.File("hang.pid"))) {
      EXPECT_FALSE(Running(std::atoi(ReadFileText(dir.File("hang.pid")).c_str())));
    }
  }
}

TEST_F(LocalProxyTest, StartFailuresStartNoProxy) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string line;
  };
  const std::string d = dir.path().string();
  const std::vector<Case> cases = {
      {"template missing", [&] { fs::remove(dir.File("squid/etc/squid.conf.template")); },
       "Error: can not find local proxy config template file " + d + "/squid/etc/squid.conf.template"},
      {"old configuration cannot be deleted",
       [&] { fs::create_directories(dir.path() / "squid/etc/squid.conf/keep"); },
       "Error: can not delete local proxy config file " + d + "/squid/etc/squid.conf"},
      {"configuration cannot be written", [&] { options.LocalProxyCfg.value = "missing/squid.conf"; },
       "Error: can not open local proxy config file " + d + "/missing/squid.conf for writing"},
      {"program missing", [&] { options.LocalProxyExe.value = "squid/sbin/nothing"; },
       "Error: can not start local proxy init process"},
      {"init never ends", [&] { options.LocalProxyInitParam = "stubborn %QUORVEL_DIR%/init.pid"; },
       "Error: local proxy init process did not end within 300 ms and was terminated"},
  };
  for (const auto& c : cases) {
    options.ApplyDefaults();
    SetUp();
    c.setup();
    LocalProxy proxy(options);
    LocalProxy::Limits limits = ShortTermWait();
    limits.initWaitMs = 300;
    proxy.SetLimits(limits);
    EXPECT_FALSE(proxy.Start()) << c.name;
    EXPECT_EQ(log.LinesWith(c.line).size(), 1u) << c.name << "\n" << log.Text();
    EXPECT_FALSE(fs::exists(PidFile())) << c.name;
    if (fs::exists(dir.File("init.pid"))) {
      EXPECT_FALSE(Running(std::atoi(ReadFileText(dir.File("init.pid")).c_str())));
    }
    fs::remove_all(dir.path() / "squid/etc/squid.conf");
    fs::remove(dir.File("init.pid"));
  }
  EXPECT_TRUE(log.LinesWith(kMainStarted).empty());
}

}  // namespace

namespace {

// A proxy that never takes connections where it is to listen: one that ends at once, with or
// without its reason in its log, and one that finds its port taken. Each is an error line that
// names the endpoint and, where the proxy gave one, its reason; none of them is left running.
TEST_F(LocalProxyTest, AProxyThatDoesNotComeUpIsReportedWithItsReason) {
  WriteTemplate("cache_log %QUORVEL_DIR%/squid/var/logs/cache.log\n");
  const std::string cacheLog = dir.File("squid/var/logs/cache.log");
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::address_v4::loopback(), 0});
  const uint16_t taken = holder.local_endpoint().port();
  const uint16_t closed = ClosedLoopbackPort();
  struct Case {
    const char* name;
    std::string run;
    uint16_t port;
    std::string line;
  } cases[] = {
      {"ends with its reason",
       "args %QUORVEL_DIR%/squid/var/logs/cache.log \"2026/12/14 15:06:48| FATAL: Ipc::Mem::Segment::create failed to "
       "shm_open(/quorvel-cf__metadata.shm): (17) File exists\" \"2026/12/14 15:06:48| Squid Cache: Terminated "
       "abnormally.\"",
       closed,
       "Error: local proxy ended before it answered on 127.0.0.1:" + std::to_string(closed) +
           ": FATAL: Ipc::Mem::Segment::create failed to shm_open(/quorvel-cf__metadata.shm): (17) File exists"},
      {"ends silently", "exit %QUORVEL_DIR%/squid/var/logs/squid.pid", closed,
       "Error: local proxy ended before it answered on 127.0.0.1:" + std::to_string(closed)},
      {"port taken", "serve %QUORVEL_DIR%/squid/var/logs/squid.pid", taken,
       "Error: local proxy port 127.0.0.1:" + std::to_string(taken) + " is taken by another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(cacheLog);
    const size_t linesBefore = log.Lines().size();
    options.LocalProxyRunParam = c.run;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), c.port);
    {
      LocalProxy proxy(options);
      proxy.SetLimits(Limits());
      proxy.SetCacheEndpoint(endpoint);
      const bool up = proxy.Start() && proxy.WaitUntilListening(endpoint, 20000);
      EXPECT_FALSE(up);
    }
    std::vector<std::string> errors;
    const std::vector<std::string> all = log.Lines();
    for (size_t i = linesBefore; i < all.size(); ++i)
      if (all[i].find("Error") != std::string::npos) errors.push_back(all[i]);
    EXPECT_EQ(errors, std::vector<std::string>{c.line}) << log.Text();
    EXPECT_TRUE(ProcessesNaming(dir.path().string()).empty());
  }
  // The port taken: the proxy was not started at all.
  EXPECT_EQ(log.LinesWith(kMainStarted).size(), 2u);
}

}  // namespace
