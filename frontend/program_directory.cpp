/*
 * Finds the running program's directory through /proc and tests whether a directory accepts new
 * files.
 */
#include "frontend/program_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tessaly {

std::string ProgramDirectory() {
  char target[4096];
  const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
  if (n <= 0) return "./";
  // readlink adds no terminating zero, so its count sets the length.
  const std::string path(target, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

int DirectoryWriteError(const std::string& dir) {
  std::string name = dir;
  // An empty `dir` gets no slash, so the test file goes to the current directory.
  if (!name.empty() && name.back() != '/') name += '/';
  name += ".tessaly-write-test.XXXXXX";
  std::vector<char> path(name.begin(), name.end());
  path.push_back('\0');
  const int fd = mkstemp(path.data());
  if (fd < 0) return errno;
  close(fd);
  unlink(path.data());
  return 0;
}

}  // namespace tessaly
