#pragma once
// Services as systemd units: "<name>.service" in the unit directory, managed with systemctl.
//
// The unit runs the program in service mode (Type=notify, the marker QUORVEL_SERVICE_MODE=1),
// after the network is up, with a runtime directory for its lock. systemctl start and stop wait
// for the outcome, so no polling of pending states is needed.
//
// Test seam: QUORVEL_UNIT_DIR replaces the unit directory (/etc/systemd/system) and
// QUORVEL_SYSTEMCTL the systemctl program; with the latter set, that program answers for the
// manager and a system booted without systemd is no reason to refuse.

#include "platform/service_backend.h"

#include <string>
#include <vector>

namespace platform {

// A service name is used as a unit name and in file paths: 1 to 200 of [A-Za-z0-9:_.@-], and
// neither "." nor "..".
bool IsValidServiceName(const std::string& name);
extern const char* const kInvalidServiceNameReason;

// The unit file text for service `name` running `program`.
std::string SystemdUnitText(const std::string& name, const std::string& program);

class SystemdServiceBackend : public ServiceBackend {
 public:
  // Settings from the environment (see the test seam above).
  SystemdServiceBackend();

  bool OpenManager(std::string& reason) override;
  bool Create(const std::string& name, const std::string& program, ServiceStartType startType,
              std::string& reason) override;
  bool Open(const std::string& name, std::string& reason) override;
  bool Delete(const std::string& name, std::string& reason) override;
  bool Start(const std::string& name, std::string& reason) override;
  bool Stop(const std::string& name, std::string& reason) override;
  int QueryState(const std::string& name, std::string& reason) override;

 private:
  // Runs systemctl with `args`; false with its error text (or exit code) as the reason.
  bool Systemctl(const std::vector<std::string>& args, std::string* out, std::string& reason);
  std::string UnitPath(const std::string& name) const;

  std::string m_unitDir;
  std::string m_systemctl;
  bool m_bRequireBooted;
};

}  // namespace platform
