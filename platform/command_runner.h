#pragma once
// Runs an outside program to its end and collects what it printed.

#include <string>
#include <vector>

namespace platform {

// Starts argv[0] (searched in PATH when it has no '/') with argv, the caller's environment,
// default signal dispositions and an empty signal mask, no descriptors but 0, 1 and 2 inherited,
// and waits for it. Returns its exit code, 128 + the signal when a signal ended it, or -1 when it
// could not be started (the reason in *err). Standard output and error are collected separately.
int RunCommand(const std::vector<std::string>& argv, std::string* out, std::string* err);

}  // namespace platform
