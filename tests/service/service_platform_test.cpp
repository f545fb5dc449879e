// The platform pieces the service host stands on: notices to the service manager, file locks and
// running outside programs.
#include "platform/command_runner.h"
#include "platform/file_lock.h"
#include "platform/service_notify.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket bound at `name` (a leading '@' for the abstract namespace).
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& name) {
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name[0] == '@') address.sun_path[0] = '\0';
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + name.size());
    m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) == 0;
    timeval timeout{10, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~NotifyListener() { close(m_fd); }
  bool bound() const { return m_bound; }
  std::string Receive() {
    char buffer[256];
    const ssize_t n = recv(m_fd, buffer, sizeof(buffer), 0);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
  }

 private:
  int m_fd = -1;
  bool m_bound = false;
};

class NotifySocketEnv {
 public:
  explicit NotifySocketEnv(const std::string& value) {
    if (value.empty())
      unsetenv("NOTIFY_SOCKET");
    else
      setenv("NOTIFY_SOCKET", value.c_str(), 1);
  }
  ~NotifySocketEnv() { unsetenv("NOTIFY_SOCKET"); }
};

TEST(ServiceNotifyTest, SendsStateToPathAndAbstractSockets) {
  TempDir dir;
  const std::string path = dir.File("notify");
  const std::string abstract = "@quorvel-notify-test-" + std::to_string(getpid());
  for (const std::string& name : {path, abstract}) {
    NotifyListener listener(name);
    ASSERT_TRUE(listener.bound()) << name;
    NotifySocketEnv env(name);
    EXPECT_TRUE(platform::NotifyServiceManager("READY=1")) << name;
    EXPECT_EQ(listener.Receive(), "READY=1") << name;
  }
  {
    NotifySocketEnv env("");
    EXPECT_TRUE(platform::NotifyServiceManager("READY=1"));
  }
  NotifySocketEnv env(dir.File("nobody-listens"));
  EXPECT_FALSE(platform::NotifyServiceManager("STOPPING=1"));
}

TEST(FileLockTest, SecondHolderIsBusyUntilFirstLetsGo) {
  TempDir dir;
  const std::string path = dir.File("x.lock");
  platform::FileLock first;
  platform::FileLock second;
  EXPECT_EQ(first.TryLock(path), platform::FileLock::Locked);
  EXPECT_EQ(second.TryLock(path), platform::FileLock::Busy);
  first.Unlock();
  EXPECT_EQ(second.TryLock(path), platform::FileLock::Locked);
  // A holder that takes its file away leaves nothing, and the next one makes a new file.
  second.UnlockAndRemove();
  EXPECT_FALSE(second.IsLocked());
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(first.TryLock(path), platform::FileLock::Locked);
  EXPECT_TRUE(std::filesystem::exists(path));
  first.Unlock();

  // A lock path is never followed through a symbolic link, and a missing directory is an error
  // with the reason, not a lock.
  std::filesystem::create_symlink(dir.File("elsewhere"), dir.File("link.lock"));
  std::string error;
  EXPECT_EQ(first.TryLock(dir.File("link.lock"), &error), platform::FileLock::Failed);
  EXPECT_FALSE(std::filesystem::exists(dir.File("elsewhere")));
  EXPECT_EQ(first.TryLock(dir.File("no/such/dir.lock"), &error), platform::FileLock::Failed);
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

TEST(CommandRunnerTest, CollectsOutputsAndExitCode) {
  std::string out;
  std::string err;
  EXPECT_EQ(platform::RunCommand({"sh", "-c", "echo out; echo err >&2; exit 3"}, &out, &err), 3);
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(err, "err\n");
  // The child does not inherit our blocked console signals: a TERM ends it.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &term, &old);
  EXPECT_EQ(platform::RunCommand({"sh", "-c", "kill -TERM $$; sleep 30"}, &out, &err), 128 + SIGTERM);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(platform::RunCommand({"/nonexistent/program"}, &out, &err), -1);
  EXPECT_NE(err.find("/nonexistent/program"), std::string::npos) << err;
}

}  // namespace
