#pragma once
// The service manager and one installed service, each remembering the reason its last operation
// failed, over a platform::ServiceBackend. The host's commands are written against these.

#include "platform/service_backend.h"

#include <memory>
#include <string>

class CService;

class CServiceManager {
 public:
  explicit CServiceManager(platform::ServiceBackend& backend);

  bool IsValid() const { return m_bValid; }
  const std::string& LastError() const { return m_lastError; }

  // false (with LastError) when the service is not installed or cannot be installed.
  bool OpenService(const std::string& name, CService& service);
  bool CreateService(const std::string& name, const std::string& program, platform::ServiceStartType startType,
                     CService& service);

 private:
  platform::ServiceBackend& m_backend;
  bool m_bValid;
  std::string m_lastError;
};

class CService {
 public:
  const std::string& LastError() const { return m_lastError; }

  bool Start();
  bool Stop();
  bool Delete();
  // A platform::ServiceState; kServiceUnknown when it cannot be read.
  int CurrentState();
  // Whether the service is on its way to running or to stopped.
  bool IsPending();
  // Waits, in steps of 300 ms and at most 20 s, while the service is pending; false when it still
  // is (or its state cannot be read).
  bool WaitWhilePending();

 private:
  friend class CServiceManager;
  bool Result(bool ok, const std::string& reason);

  platform::ServiceBackend* m_backend = nullptr;
  std::string m_name;
  std::string m_lastError;
};
