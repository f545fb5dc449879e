#include "platform/file_lock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

FileLock::~FileLock() { Unlock(); }

FileLock::Result FileLock::TryLock(const std::string& path, std::string* error) {
  Unlock();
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
  m_fd = fd;
  return Locked;
}

void FileLock::Unlock() {
  if (m_fd < 0) return;
  close(m_fd);
  m_fd = -1;
}

}  // namespace platform
