#pragma once
// The path of the running program, as the kernel knows it (symbolic links resolved).

#include <string>

namespace platform {

// readlink of /proc/self/exe. Empty on failure, with the system's reason in *error.
std::string ModulePath(std::string* error = nullptr);

// The part of `path` after its last '/'.
std::string FileNameOf(const std::string& path);

}  // namespace platform
