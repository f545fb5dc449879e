#include "service/signal_queue.h"

#include "platform/file_lock.h"
#include "quorvel/options.h"

#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace {

namespace bip = boost::interprocess;

constexpr size_t kMaxMessages = 100;

// The queue of the running instance, and its name (empty until PrepareSignalQueue).
std::unique_ptr<bip::message_queue> g_queue;
std::string g_queueName;
// Held by the running instance for its whole life.
platform::FileLock g_queueLock;

std::string QueueLockPath(const std::string& name) { return "/dev/shm/" + name + ".lock"; }

// Drops the process's queue object, then opens the queue: the holder of the lock removes it
// first when `removeOld` and creates it when it does not exist; any other process only opens the
// holder's, so that none makes a queue that nobody takes away. false when it cannot be opened (no
// queue object then).
bool CreateSignalQueue(bool removeOld) {
  g_queue.reset();
  const bool holder = g_queueLock.IsLocked();
  if (holder && removeOld) bip::message_queue::remove(g_queueName.c_str());
  try {
    if (holder) {
      g_queue = std::make_unique<bip::message_queue>(bip::open_or_create, g_queueName.c_str(), kMaxMessages,
                                                     sizeof(uint32_t));
    } else {
      g_queue = std::make_unique<bip::message_queue>(bip::open_only, g_queueName.c_str());
    }
    return true;
  } catch (const bip::interprocess_exception&) {
    return false;
  }
}

}  // namespace

std::string SignalQueueName(const std::string& configFile) {
  // Spellings of one file ("dir/./quorvel.ini", a link to the folder) name one queue.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::weakly_canonical(configFile, ec);
  if (ec) path = std::filesystem::absolute(configFile, ec).lexically_normal();
  // 64-bit FNV-1a: short enough for a shared-memory name, wide enough that two files never meet.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : path.string()) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char suffix[24];
  std::snprintf(suffix, sizeof(suffix), "_%016llX", static_cast<unsigned long long>(hash));
  return kSignalQueueName + std::string(suffix);
}

void PrepareSignalQueue(const std::string& configFile) {
  const std::string name = SignalQueueName(configFile);
  if (name != g_queueName) {
    g_queue.reset();
    g_queueLock.Unlock();
    g_queueName = name;
  }
  if (g_queueLock.IsLocked() || g_queueLock.TryLock(QueueLockPath(g_queueName)) == platform::FileLock::Locked) {
    CreateSignalQueue(true);
  } else {
    CreateSignalQueue(false);
  }
}

uint32_t ReceiveSignal() {
  if (g_queueName.empty()) return 0;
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

void ReleaseSignalQueue() {
  g_queue.reset();
  if (g_queueLock.IsLocked()) {
    bip::message_queue::remove(g_queueName.c_str());
    g_queueLock.UnlockAndRemove();
  }
  g_queueName.clear();
}

bool SendSignal(const std::string& configFile, uint32_t code, std::string* reason) {
  const std::string name = SignalQueueName(configFile);
  // A free lock means no instance runs: a signal left in the queue would reach nobody now and be
  // discarded by the next instance. What a killed instance left (or this look made) goes.
  {
    platform::FileLock probe;
    std::string error;
    switch (probe.TryLock(QueueLockPath(name), &error)) {
      case platform::FileLock::Locked:
        bip::message_queue::remove(name.c_str());
        probe.UnlockAndRemove();
        if (reason) *reason = "No running instance";
        return false;
      case platform::FileLock::Failed:
        if (reason) *reason = error;
        return false;
      case platform::FileLock::Busy:
        break;
    }
  }
  try {
    bip::message_queue queue(bip::open_only, name.c_str());
    if (!queue.try_send(&code, sizeof(code), 0)) {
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
      if (!SendSignal(MainConfigFileName(argc, argv), SIGNAL_STOP, &reason)) {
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
