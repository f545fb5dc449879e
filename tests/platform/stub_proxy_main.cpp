// A stand-in for the caching proxy program, for the tests of the process functions and of
// LocalProxy. The first word is the mode:
//
//   serve PIDFILE [PORT]    writes its pid to PIDFILE, listens on 127.0.0.1:PORT when given, and
//                           on SIGTERM removes PIDFILE and exits
//   stubborn PIDFILE [PORT] the same, but ignores SIGTERM
//   late PIDFILE [PORT]     the same as serve, but writes the pid file only after half a second
//   daemon PIDFILE [PORT]   forks, the first process exits at once, the second starts a session
//                           of its own and serves as above (the pid file names the second)
//   exit PIDFILE            writes its pid and exits at once, leaving the file behind
//   init DIR                creates DIR and exits
//   kill PIDFILE            sends SIGTERM to the pid in PIDFILE and exits
//   args FILE WORD...       writes every word, one a line, to FILE and exits
//   state FILE              writes what it inherited (its open descriptors, blocked and ignored
//                           signals, whether it leads its process group) to FILE and exits
//
// Anything else exits with 2.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

volatile sig_atomic_t g_stop = 0;

void OnTerm(int) { g_stop = 1; }

void WritePid(const char* path) {
  std::ofstream(path) << getpid() << "\n";
}

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 8) != 0) std::exit(3);
  return fd;
}

int Serve(const char* pidFile, const char* port, bool ignoreTerm, bool late = false) {
  struct sigaction sa {};
  sa.sa_handler = ignoreTerm ? SIG_IGN : OnTerm;
  sigaction(SIGTERM, &sa, nullptr);
  // SIGTERM stays blocked except inside sigsuspend, so none is lost between test and wait.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &old);
  if (port) Listen(std::atoi(port));
  if (late) usleep(500000);
  // The pid file last, so that a test seeing it may rely on the listener.
  WritePid(pidFile);
  while (!g_stop) sigsuspend(&old);
  unlink(pidFile);
  return 0;
}

void WriteState(const char* path) {
  // Gathered before the file is opened, whose descriptor would count.
  std::ostringstream out;
  out << "fds";
  if (DIR* d = opendir("/proc/self/fd")) {
    const int own = dirfd(d);
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
      out << " " << e->d_name;
    }
    closedir(d);
  }
  out << "\n";
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0) out << line << "\n";
  out << "leader " << (getpgrp() == getpid() ? 1 : 0) << "\n";
  std::ofstream(path) << out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const char* port = argc > 3 ? argv[3] : nullptr;
  if (mode == "serve") return Serve(argv[2], port, false);
  if (mode == "stubborn") return Serve(argv[2], port, true);
  if (mode == "late") return Serve(argv[2], port, false, true);
  if (mode == "daemon") {
    if (fork() != 0) return 0;
    setsid();
    return Serve(argv[2], port, false);
  }
  if (mode == "exit") {
    WritePid(argv[2]);
    return 0;
  }
  if (mode == "init") return mkdir(argv[2], 0755) == 0 ? 0 : 1;
  if (mode == "kill") {
    std::ifstream in(argv[2]);
    int pid = 0;
    in >> pid;
    return pid > 1 && kill(pid, SIGTERM) == 0 ? 0 : 1;
  }
  if (mode == "args") {
    std::ofstream out(argv[2]);
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return 0;
  }
  if (mode == "state") {
    WriteState(argv[2]);
    return 0;
  }
  return 2;
}
