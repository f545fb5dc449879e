#include "service/signal_queue.h"

#include "platform/file_lock.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <cstdio>
#include <memory>

namespace {

namespace bip = boost::interprocess;

constexpr size_t kMaxMessages = 100;

std::unique_ptr<bip::message_queue> g_queue;
// Held by the running instance for its whole life.
platform::FileLock g_queueLock;

std::string QueueLockPath() { return std::string("/dev/shm/") + kSignalQueueName + ".lock"; }

bool OpenExistingQueue(std::string* reason) {
  g_queue.reset();
  try {
    g_queue = std::make_unique<bip::message_queue>(bip::open_only, kSignalQueueName);
    return true;
  } catch (const bip::interprocess_exception& e) {
    if (reason) *reason = e.what();
    return false;
  }
}

}  // namespace

bool CreateSignalQueue(bool removeOld) {
  g_queue.reset();
  if (removeOld) bip::message_queue::remove(kSignalQueueName);
  try {
    g_queue = std::make_unique<bip::message_queue>(bip::open_or_create, kSignalQueueName, kMaxMessages,
                                                   sizeof(uint32_t));
    return true;
  } catch (const bip::interprocess_exception&) {
    return false;
  }
}

void PrepareSignalQueue() {
  if (g_queueLock.IsLocked() || g_queueLock.TryLock(QueueLockPath()) == platform::FileLock::Locked) {
    CreateSignalQueue(true);
  } else {
    CreateSignalQueue(false);
  }
}

uint32_t ReceiveSignal() {
  if (!g_queue && !CreateSignalQueue(false)) return 0;
  try {
    uint32_t code = 0;
    bip::message_queue::size_type received = 0;
    unsigned int priority = 0;
    if (!g_queue->try_receive(&code, sizeof(code), received, priority)) return 0;
    return received == sizeof(code) ? code : 0;
  } catch (const bip::interprocess_exception&) {
    return 0;
  }
}

bool SendSignal(uint32_t code, std::string* reason) {
  // A free lock means no instance runs: a signal left in the queue would reach nobody now and be
  // discarded by the next instance.
  {
    platform::FileLock probe;
    std::string error;
    switch (probe.TryLock(QueueLockPath(), &error)) {
      case platform::FileLock::Locked:
        if (reason) *reason = "No running instance";
        return false;
      case platform::FileLock::Failed:
        if (reason) *reason = error;
        return false;
      case platform::FileLock::Busy:
        break;
    }
  }
  if (!g_queue && !OpenExistingQueue(reason)) return false;
  try {
    if (!g_queue->try_send(&code, sizeof(code), 0)) {
      if (reason) *reason = "The signal queue is full";
      return false;
    }
    return true;
  } catch (const bip::interprocess_exception& e) {
    if (reason) *reason = e.what();
    return false;
  }
}

bool ProcessSignalOption(int argc, char** argv, int* exitCode) {
  bool seen = false;
  bool failed = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!((arg[0] == '-' || arg[0] == '/') && (arg[1] == 'k' || arg[1] == 'K') && arg[2] == '\0')) continue;
    seen = true;
    if (i + 1 >= argc) {
      std::printf("Error: no signal specified after -k option\n");
      failed = true;
    } else if (std::string(argv[i + 1]) != "stop") {
      std::printf("Error: unknown signal \"%s\" specified after -k option\n", argv[i + 1]);
      failed = true;
    } else {
      std::string reason;
      if (!SendSignal(SIGNAL_STOP, &reason)) {
        std::printf("Error: can not send stop signal\nReason: %s\n", reason.c_str());
        failed = true;
      }
    }
  }
  if (!seen) return true;
  std::fflush(stdout);
  *exitCode = failed ? 1 : 0;
  return false;
}
