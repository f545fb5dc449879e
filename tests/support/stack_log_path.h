#pragma once
// Points the stack-trace log at `path` for a scope, so that a test can read the reports of the
// assertions it provokes.

#include "support/assertion.h"

#include <string>

class StackLogPath {
 public:
  explicit StackLogPath(const std::string& path) { SetStackLogPath(path); }
  ~StackLogPath() { SetStackLogPath(""); }
  StackLogPath(const StackLogPath&) = delete;
  StackLogPath& operator=(const StackLogPath&) = delete;
};
