#include "platform/process.h"

#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using platform::IsProcessRunning;
using platform::StartProcess;
using platform::WaitForProcess;

const std::string kStub = QV_STUB_PROXY;

bool ProcEntryGone(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

// Starts the stub in a serving mode and waits until it has written its pid file.
pid_t StartServing(const std::string& mode, const TempDir& dir) {
  pid_t pid = -1;
  const std::string pidFile = dir.File(mode + ".pid");
  EXPECT_TRUE(StartProcess(kStub, {mode, pidFile}, pid));
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(pidFile); }, 20000));
  return pid;
}

TEST(Process, ParameterTextSplitsIntoWords) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {" \t ", {}},
      {"-N -f /a/b.conf", {"-N", "-f", "/a/b.conf"}},
      {"  -z\t\t-f  x  ", {"-z", "-f", "x"}},
      {"-f \"/opt/my dir/s.conf\" -z", {"-f", "/opt/my dir/s.conf", "-z"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"-f \"open quote stays", {"-f", "open quote stays"}},
      // Variables are replaced later, word by word, so a value with blanks cannot split a word.
      {"-f %QUORVEL_DIR%/s.conf", {"-f", "%QUORVEL_DIR%/s.conf"}},
  };
  for (const auto& [text, words] : cases) EXPECT_EQ(platform::SplitCommandWords(text), words) << text;
}

TEST(Process, ChildGetsWordsAsArgumentsAndInheritsNothingElse) {
  TempDir dir;
  // A descriptor without close-on-exec, a blocked and an ignored signal: all three survive exec
  // unless the start clears them.
  const int sock = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(sock, 3);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);
  struct sigaction ignore {}, oldPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &oldPipe);

  pid_t statePid = -1, argsPid = -1;
  const bool stateStarted = StartProcess(kStub, {"state", dir.File("state")}, statePid);
  const bool argsStarted = StartProcess(kStub, {"args", dir.File("args"), "a b", "", "-f"}, argsPid);

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  close(sock);
  ASSERT_TRUE(stateStarted);
  ASSERT_TRUE(argsStarted);
  ASSERT_TRUE(WaitForProcess(statePid, 20000));
  ASSERT_TRUE(WaitForProcess(argsPid, 20000));

  std::istringstream text(ReadFileText(dir.File("state")));
  std::vector<std::string> state;
  for (std::string line; std::getline(text, line);) state.push_back(line);
  ASSERT_EQ(state.size(), 4u);
  // Only standard input, output and error (whichever of them the test runner left open).
  std::istringstream fds(state[0]);
  std::string word;
  fds >> word;
  EXPECT_EQ(word, "fds");
  for (int fd; fds >> fd;) EXPECT_LE(fd, 2) << state[0];
  EXPECT_EQ(state[1], "SigBlk:\t0000000000000000");
  // glibc keeps its own two signals (32 and 33) ignored in the child until exec; from 1 to 31
  // nothing may stay ignored.
  EXPECT_EQ(std::stoull(state[2].substr(7), nullptr, 16) & 0x7FFFFFFFull, 0u) << state[2];
  EXPECT_EQ(state[3], "leader 1");
  EXPECT_EQ(ReadFileText(dir.File("args")), "a b\n\n-f\n");
}

TEST(Process, StartOfMissingProgramFails) {
  pid_t pid = -1;
  EXPECT_FALSE(StartProcess("/nonexistent/proxy", {"-N"}, pid));
  EXPECT_EQ(pid, -1);
}

TEST(Process, WaitsAreBoundedAndReap) {
  TempDir dir;
  const pid_t serving = StartServing("serve", dir);
  ASSERT_GT(serving, 1);
  EXPECT_TRUE(IsProcessRunning(serving));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForProcess(serving, 100));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_TRUE(platform::TerminateProcessById(serving));
  // Reaped, not left as a zombie that would still answer kill(0).
  EXPECT_TRUE(ProcEntryGone(serving));
  EXPECT_FALSE(IsProcessRunning(serving));

  // A child that ends on its own is reaped by the next look at it.
  pid_t quick = -1;
  ASSERT_TRUE(StartProcess(kStub, {"exit", dir.File("exit.pid")}, quick));
  EXPECT_TRUE(WaitUntil([&] { return !IsProcessRunning(quick); }, 20000));
  EXPECT_TRUE(ProcEntryGone(quick));
}

TEST(Process, TerminationFallsBackToSigkill) {
  TempDir dir;
  const pid_t stubborn = StartServing("stubborn", dir);
  ASSERT_GT(stubborn, 1);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::TerminateProcessById(stubborn, {200, 10000}));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  EXPECT_TRUE(ProcEntryGone(stubborn));
}

TEST(Process, ForeignProcessIsWatchedWithoutReaping) {
  // A process we did not start (the test support's helper started it) is only watched; once it
  // ended, its zombie counts as ended although kill(0) still reaches it.
  ChildProcess sleeper({"sleep", "30"}, ChildProcess::DiscardOutput);
  ASSERT_GT(sleeper.pid(), 1);
  EXPECT_TRUE(IsProcessRunning(sleeper.pid()));
  EXPECT_FALSE(WaitForProcess(sleeper.pid(), 50));
  kill(sleeper.pid(), SIGKILL);
  EXPECT_TRUE(WaitForProcess(sleeper.pid(), 20000));
  EXPECT_FALSE(ProcEntryGone(sleeper.pid()));  // its parent's to reap
}

TEST(Process, IdsThatAreNeverOursAreRefused) {
  // Only functions that cannot hurt are called here: a broken guard in TerminateProcessById
  // would signal init, our process group or every process.
  for (const pid_t pid : {pid_t(-1), pid_t(0), pid_t(1), getpid()}) {
    EXPECT_FALSE(IsProcessRunning(pid)) << pid;
    EXPECT_FALSE(WaitForProcess(pid, 0)) << pid;
    EXPECT_FALSE(platform::ProcessRunsProgram(pid, "/proc/self/exe")) << pid;
  }
}

TEST(Process, ProgramIdentityFollowsLinks) {
  TempDir dir;
  const pid_t pid = StartServing("serve", dir);
  ASSERT_GT(pid, 1);
  std::filesystem::create_symlink(kStub, dir.File("proxy-link"));
  EXPECT_TRUE(platform::ProcessRunsProgram(pid, kStub));
  EXPECT_TRUE(platform::ProcessRunsProgram(pid, dir.File("proxy-link")));
  EXPECT_FALSE(platform::ProcessRunsProgram(pid, "/usr/bin/sleep"));
  EXPECT_FALSE(platform::ProcessRunsProgram(pid, ""));
  EXPECT_TRUE(platform::TerminateProcessById(pid));
  EXPECT_FALSE(platform::ProcessRunsProgram(pid, kStub));
}

}  // namespace
