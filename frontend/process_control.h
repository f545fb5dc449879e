#pragma once
// Starting programs detached from the front-end, watching one it started, and ending processes by
// their program's name or by an argument of their command line.

#include <string>
#include <vector>

namespace tessaly {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;

  // Starts argv[0] (a path, or a bare name looked up in PATH) with argv[1...], never through a
  // shell, in a session of its own with standard input, output and error on /dev/null, and
  // without leaving a zombie behind. Returns the started program's process id. Throws
  // std::runtime_error naming the program and the system's reason when it cannot be started (no
  // such file, not executable).
  virtual int StartDetached(const std::vector<std::string>& argv) = 0;

  // Whether the process `pid` still runs the program file `program` (a process that has ended,
  // or whose id now belongs to another program, does not).
  virtual bool IsRunning(int pid, const std::string& program) = 0;

  // Ends every process of the current user whose program file name equals `name` without regard
  // to case, never the front-end itself: SIGTERM first, SIGKILL to those still running when the
  // time for a clean stop has passed. Returns whether the last of them ended (false when none
  // matched). Processes it may not signal are skipped silently.
  virtual bool KillProcessByName(const std::string& name) = 0;

  // Ends, the same way, every process of any user that has `argument` as one of its command-line
  // arguments and that the front-end may signal. Returns whether any matched.
  virtual bool KillProcessesWithArgument(const std::string& argument) = 0;
};

}  // namespace tessaly
