#pragma once
// One running copy of the program per user: an exclusive lock on a file in the user's runtime
// folder, $XDG_RUNTIME_DIR/<name>.lock (the system's temporary folder, with the user id in the
// name, when that variable is unset or not an absolute path). The kernel drops the lock when the
// holder ends, however it ends.

#include <filesystem>
#include <string>

#include "platform/file_lock.h"

namespace desktop {

class InstanceLock {
 public:
  // The lock file for `name` ('/' in the name becomes '_').
  static std::filesystem::path PathFor(const std::string& name);

  // Takes the lock for as long as this object lives. false when another process holds it. A
  // lock file that cannot be made at all counts as free (true): a second copy may then run,
  // which is better than a program that never starts (nor can another user's file keep it
  // from starting).
  bool Acquire(const std::string& name);

 private:
  platform::FileLock m_lock;
};

}  // namespace desktop
