#pragma once
#include <exception>

// Thrown when a handler tries to enter a branch that has shut down, or when a wait for a pool
// block is interrupted. The worker thread treats it as harmless and runs the I/O service again.
class Zo_InterruptedException : public std::exception {
 public:
  const char* what() const noexcept override { return "Zo_InterruptedException"; }
};
