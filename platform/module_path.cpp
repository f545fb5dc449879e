/*
 * Asks the kernel for the executable's path and cuts paths down to their last component, keeping
 * no state.
 */
#include "platform/module_path.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace platform {

std::string ModulePath(std::string* error) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts silently, so a result that fills the buffer may be incomplete and counts as
  // failure.
  if (n <= 0 || size_t(n) >= buffer.size()) {
    if (error) *error = n < 0 ? std::strerror(errno) : "The program path is too long";
    return std::string();
  }
  return std::string(buffer.data(), size_t(n));
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
