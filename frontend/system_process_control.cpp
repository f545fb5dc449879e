#include "frontend/system_process_control.h"

#include "frontend/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <stdexcept>
#include <thread>

namespace tessaly {

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The real user id of a process, from the first field of its "Uid:" line.
bool RealUid(const std::string& dir, uid_t& uid) {
  std::string status;
  if (!ReadFileContents(dir + "/status", status)) return false;
  const size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  uid = static_cast<uid_t>(std::strtoul(status.c_str() + at + 5, nullptr, 10));
  return true;
}

// The state letter of /proc/PID/stat, behind the command name in parentheses (which may itself
// hold blanks and parentheses).
char State(const std::string& dir) {
  std::string stat;
  if (!ReadFileContents(dir + "/stat", stat)) return 0;
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The program file a process runs, from its "exe" link (" (deleted)" dropped: a program replaced
// while it runs); empty when the link cannot be read.
std::string ExePath(const std::string& dir) {
  char target[4096];
  const ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  std::string path(target, static_cast<size_t>(n));
  const std::string deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
    path.resize(path.size() - deleted.size());
  }
  return path;
}

bool EndedState(char state) { return state == 0 || state == 'Z' || state == 'X'; }

std::string ProgramName(const std::string& dir) {
  if (const std::string exe = ExePath(dir); !exe.empty()) return FileNamePart(exe);
  std::string cmdline;
  if (ReadFileContents(dir + "/cmdline", cmdline) && !cmdline.empty() && cmdline[0] != '\0') {
    return FileNamePart(cmdline.substr(0, cmdline.find('\0')));
  }
  std::string comm;
  if (!ReadFileContents(dir + "/comm", comm)) return {};
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

// The program found the way a shell finds it: a name with a '/' as it stands, else the first
// executable file of that name along PATH.
std::string Locate(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(pos, end - pos);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    pos = end + 1;
  }
  return {};
}

// Every process of the table (other than the first and `self`) that has not ended and for which
// `match` (its folder in the table) holds.
template <typename Match>
std::vector<pid_t> FindProcesses(const std::string& procRoot, pid_t self, Match match) {
  std::vector<pid_t> found;
  DIR* d = opendir(procRoot.c_str());
  if (!d) return found;
  while (dirent* entry = readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 1 || pid == self) continue;
    const std::string dir = procRoot + "/" + entry->d_name;
    if (!EndedState(State(dir)) && match(dir)) found.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return found;
}

// The records the children write into the start report: the started program's id (from the
// middle process), or the reason exec failed (from the program's own process).
struct StartRecord {
  enum Kind : int { Started = 1, ExecFailed = 2 } kind;
  int value;
};

}  // namespace

std::vector<pid_t> FindProcessesByName(const std::string& procRoot, const std::string& name, uid_t uid, pid_t self) {
  return FindProcesses(procRoot, self, [&](const std::string& dir) {
    uid_t owner = 0;
    return RealUid(dir, owner) && owner == uid && SameNameIgnoringCase(ProgramName(dir), name);
  });
}

std::vector<pid_t> FindProcessesWithArgument(const std::string& procRoot, const std::string& argument, pid_t self) {
  return FindProcesses(procRoot, self, [&](const std::string& dir) {
    std::string cmdline;
    if (!ReadFileContents(dir + "/cmdline", cmdline)) return false;
    for (size_t pos = 0; pos < cmdline.size();) {
      const size_t end = std::min(cmdline.find('\0', pos), cmdline.size());
      if (std::string_view(cmdline).substr(pos, end - pos) == argument) return true;
      pos = end + 1;
    }
    return false;
  });
}

SystemProcessControl::SystemProcessControl(MessageLoop* loop, std::string procRoot, int termWaitMs)
    : m_loop(loop), m_procRoot(std::move(procRoot)), m_termWaitMs(termWaitMs) {}

int SystemProcessControl::StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  const std::string program = Locate(argv[0]);
  if (program.empty()) throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(ENOENT));
  // Everything the children use is prepared here: after fork only plain system calls run.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(errno));
  const pid_t child = fork();
  if (child < 0) {
    const int err = errno;
    close(report[0]);
    close(report[1]);
    throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(err));
  }
  if (child == 0) {
    // The middle process ends at once, so the program is nobody's child here and no zombie of it
    // stays with us; its own session keeps it from our terminal and our process group.
    setsid();
    const pid_t grandchild = fork();
    if (grandchild != 0) {
      // Records are shorter than the pipe's atomic size, so the two writers never mix theirs.
      const StartRecord started{StartRecord::Started, grandchild};
      if (grandchild > 0) (void)!write(report[1], &started, sizeof started);
      _exit(grandchild < 0 ? 1 : 0);
    }
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // No descriptor of ours (listening sockets, the window's connection) goes with it; the report
    // pipe closes itself at exec.
    if (report[1] > 3) close_range(3, static_cast<unsigned>(report[1]) - 1, 0);
    close_range(static_cast<unsigned>(report[1]) + 1, ~0U, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    execv(program.c_str(), args.data());
    const StartRecord failed{StartRecord::ExecFailed, errno};
    (void)!write(report[1], &failed, sizeof failed);
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The pipe ends when the program's exec succeeded (or it failed and said so).
  pid_t started = -1;
  int execError = 0;
  for (;;) {
    StartRecord record;
    const ssize_t n = read(report[0], &record, sizeof record);
    if (n < 0 && errno == EINTR) continue;
    if (n != sizeof record) break;
    if (record.kind == StartRecord::Started) started = record.value;
    if (record.kind == StartRecord::ExecFailed) execError = record.value;
  }
  close(report[0]);
  if (execError != 0) throw std::runtime_error("Cannot start " + argv[0] + ": " + std::strerror(execError));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || started <= 0) {
    throw std::runtime_error("Cannot start " + argv[0]);
  }
  return started;
}

