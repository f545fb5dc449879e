#pragma once
// Where the running program lives, from the argv[0] it was started with.

#include <filesystem>

namespace platform {

// The directory the process started in (taken before main runs; empty when it was unknown).
const std::filesystem::path& InitialDirectory();

// argv[0] made absolute: a name with a directory part against the initial directory (a symbolic
// link stays as it was given, so a program started through a link finds its files beside the
// link), a bare name (found through PATH) in the directory of /proc/self/exe. An empty or missing
// argv[0] gives an empty path.
std::filesystem::path AbsoluteProgramPath(const char* argv0);

}  // namespace platform
