#pragma once
// The operating system's service manager as the service host needs it: install, remove, start,
// stop and query one service. Every failing operation gives a reason text for the user.

#include <memory>
#include <string>

namespace platform {

// Service states as the host reports and compares them.
enum ServiceState {
  kServiceUnknown = -1,
  kServiceStopped = 1,
  kServiceStartPending = 2,
  kServiceStopPending = 3,
  kServiceRunning = 4,
};

// How an installed service starts.
enum ServiceStartType { kStartAutomatic = 2, kStartOnDemand = 3 };

class ServiceBackend {
 public:
  virtual ~ServiceBackend() = default;

  // Whether the manager can be used at all (it runs, and we may change its configuration).
  virtual bool OpenManager(std::string& reason) = 0;
  // Installs service `name` that runs `program` with the service name as its one argument.
  virtual bool Create(const std::string& name, const std::string& program, ServiceStartType startType,
                      std::string& reason) = 0;
  // Whether service `name` is installed.
  virtual bool Open(const std::string& name, std::string& reason) = 0;
  // Removes it; a running service keeps running until it is stopped.
  virtual bool Delete(const std::string& name, std::string& reason) = 0;
  // Start and Stop return once the service runs (or failed to start) and once it has stopped.
  virtual bool Start(const std::string& name, std::string& reason) = 0;
  virtual bool Stop(const std::string& name, std::string& reason) = 0;
  // One of ServiceState; kServiceUnknown with a reason when it cannot be read.
  virtual int QueryState(const std::string& name, std::string& reason) = 0;
};

}  // namespace platform
