#pragma once
// The single-instance rule: the first front-end of a user holds a named lock for its whole life.

#include <string>

namespace tessaly {

class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // true when another process holds the lock `name`; otherwise takes it and keeps it until this
  // process ends (also by a crash).
  virtual bool IsAlreadyRunning(const std::string& name) = 0;
};

}  // namespace tessaly
