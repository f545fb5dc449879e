#pragma once
// An exclusive advisory lock on a file, held from TryLock until the object goes (or the process
// ends, which releases it even after a crash). Used where one process among several must be the
// one: the single instance of a service, the owner of the signal queue.

#include <string>

namespace platform {

class FileLock {
 public:
  enum Result { Locked, Busy, Failed };

  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens (creating it, mode 0644, never through a symbolic link) and locks `path` without
  // waiting. Busy: another open of the file holds the lock. Failed: the file cannot be opened or
  // locked; *error says why. A file that its holder removed while this call opened it is no
  // lock: the call takes the one now at `path`.
  Result TryLock(const std::string& path, std::string* error = nullptr);
  void Unlock();
  // Removes the file while still holding it, then lets go: whoever comes next makes a new one,
  // and nothing is left behind.
  void UnlockAndRemove();
  bool IsLocked() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  std::string m_path;
};

}  // namespace platform
