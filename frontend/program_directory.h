#pragma once
// Where the front-end's files live: the directory of the running program.

#include <string>

namespace tessaly {

// The directory of /proc/self/exe with its trailing '/'; "./" when the link cannot be read.
std::string ProgramDirectory();

}  // namespace tessaly