bool SystemProcessControl::IsRunning(int pid, const std::string& program) {
  if (pid <= 0 || Ended(pid)) return false;
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(program, error);
  return ExePath(m_procRoot + "/" + std::to_string(pid)) == (error ? program : canonical.string());
}

bool SystemProcessControl::Ended(pid_t pid) const { return EndedState(State(m_procRoot + "/" + std::to_string(pid))); }

void SystemProcessControl::Pause() {
  if (m_loop) m_loop->ProcessMessages();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<pid_t> SystemProcessControl::End(const std::vector<pid_t>& pids) {
  std::vector<pid_t> signalled;
  for (pid_t pid : pids) {
    if (kill(pid, SIGTERM) == 0) signalled.push_back(pid);
  }
  // SIGTERM lets Quorvel stop its caching proxy and close its sockets; whoever has not ended in
  // time is killed.
  auto allEnded = [&](int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      bool all = true;
      for (pid_t pid : signalled) all = all && Ended(pid);
      if (all || std::chrono::steady_clock::now() >= deadline) return all;
      Pause();
    }
  };
  if (!allEnded(m_termWaitMs)) {
    for (pid_t pid : signalled) {
      if (!Ended(pid)) kill(pid, SIGKILL);
    }
    allEnded(1000);
  }
  return signalled;
}

bool SystemProcessControl::KillProcessByName(const std::string& name) {
  const std::vector<pid_t> pids = FindProcessesByName(m_procRoot, name, getuid(), getpid());
  if (pids.empty()) return false;
  const std::vector<pid_t> signalled = End(pids);
  return !signalled.empty() && signalled.back() == pids.back() && Ended(pids.back());
}

bool SystemProcessControl::KillProcessesWithArgument(const std::string& argument) {
  const std::vector<pid_t> pids = FindProcessesWithArgument(m_procRoot, argument, getpid());
  End(pids);
  return !pids.empty();
}

}  // namespace tessaly
