#pragma once
// Where the front-end's files live: the directory of the running program.

#include <string>

namespace tessaly {

// The directory of /proc/self/exe with its trailing '/'; "./" when the link cannot be read.
std::string ProgramDirectory();

// 0 when a new file can be made in `dir`, else the system's reason (errno). Tried with a real
// file, which is removed again: the rights of an administrator, a read-only disk and an
// access-control list all count as they will for the configuration.
int DirectoryWriteError(const std::string& dir);

}  // namespace tessaly
