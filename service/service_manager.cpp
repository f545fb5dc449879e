/*
 * Carries out service operations through the backend and turns each outcome into a bool plus a
 * stored reason. The manager opens the backend once, then binds a CService to it by name; a
 * CService must be bound this way before its operations are called, and the backend must outlive
 * both.
 */
#include "service/service_manager.h"

#include <chrono>
#include <thread>

CServiceManager::CServiceManager(platform::ServiceBackend& backend) : m_backend(backend) {
  m_bValid = m_backend.OpenManager(m_lastError);
}

bool CServiceManager::OpenService(const std::string& name, CService& service) {
  m_lastError.clear();
  if (!m_backend.Open(name, m_lastError)) return false;
  // Bound only after the backend accepted the name; on failure `service` is left as it was.
  service.m_backend = &m_backend;
  service.m_name = name;
  return true;
}

bool CServiceManager::CreateService(const std::string& name, const std::string& program,
                                    platform::ServiceStartType startType, CService& service) {
  m_lastError.clear();
  if (!m_backend.Create(name, program, startType, m_lastError)) return false;
  service.m_backend = &m_backend;
  service.m_name = name;
  return true;
}

// Success clears the previous reason, so LastError describes the latest operation.
bool CService::Result(bool ok, const std::string& reason) {
  m_lastError = ok ? std::string() : reason;
  return ok;
}

bool CService::Start() {
  std::string reason;
  return Result(m_backend->Start(m_name, reason), reason);
}

bool CService::Stop() {
  std::string reason;
  return Result(m_backend->Stop(m_name, reason), reason);
}

bool CService::Delete() {
  std::string reason;
  return Result(m_backend->Delete(m_name, reason), reason);
}

int CService::CurrentState() {
  std::string reason;
  const int state = m_backend->QueryState(m_name, reason);
  Result(state != platform::kServiceUnknown, reason);
  return state;
}

bool CService::IsPending() {
  const int state = CurrentState();
  return state == platform::kServiceStartPending || state == platform::kServiceStopPending;
}

bool CService::WaitWhilePending() {
  // Counts sleeps, not the time spent in queries: the limit is met at 20100, after 67 sleeps.
  for (int waitedMs = 0;; waitedMs += 300) {
    const int state = CurrentState();
    if (state == platform::kServiceUnknown) return false;
    if (state != platform::kServiceStartPending && state != platform::kServiceStopPending) return true;
    if (waitedMs >= 20000) {
      // The state query just succeeded and cleared the reason, so the timeout sets its own.
      m_lastError = "The service did not leave its pending state in time";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}
