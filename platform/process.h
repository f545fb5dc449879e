#pragma once
// Starting, watching and ending other programs.
//
// A program is started with an argument vector, never through a shell: a parameter text is split
// into words first (SplitCommandWords) and only then may the caller put paths into the words, so
// a path with blanks stays one argument. The started program gets standard input, output and
// error of the caller and no other descriptor (our listening sockets would otherwise keep its
// ports busy after we end), an empty signal mask and default signal dispositions (the caller's
// blocked and ignored signals would otherwise pass through exec, and a proxy would ignore
// SIGTERM), and a process group of its own (so a terminal's Ctrl-C reaches only us, and we stop
// it in order).
//
// Every function refuses process ids below 2 and our own id: kill(0) and kill(-1) would reach our
// whole group or every process, and pid 1 is never ours to end. Children started here are reaped
// as soon as any function here sees them ended, so none lingers as a zombie that would still look
// alive. All functions are thread-safe.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

// Whether this platform can run processes at all.
bool ProcessesSupported();

// Blanks and TABs separate words; a double-quoted stretch keeps its blanks and loses its quotes
// ("a b" -> one word a b; x"y z" -> xy z; "" -> one empty word). A quote left open runs to the end.
std::vector<std::string> SplitCommandWords(const std::string& text);

// Spawn attributes for that clean start: an empty signal mask, default dispositions for every
// signal and, with ownGroup, a process group of the child's own. The caller destroys them.
// (Descriptors are the file actions' part: posix_spawn_file_actions_addclosefrom_np(3) after
// any of the caller's own redirections.)
void InitCleanSpawnAttributes(posix_spawnattr_t& attr, bool ownGroup);

// Starts `program` (a path; no PATH search) with `parameters` as argv[1...] and sets `pid`.
// false, with errno set, when it could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& parameters, pid_t& pid);

// Waits until the process has ended: true when it has within `timeoutMs` (a negative time-out
// waits without limit), false when it still runs or the id is refused. A process that is not
// ours is watched with kill(pid, 0); a zombie counts as ended.
bool WaitForProcess(pid_t pid, int timeoutMs);

// Whether the process exists and has not ended.
bool IsProcessRunning(pid_t pid);

struct TerminateLimits {
  int termWaitMs = 10000;
  int killWaitMs = 2000;
};

// SIGTERM, then, when the process has not ended within termWaitMs, SIGKILL to it (and to its
// process group when it leads one that is not ours, so that the workers of a proxy do not live on
// holding its port); then waits up to killWaitMs. true when the process has ended.
bool TerminateProcessById(pid_t pid, const TerminateLimits& limits = TerminateLimits());

// Whether the running process `pid` runs the program at `path`: /proc/<pid>/exe against `path`
// with symbolic links resolved; when that link cannot be read (a process of another user), its
// command name against the file name of `path`.
bool ProcessRunsProgram(pid_t pid, const std::string& path);

}  // namespace platform
