/*
 * Picks one lock file per name and user, then holds it through FileLock.
 */
#include "platform/desktop/instance_lock.h"

#include <cstdlib>

#include <unistd.h>

namespace desktop {

std::filesystem::path InstanceLock::PathFor(const std::string& name) {
  std::string file = name;
  for (char& c : file)
    if (c == '/') c = '_';
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    return std::filesystem::path(runtime) / (file + ".lock");
  std::error_code error;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) temporary = "/tmp";
  // The temporary folder is shared between users, so the user id keeps their files apart.
  return temporary / (file + "-" + std::to_string(getuid()) + ".lock");
}

// Calling this again first drops the lock already held, because TryLock begins with Unlock.
bool InstanceLock::Acquire(const std::string& name) {
  return m_lock.TryLock(PathFor(name).string()) != platform::FileLock::Busy;
}

}  // namespace desktop
