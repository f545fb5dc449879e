#pragma once
// Processes of the running system: detached starts with fork and exec, ends by name from the
// process table under /proc.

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

class SystemProcessControl : public ProcessControl {
 public:
  // procRoot: the process table of this process's PID namespace (the ids read there are the ids
  // signalled). termWaitMs: how long a process has to end after SIGTERM.
  explicit SystemProcessControl(std::string procRoot = "/proc", int termWaitMs = 2000);

  void StartDetached(const std::vector<std::string>& argv) override;
  bool KillProcessByName(const std::string& name) override;

 private:
  bool Ended(pid_t pid) const;

  std::string m_procRoot;
  int m_termWaitMs;
};

}  // namespace tessaly
