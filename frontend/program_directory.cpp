#include "frontend/program_directory.h"

#include <unistd.h>

namespace tessaly {

std::string ProgramDirectory() {
  char target[4096];
  const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
  if (n <= 0) return "./";
  const std::string path(target, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace tessaly
