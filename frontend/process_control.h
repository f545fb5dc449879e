#pragma once
// Starting programs detached from the front-end, and ending processes by their program's name.

#include <string>
#include <vector>

namespace tessaly {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;

  // Starts argv[0] (a path, or a bare name looked up in PATH) with argv[1...], never through a
  // shell, in a session of its own with standard input, output and error on /dev/null, and
  // without leaving a zombie behind. Throws std::runtime_error naming the program and the
  // system's reason when it cannot be started (no such file, not executable).
  virtual void StartDetached(const std::vector<std::string>& argv) = 0;

  // Ends every process of the current user whose program file name equals `name` without regard
  // to case, never the front-end itself: SIGTERM first, SIGKILL to those still running 2 s later.
  // Returns whether the last of them ended (false when none matched). Processes it may not
  // signal are skipped silently.
  virtual bool KillProcessByName(const std::string& name) = 0;
};

}  // namespace tessaly
