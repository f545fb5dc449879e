#include "platform/console_signals.h"

#include <csignal>

#include <pthread.h>

namespace platform {
namespace {

sigset_t ConsoleSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int ConsoleControlOfSignal(int signo) {
  switch (signo) {
    case SIGINT: return kCtrlC;
    case SIGQUIT: return kCtrlBreak;
    case SIGHUP: return kCtrlClose;
    case SIGTERM: return kCtrlShutdown;
    default: return -1;
  }
}

void BlockConsoleSignals() {
  const sigset_t set = ConsoleSignalSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

ConsoleSignalThread::ConsoleSignalThread(Handler handler) : m_handler(std::move(handler)) {
  // The thread must never take a console signal the old way, whatever its creator's mask.
  const sigset_t set = ConsoleSignalSet();
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  m_thread = std::thread([this] { Run(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ConsoleSignalThread::~ConsoleSignalThread() {
  m_stopping.store(true, std::memory_order_release);
  // A signal sent to the thread alone wakes its sigwait; the flag tells it to leave.
  pthread_kill(m_thread.native_handle(), SIGHUP);
  m_thread.join();
}

void ConsoleSignalThread::Run() {
  const sigset_t set = ConsoleSignalSet();
  for (;;) {
    int signo = 0;
    if (sigwait(&set, &signo) != 0) continue;
    if (m_stopping.load(std::memory_order_acquire)) return;
    const int code = ConsoleControlOfSignal(signo);
    if (code >= 0 && m_handler) m_handler(code);
  }
}

}  // namespace platform
