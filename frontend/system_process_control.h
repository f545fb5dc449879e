#pragma once
// Processes of the running system: detached starts with fork and exec, ends by name or by
// argument from the process table under /proc.

#include "frontend/message_loop.h"
#include "frontend/process_control.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace tessaly {

// The processes of the process table at `procRoot` whose program file name equals `name`
// without regard to case, run by the real user `uid`, other than `self`, and not already ended
// (zombies). The name is the file name of the "exe" link (" (deleted)" dropped); where that link
// cannot be read, of argv[0]; where that is empty, the command name.
std::vector<pid_t> FindProcessesByName(const std::string& procRoot, const std::string& name, uid_t uid, pid_t self);

// The processes of the process table at `procRoot`, of any user, other than `self` and not
// already ended, that have `argument` as one of their command-line arguments (argv[0] included).
std::vector<pid_t> FindProcessesWithArgument(const std::string& procRoot, const std::string& argument, pid_t self);

class SystemProcessControl : public ProcessControl {
 public:
  // How long a process has to end after SIGTERM before it is killed. Quorvel's clean stop ends
  // squid and waits for it: 2.5-3 s on this kind of machine, up to 6 s with eight busy loops
  // beside other builds (a load of 30 on 8 cores).
  static constexpr int kCleanStopMs = 12000;

  // loop: handles the window's events while a stop waits, so that the window repaints and
  // answers (nullptr: the waits just sleep). procRoot: the process table of this process's PID
  // namespace (the ids read there are the ids signalled).
  explicit SystemProcessControl(MessageLoop* loop = nullptr, std::string procRoot = "/proc",
                                int termWaitMs = kCleanStopMs);

  int StartDetached(const std::vector<std::string>& argv) override;
  bool IsRunning(int pid, const std::string& program) override;
  bool KillProcessByName(const std::string& name) override;
  bool KillProcessesWithArgument(const std::string& argument) override;

 private:
  bool Ended(pid_t pid) const;
  // SIGTERM to each, then SIGKILL to those left after the clean-stop time; waits with the loop
  // running. The ids of those signalled.
  std::vector<pid_t> End(const std::vector<pid_t>& pids);
  // One short wait: the loop's pending events, then a moment's sleep.
  void Pause();

  MessageLoop* m_loop;
  std::string m_procRoot;
  int m_termWaitMs;
};

}  // namespace tessaly
