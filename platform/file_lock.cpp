#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock() { Unlock(); }

FileLock::Result FileLock::TryLock(const std::string& path, std::string* error) {
  Unlock();
  // Each round finds the file that the holder before removed on its way out, at most once or
  // twice in practice; the bound only keeps a file that is removed over and over from holding
  // the caller.
  for (int round = 0; round < 100; ++round) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (error) *error = std::string(std::strerror(errno)) + ": " + path;
      return Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      close(fd);
      if (code == EWOULDBLOCK) return Busy;
      if (error) *error = std::string(std::strerror(code)) + ": " + path;
      return Failed;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      m_fd = fd;
      m_path = path;
      return Locked;
    }
    close(fd);
  }
  if (error) *error = "The lock file keeps being removed: " + path;
  return Failed;
}

void FileLock::Unlock() {
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
  m_path.clear();
}

void FileLock::UnlockAndRemove() {
  if (m_fd < 0) return;
  unlink(m_path.c_str());
  Unlock();
}

}  // namespace platform
