/*
 * Checks how processes are found, ended, started and watched. The tests that end processes run in
 * private namespaces on copies of sleep and sh under chosen names; StartCopy makes them, WaitUntil
 * lets them reach the wanted state, and Running tells afterwards who survived. Finding by name is
 * also checked against a made-up proc directory, where owner, state and name sources can be set
 * freely. Detached starts are checked through the error text and through facts the started shell
 * writes to a file.
 */
#include "frontend/system_process_control.h"

#include "tests/frontend/front_end_fakes.h"
#include "tests/frontend/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <filesystem>
#include <thread>

extern char** environ;

namespace tessaly {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A copy of `source` named `name` in `dir`, started with `args`; its id.
pid_t StartCopy(const std::string& dir, const char* source, const std::string& name, std::vector<std::string> args,
                std::vector<std::string> prefix = {}) {
  const std::string path = dir + name;
  // copy_file throws when the target exists, so a second process of the same name runs the copy
  // already there.
  if (!test::FileExists(path)) std::filesystem::copy_file(source, path);
  // With a prefix, argv[0] is setpriv, which changes the ids and then execs the copy; the id
  // returned is therefore the copy's own.
  std::vector<std::string> all = prefix;
  all.push_back(path);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << name;
  return pid;
}

bool Running(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may itself hold ')', so the last one counts: in "12 (a (b) c) S" it is
  // at index 11 and the state at 13. A zombie counts as ended, and so does a text without ')'.
  const size_t close = stat.rfind(')');
  return close != std::string::npos && stat[close + 2] != 'Z';
}

void WaitUntil(const std::function<bool()>& done, const char* what) {
  // Waits up to 500 times 10 ms, about five seconds, then asks a last time. A failed ASSERT_TRUE
  // leaves only this helper; the calling test goes on, marked as failed.
  for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(done()) << what;
}

TEST(SystemProcessControl, EndsOnlyTheUsersProcessesOfThatName) {
  RUN_IN_PRIVATE_NAMESPACES();
  TempDir dir;
  const pid_t lower = StartCopy(dir.Path(), "/bin/sleep", "quorvel", {"60"});
  const pid_t upper = StartCopy(dir.Path(), "/bin/sleep", "QUORVEL", {"60"});
  const pid_t similar = StartCopy(dir.Path(), "/bin/sleep", "quorvelx", {"60"});
  const pid_t squid = StartCopy(dir.Path(), "/bin/sleep", "squid", {"60"});
  const pid_t foreign = StartCopy(dir.Path(), "/bin/sleep", "quorvel", {"60"},
                                  {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  // An ended child not yet reaped still shows its name; it must not hold the call up.
  const pid_t zombie = StartCopy(dir.Path(), "/bin/sleep", "quorvel", {"0"});
  // One that ignores SIGTERM ends by SIGKILL.
  const pid_t stubborn =
      StartCopy(dir.Path(), "/bin/sh", "zembra_daemon", {"-c", "trap '' TERM; while :; do sleep 0.1; done"});
  WaitUntil([&] { return !Running(zombie); }, "the short one ended");
  // Until setpriv has changed the ids, the process still belongs to the test's own user and would
  // prove nothing about other users.
  WaitUntil([&] { return ReadFile("/proc/" + std::to_string(foreign) + "/status").find("\nUid:\t65534") != std::string::npos; },
            "the other user's process runs as that user");

  SystemProcessControl control(nullptr, "/proc", 1000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(control.KillProcessByName("quorvel"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // A killed child that nobody has reaped stays in /proc as a zombie, which is why Running must
  // not go by the entry alone.
  EXPECT_FALSE(Running(lower));
  EXPECT_FALSE(Running(upper));
  EXPECT_TRUE(Running(similar));
  EXPECT_TRUE(Running(squid));
  EXPECT_TRUE(Running(foreign));

  // The case differs the other way round here: the request is in capitals and the process in small
  // letters.
  EXPECT_TRUE(control.KillProcessByName("ZEMBRA_DAEMON"));
  EXPECT_FALSE(Running(stubborn));
  EXPECT_FALSE(control.KillProcessByName("zembra_daemon"));  // none left

  // Never the front-end itself, whatever its name.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  // The false result says that nothing was ended, and reaching the end of the test shows that this
  // process was spared.
  EXPECT_FALSE(control.KillProcessByName(self));
}

TEST(SystemProcessControl, EndsTheProxyOfADirectoryWhoeverRunsItWhileTheLoopRuns) {
  RUN_IN_PRIVATE_NAMESPACES();
  TempDir dir;
  // The file is never created; the path matters only as text in the command lines.
  const std::string conf = dir.Path() + "squid/etc/squid.conf";
  // Each takes a moment to end after SIGTERM, as squid does.
  const std::string script = "trap 'sleep 0.3; exit 0' TERM; while :; do sleep 0.1; done";
  const std::vector<std::string> asOther = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // After the script, sh takes "squid" as $0 and the rest as positional parameters. It does not
  // act on them, but they make the command line look like a proxy's.
  const pid_t own = StartCopy(dir.Path(), "/bin/sh", "squid", {"-c", script, "squid", "-N", "-f", conf});
  const pid_t other = StartCopy(dir.Path(), "/bin/sh", "squid", {"-c", script, "squid", "-N", "-f", conf}, asOther);
  // Same program name, another configuration path: it must survive, which shows that the argument
  // decides and not the name.
  const pid_t elsewhere =
      StartCopy(dir.Path(), "/bin/sh", "squid", {"-c", script, "squid", "-N", "-f", dir.Path() + "other.conf"});
  WaitUntil(
      [&] { return ReadFile("/proc/" + std::to_string(other) + "/status").find("\nUid:\t65534") != std::string::npos; },
      "the other user's proxy runs as that user");

  test::FakeLoop loop;
  SystemProcessControl control(&loop, "/proc", 5000);
  EXPECT_TRUE(control.KillProcessesWithArgument(conf));
  EXPECT_FALSE(Running(own));
  // Unlike ending by name, ending by argument reaches processes of other users too.
  EXPECT_FALSE(Running(other));
  EXPECT_TRUE(Running(elsewhere));
  // The wait ran the window's events, several rounds of them.
  EXPECT_GT(loop.pumped, 5);
  EXPECT_FALSE(control.KillProcessesWithArgument(conf));
  // The script traps SIGTERM, so SIGKILL ends this one at once.
  kill(elsewhere, SIGKILL);
}

TEST(SystemProcessControl, TheStartedProgramIsWatchedByItsId) {
  RUN_IN_PRIVATE_NAMESPACES();
  TempDir dir;
  const std::string program = dir.Path() + "quorvel";
  std::filesystem::copy_file("/bin/sleep", program);
  SystemProcessControl control;
  const int pid = control.StartDetached({program, "60"});
  EXPECT_TRUE(control.IsRunning(pid, program));
  // The running file is the copy, so the original's path must not match although the contents are
  // the same. This guards against an id that the system has given to another program.
  EXPECT_FALSE(control.IsRunning(pid, "/bin/sleep")) << "another program under that id is not ours";
  kill(pid, SIGKILL);
  // The program is detached and not this process's child, so its end can only be polled for.
  WaitUntil([&] { return !control.IsRunning(pid, program); }, "its end is seen");
}

TEST(SystemProcessControl, FindsNamesWhereverTheTableGivesThem) {
  TempDir proc;
  const std::string uid = std::to_string(getuid());
  const std::string other = std::to_string(getuid() + 1);
  // Cases 10 to 12 take the name from the exe link, the command line and comm in turn. The others
  // must be left out: 13 is a zombie, 14 has another owner, 15 has a readable link that outweighs
  // its matching comm, 16 is the id passed as our own, and "self" is not a number.
  const struct {
    const char* pid;
    const char* exe;  // nullptr: a link that cannot be read
    // Arguments are separated by zero bytes, so case 11 gives its length: 14 for the path, 1 for
    // the zero and 4 for "-app" make 19. Without it the string would end at the path.
    std::string cmdline;
    const char* comm;
    std::string owner;
    char state;
    bool found;
  } cases[] = {
      {"10", "/opt/q/QUORVEL (deleted)", "", "x", uid, 'S', true},  // replaced while it runs
      {"11", nullptr, std::string("/opt/q/quorvel\0-app", 19), "x", uid, 'S', true},
      {"12", nullptr, "", "quorvel", uid, 'R', true},
      {"13", "/opt/q/quorvel", "", "quorvel", uid, 'Z', false},
      {"14", "/opt/q/quorvel", "", "quorvel", other, 'S', false},
      {"15", "/opt/q/quorvelx", "", "quorvel", uid, 'S', false},
      {"16", "/opt/q/quorvel", "", "quorvel", uid, 'S', false},  // ourselves
      {"self", "/opt/q/quorvel", "", "quorvel", uid, 'S', false},
  };
  for (const auto& c : cases) {
    const std::string dir = proc.Path() + c.pid;
    mkdir(dir.c_str(), 0755);
    // symlink does not check its target, so the table can name programs that are not installed.
    if (c.exe) symlink(c.exe, (dir + "/exe").c_str());
    WriteFile(dir + "/cmdline", c.cmdline);
    WriteFile(dir + "/comm", std::string(c.comm) + "\n");
    // Only the first of the four ids, the real one, carries the owner.
    WriteFile(dir + "/status", "Name:\tx\nUmask:\t0022\nUid:\t" + c.owner + "\t0\t0\t0\n");
    // Blanks and parentheses in the name make a parser that splits at the first ')' read the wrong
    // state.
    WriteFile(dir + "/stat", std::string(c.pid) + " (a (b) c) " + c.state + " 1 1 1\n");
  }
  std::vector<pid_t> expected;
  for (const auto& c : cases) {
    // stoi would throw on "self", so only the ids expected to be found are converted.
    if (c.found) expected.push_back(std::stoi(c.pid));
  }
  std::vector<pid_t> found = FindProcessesByName(proc.Path(), "quorvel", getuid(), 16);
  // A directory is listed in no particular order, so the ids are sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
}

TEST(SystemProcessControl, StartsDetachedOrSaysWhyNot) {
  TempDir dir;
  SystemProcessControl control;
  const struct {
    std::string program;
    const char* reason;
  } failures[] = {
      {dir.Path() + "quorvel", "No such file or directory"},
      {"no-such-program-anywhere", "No such file or directory"},
      {dir.Path() + "plain", "Permission denied"},
  };
  // The file is created without an execute bit, so exec refuses it with "Permission denied", even
  // for root.
  WriteFile(dir.Path() + "plain", "not a program");
  for (const auto& f : failures) {
    try {
      control.StartDetached({f.program});
      ADD_FAILURE() << f.program << " started";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot start " + f.program + ": " + f.reason);
    }
  }

  // The started program: its own session, not our child, its output on /dev/null, argv as given.
  const std::string out = dir.Path() + "out";
  // Field 6 of stat is the session id. /proc/$$ stays the shell itself, whereas /proc/self inside
  // $(...) would be readlink with a pipe as its output. The rename at the end lets the wait below
  // see only a complete file.
  control.StartDetached({"/bin/sh", "-c",
                         "echo $PPID $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/1) \"$1\" > \"$2.part\" && "
                         "mv \"$2.part\" \"$2\"",
                         "sh", "one argument", out});
  WaitUntil([&] { return test::FileExists(out); }, "the program ran");
  std::istringstream facts(ReadFile(out));
  pid_t parent, session;
  std::string stdoutTarget, arg;
  facts >> parent >> session >> stdoutTarget;
  // The argument holds a blank, so it is written last and read as the rest of the line.
  std::getline(facts >> std::ws, arg);
  EXPECT_NE(parent, getpid());
  EXPECT_NE(session, getsid(0));
  EXPECT_EQ(stdoutTarget, "/dev/null");
  EXPECT_EQ(arg, "one argument");
  int status;
  EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);  // no child of ours is left, not even a zombie
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tessaly
