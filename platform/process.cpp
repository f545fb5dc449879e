#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

constexpr int kPollMs = 20;

// Children started by StartProcess that nobody has reaped yet.
std::mutex g_mutex;
std::set<pid_t> g_children;

bool Refused(pid_t pid) { return pid < 2 || pid == getpid(); }

enum class ChildState { Running, Ended, NotOurs };

// Reaps `pid` when it is one of our children and has ended.
ChildState ProbeChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_children.count(pid) == 0) return ChildState::NotOurs;
  int status = 0;
  const pid_t r = waitpid(pid, &status, WNOHANG);
  if (r == 0) return ChildState::Running;
  if (r < 0 && errno == EINTR) return ChildState::Running;
  // Ended, or reaped by someone else (ECHILD): either way it is gone for us.
  g_children.erase(pid);
  return ChildState::Ended;
}

// Reaps every child of ours that has ended, such as a proxy that daemonized and whose first
// process nobody waits for.
void ReapEndedChildren() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto it = g_children.begin(); it != g_children.end();) {
    int status = 0;
    const pid_t r = waitpid(*it, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
      ++it;
    else
      it = g_children.erase(it);
  }
}

// The state letter of /proc/<pid>/stat, or 0 when it cannot be read.
char ProcState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (comm) S ...": the command name may hold blanks and parentheses, the last ')' ends it.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return 0;
  return text[close + 2];
}

bool ForeignRunning(pid_t pid) {
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  // A zombie still answers kill(0), but it has ended; only its parent can reap it.
  return ProcState(pid) != 'Z';
}

bool BlockingWaitForChild(pid_t pid) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_children.count(pid) == 0) return false;
  }
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_children.erase(pid);
  return true;
}

}  // namespace

bool ProcessesSupported() { return true; }

std::vector<std::string> SplitCommandWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool inQuote = false;
  for (const char c : text) {
    if (c == '"') {
      inQuote = !inQuote;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !inQuote) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

void InitCleanSpawnAttributes(posix_spawnattr_t& attr, bool ownGroup) {
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
}

bool StartProcess(const std::string& program, const std::vector<std::string>& parameters, pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& p : parameters) argv.push_back(const_cast<char*>(p.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  InitCleanSpawnAttributes(attr, true);

  pid_t child = -1;
  int rc;
  {
    // Under the lock, so that no reaping pass runs between the start and the registration.
    std::lock_guard<std::mutex> lock(g_mutex);
    rc = posix_spawn(&child, program.c_str(), &actions, &attr, argv.data(), environ);
    if (rc == 0) g_children.insert(child);
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return false;
  }
  pid = child;
  return true;
}

bool WaitForProcess(pid_t pid, int timeoutMs) {
  if (Refused(pid)) return false;
  if (timeoutMs < 0 && BlockingWaitForChild(pid)) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (!IsProcessRunning(pid)) return true;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

bool IsProcessRunning(pid_t pid) {
  if (Refused(pid)) return false;
  ReapEndedChildren();
  switch (ProbeChild(pid)) {
    case ChildState::Running:
      return true;
    case ChildState::Ended:
      return false;
    case ChildState::NotOurs:
      break;
  }
  return ForeignRunning(pid);
}

bool TerminateProcessById(pid_t pid, const TerminateLimits& limits) {
  if (Refused(pid)) return false;
  if (!IsProcessRunning(pid)) return true;
  if (kill(pid, SIGTERM) != 0) return errno == ESRCH;
  if (WaitForProcess(pid, limits.termWaitMs)) return true;
  const pid_t group = getpgid(pid);
  if (group == pid && group != getpgrp())
    kill(-group, SIGKILL);
  else
    kill(pid, SIGKILL);
  return WaitForProcess(pid, limits.killWaitMs);
}

bool ProcessRunsProgram(pid_t pid, const std::string& path) {
  if (Refused(pid) || path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::weakly_canonical(path, ec);
  if (ec) return false;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::string exe = std::filesystem::read_symlink(proc + "/exe", ec).string();
  if (!ec) {
    // A program replaced while it runs (a package upgrade) shows as "<path> (deleted)".
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
      exe.resize(exe.size() - deleted.size());
    return exe == program.string();
  }
  if (ec != std::errc::permission_denied) return false;
  std::ifstream in(proc + "/comm");
  std::string comm;
  if (!std::getline(in, comm)) return false;
  // The kernel keeps 15 bytes of the name.
  return comm == program.filename().string().substr(0, 15);
}

}  // namespace platform
