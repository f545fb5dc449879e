#pragma once
// Terminal and service-manager signals as console control events.
//
// The signals that ask a console program to end (SIGINT, SIGQUIT, SIGHUP, SIGTERM) are blocked in
// every thread and taken by one thread with sigwait, which hands each to a handler as the console
// control code it stands for. The handler thus runs on an ordinary thread and may lock, log and
// wake waiters, which a signal handler may not.

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

// Console control codes. There is no log-off signal, so kCtrlLogoff never comes from here.
enum ConsoleControl { kCtrlC = 0, kCtrlBreak = 1, kCtrlClose = 2, kCtrlLogoff = 5, kCtrlShutdown = 6 };

// The code of a console signal: SIGINT -> kCtrlC, SIGQUIT -> kCtrlBreak, SIGHUP -> kCtrlClose,
// SIGTERM -> kCtrlShutdown; -1 for any other signal.
int ConsoleControlOfSignal(int signo);

// Blocks the four console signals in the calling thread, so in every thread it starts later, and
// ignores SIGPIPE (a peer that went away is an error code on the write, not the end of the
// process). Call in main before any thread exists. A program this process spawns must reset both
// (blocked signals and ignored ones survive exec).
void BlockConsoleSignals();

class ConsoleSignalThread {
 public:
  using Handler = std::function<void(int code)>;

  // Starts the thread; `handler` runs on it once per signal received.
  explicit ConsoleSignalThread(Handler handler);
  // Stops and joins the thread; a signal arriving from then on stays pending.
  ~ConsoleSignalThread();
  ConsoleSignalThread(const ConsoleSignalThread&) = delete;
  ConsoleSignalThread& operator=(const ConsoleSignalThread&) = delete;

 private:
  void Run();

  Handler m_handler;
  std::atomic<bool> m_stopping{false};
  std::thread m_thread;
};

}  // namespace platform
