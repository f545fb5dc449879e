/*
 * Supports the front-end's tests with file and tool helpers, guards that lower the process's
 * rights for a scope, a scripted HTTP peer and runs in private namespaces. For such a run,
 * EnterPrivateNamespaces starts the test's own binary again under unshare, filtered to the current
 * test and marked by an environment variable. The inner process sees the mark, forks, and lets
 * only the child return into the test body; its exit status travels back through Spawn to the
 * outer test.
 */
#include "tests/frontend/test_support.h"

#include "platform/command_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tessaly::test {

TempDir::TempDir() : m_path(m_dir.path().string() + "/") { chmod(m_path.c_str(), 0755); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string SourceDir() { return TESSALY_SOURCE_DIR; }

std::string RunTool(const std::vector<std::string>& argv) {
  std::string out, err;
  // A failing tool marks the test as failed but does not stop it; the caller still gets what was
  // printed. argv must hold at least the program's name.
  EXPECT_EQ(platform::RunCommand(argv, &out, &err), 0) << argv[0] << ": " << err;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Ip(const std::string& arguments) {
  std::vector<std::string> argv{"ip"};
  std::istringstream words(arguments);
  // There is no quoting: "link set lo up" becomes four arguments after "ip", and an argument with
  // a blank in it cannot be passed.
  for (std::string w; words >> w;) argv.push_back(w);
  return RunTool(argv);
}

namespace {

// Reads the calling thread's sets (pid 0), changes the effective bits and writes all of them back,
// so other capabilities stay as they were.
bool SetEffective(const std::vector<int>& capabilities, bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : capabilities) {
    // Version 3 spreads the capabilities over two 32-bit words: number 38, for example, is bit 6
    // of word 1.
    const unsigned bit = 1u << (cap % 32);
    // Switching on is limited to permitted bits, because the kernel refuses the whole call when an
    // effective bit is not permitted.
    if (on)
      data[cap / 32].effective |= bit & data[cap / 32].permitted;
    else
      data[cap / 32].effective &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

WithoutCapabilities::WithoutCapabilities(std::vector<int> capabilities) : m_capabilities(std::move(capabilities)) {
  m_dropped = SetEffective(m_capabilities, false);
}

WithoutCapabilities::~WithoutCapabilities() {
  // After a refused drop nothing was changed, so there is nothing to switch back on.
  if (m_dropped) SetEffective(m_capabilities, true);
}

std::vector<int> FileRights() { return {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}; }

// The order matters: groups and gid change while the effective uid is still 0, since afterwards
// the process may no longer change them freely. Without root nothing happens and Became() stays
// false.
AsOrdinaryUser::AsOrdinaryUser(uid_t uid) {
  if (geteuid() != 0) return;
  // Set before the first change, so that the destructor also undoes a switch that stopped halfway.
  m_wasRoot = true;
  const int count = getgroups(0, nullptr);
  m_groups.resize(count > 0 ? count : 0);
  if (count > 0 && getgroups(count, m_groups.data()) != count) return;
  // glibc applies each of these to every thread of the process.
  m_became = setgroups(0, nullptr) == 0 && setresgid(uid, uid, 0) == 0 && setresuid(uid, uid, 0) == 0;
}

// A process that cannot become root again would run the tests after this one with the wrong
// rights, so it aborts instead.
AsOrdinaryUser::~AsOrdinaryUser() {
  if (!m_wasRoot) return;
  // Root's capabilities come back with the effective uid 0, the groups after them.
  if (setresuid(0, 0, 0) != 0 || setresgid(0, 0, 0) != 0 || setgroups(m_groups.size(), m_groups.data()) != 0)
    std::abort();
}

namespace {

// The strings as the null-ended array of pointers that exec takes; they must outlive it.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

// Returns only when the script has announced its address on standard output, so a test can connect
// at once.
ProviderStandIn::ProviderStandIn(const std::string& listen, const std::vector<std::string>& extra) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {"/usr/bin/python3", SourceDir() + "/tools/provider_standin.py", "--listen", listen,
                                   "--record", m_records.Path()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv = CStrings(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const int err = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end: otherwise the read below would never see the end of the
  // pipe if the script died without a word.
  close(out[1]);
  if (err != 0) {
    close(out[0]);
    throw std::runtime_error("cannot start the provider stand-in");
  }
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  const std::string prefix = "listening ";
  if (line.rfind(prefix, 0) != 0) throw std::runtime_error("the provider stand-in did not start: " + line);
  m_host = line.substr(prefix.size());
}

ProviderStandIn::~ProviderStandIn() {
  if (m_pid > 0) {
    kill(m_pid, SIGKILL);
    // Reaping waits for the real end, so the script is gone before the records folder is removed.
    waitpid(m_pid, nullptr, 0);
  }
}

std::vector<std::string> ProviderStandIn::Requests() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(m_records.Path())) {
    if (entry.path().extension() == ".req") names.push_back(entry.path().string());
  }
  // Directory order is arbitrary; oldest first holds because the paths are sorted, and so depends
  // on the script's file names sorting by time.
  std::sort(names.begin(), names.end());
  std::vector<std::string> requests;
  for (const auto& name : names) requests.push_back(ReadFile(name));
  return requests;
}

namespace {

constexpr const char* kInsideVariable = "TESSALY_TEST_IN_NAMESPACES";

// Runs a program found through PATH to its end. Gives its exit status, 128 plus the signal number
// if a signal ended it (SIGKILL gives 137), or -1 if it could not be started.
int Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv, bool quiet) {
  std::vector<char*> argv = CStrings(args);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp = CStrings(env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A test ended from outside (ctest's time-out kills only the test's own process) takes its
// namespace with it: unshare dies with its parent, and the namespace's first process with unshare,
// and every process of the namespace with that one.
const std::vector<std::string> kUnshare = {"setpriv", "--pdeathsig", "KILL", "unshare", "--kill-child",
                                           "--pid", "--fork", "--mount-proc", "--net"};

void LoopbackUp() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq req{};
  std::strcpy(req.ifr_name, "lo");
  if (ioctl(s, SIOCGIFFLAGS, &req) == 0) {
    req.ifr_flags |= IFF_UP;
    ioctl(s, SIOCSIFFLAGS, &req);
  }
  close(s);
}

}  // namespace

NamespaceRun EnterPrivateNamespaces(std::string& why) {
  if (const char* inside = std::getenv(kInsideVariable); inside && std::string(inside) == "1") {
    // This process is the namespace's first (its init): it reaps every orphan, so that a detached
    // program that ends does not linger as a zombie, while a child of its own runs the test.
    LoopbackUp();
    const pid_t test = fork();
    if (test == 0) return NamespaceRun::Inside;
    int status = 1;
    for (;;) {
      int s = 0;
      const pid_t pid = waitpid(-1, &s, 0);
      // The loop ends with the test, not with the last process: when this init exits, the kernel
      // kills whatever is left in the namespace.
      if (pid == test) {
        status = WIFEXITED(s) ? WEXITSTATUS(s) : 1;
        break;
      }
      if (pid < 0 && errno != EINTR) break;
    }
    std::fflush(nullptr);
    _exit(status);
  }

  // Tried once per process by running "true" in such namespaces; later calls reuse the result.
  static const int probe = [] {
    std::vector<std::string> args = kUnshare;
    args.push_back("true");
    return Spawn(args, {}, true);
  }();
  if (probe != 0) {
    why = "this system does not let the test create PID, mount and network namespaces (unshare needs root)";
    return NamespaceRun::Unavailable;
  }
  // Works only inside a running test, as there is no current test info elsewhere.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args = kUnshare;
  args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  args.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
  // Flushed first, so that output buffered here appears ahead of what the inner run prints.
  std::fflush(nullptr);
  const int code = Spawn(args, {std::string(kInsideVariable) + "=1"}, false);
  EXPECT_EQ(code, 0) << "the test failed inside its namespaces (its output is above)";
  return NamespaceRun::Done;
}

}  // namespace tessaly::test
