#include "gui/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace gui {

void ReplaceFileContents(const std::string& path, std::string_view bytes, unsigned mode) {
  std::vector<char> tmp(path.begin(), path.end());
  const char suffix[] = ".XXXXXX";
  tmp.insert(tmp.end(), suffix, suffix + sizeof suffix);
  // The code travels with the error, for callers that explain it in their own words.
  auto fail = [&](int err) { throw std::system_error(err, std::generic_category(), "Unable to write to " + path); };
  const int fd = mkstemp(tmp.data());
  if (fd < 0) fail(errno);
  // The temporary name must not outlive a failure.
  auto abandon = [&](int err) {
    close(fd);
    unlink(tmp.data());
    fail(err);
  };
  if (fchmod(fd, mode) != 0) abandon(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    done += static_cast<size_t>(n);
  }
  // A crash after the rename must not leave an empty file under the name.
  if (fsync(fd) != 0) abandon(errno);
  if (close(fd) != 0) {
    const int err = errno;
    unlink(tmp.data());
    fail(err);
  }
  if (rename(tmp.data(), path.c_str()) != 0) {
    const int err = errno;
    unlink(tmp.data());
    fail(err);
  }
}

bool ReadFileContents(const std::string& path, std::string& bytes, int* error) {
  auto fail = [error](int err) {
    if (error) *error = err;
    return false;
  };
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(0);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  // Plain reads: a stream's buffer throws on a failing read (a process's file in /proc whose
  // process just ended), where this answers that the file cannot be read.
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int err = errno;
      close(fd);
      return fail(err);
    }
  }
  close(fd);
  bytes = std::move(out);
  return true;
}

}  // namespace gui
