/*
 * Checks that InstanceLock admits one holder per name, across processes and within one, and that
 * the lock goes when its holder is destroyed or killed. The fixture points XDG_RUNTIME_DIR at a
 * temporary folder, which keeps lock files away from those of running programs. Other holders are
 * copies of the probe program, started by StartHolder and ended with SIGKILL so that they get no
 * chance to clean up.
 */
#include "platform/desktop/instance_lock.h"

#include "platform/command_runner.h"
#include "platform/process.h"
#include "tests/support/loopback_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>

#include <unistd.h>

namespace {

using desktop::InstanceLock;

const char kName[] = "Velotra 0.5.0.25";

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* value = std::getenv("XDG_RUNTIME_DIR")) m_saved = value;
    setenv("XDG_RUNTIME_DIR", m_dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (m_saved)
      setenv("XDG_RUNTIME_DIR", m_saved->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }

  // A copy of a program that takes the lock and holds it until killed; its answer goes to a file.
  pid_t StartHolder(const std::string& answerFile) {
    pid_t pid = -1;
    // exec replaces the shell, so pid is the probe itself and a later kill reaches the lock's
    // holder. The values are passed as $0, $1 and $2 in quotes, which keeps the blank in the name
    // intact.
    EXPECT_TRUE(platform::StartProcess(
        "/bin/sh", {"-c", "exec \"$0\" lock \"$1\" > \"$2\"", TV_DESKTOP_PROBE, kName, answerFile}, pid));
    // Returning only after "locked" appears means the lock is held by then. The caller has to kill
    // the process and wait for it.
    EXPECT_TRUE(WaitUntil([&] { return ReadFileText(answerFile) == "locked\n"; }, 10000))
        << ReadFileText(answerFile);
    return pid;
  }

  TempDir m_dir;
  std::optional<std::string> m_saved;
};

TEST_F(InstanceLockTest, SecondCopyReturnsAtOnceUntilTheFirstDies) {
  const pid_t first = StartHolder(m_dir.File("first"));
  EXPECT_TRUE(std::filesystem::exists(m_dir.path() / "Velotra 0.5.0.25.lock"));

  std::string out, err;
  EXPECT_EQ(platform::RunCommand({TV_DESKTOP_PROBE, "lock", kName}, &out, &err), 3) << err;
  EXPECT_EQ(out, "busy\n");
  EXPECT_FALSE(InstanceLock().Acquire(kName));
  // Another name is another program.
  EXPECT_TRUE(InstanceLock().Acquire("Velotra 0.5.0.24"));

  // A crash leaves no lock behind.
  kill(first, SIGKILL);
  // The wait matters because the lock is freed only once the process is gone; starting the next
  // holder earlier could find it busy.
  EXPECT_TRUE(platform::WaitForProcess(first, 10000));
  const pid_t next = StartHolder(m_dir.File("next"));
  EXPECT_EQ(platform::RunCommand({TV_DESKTOP_PROBE, "lock", kName}, &out, &err), 3);
  kill(next, SIGKILL);
  EXPECT_TRUE(platform::WaitForProcess(next, 10000));

  // Held in this process, and given back when the holder goes.
  {
    InstanceLock lock;
    EXPECT_TRUE(lock.Acquire(kName));
    EXPECT_EQ(platform::RunCommand({TV_DESKTOP_PROBE, "lock", kName}, &out, &err), 3);
  }
  EXPECT_TRUE(InstanceLock().Acquire(kName));
}

TEST_F(InstanceLockTest, LockFileLivesInTheUsersRuntimeFolder) {
  EXPECT_EQ(InstanceLock::PathFor(kName), m_dir.path() / "Velotra 0.5.0.25.lock");
  // A slash would otherwise make the name point into a subfolder.
  EXPECT_EQ(InstanceLock::PathFor("a/b"), m_dir.path() / "a_b.lock");
  // The temporary folder is shared between users, so the fallback name carries the user id. Empty,
  // relative and unset values all lead to it.
  const std::string fallback = std::filesystem::temp_directory_path() / ("Velotra 0.5.0.25-" + std::to_string(getuid()) + ".lock");
  for (const char* value : {"", "relative"}) {
    setenv("XDG_RUNTIME_DIR", value, 1);
    EXPECT_EQ(InstanceLock::PathFor(kName), fallback) << value;
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(InstanceLock::PathFor(kName), fallback);
}

}  // namespace
