#pragma once
// Where an adapter's fixed address is kept so that it comes back after a restart (the run-time
// address itself is NetAdapters::AddIPv4's).

#include <string>

namespace desktop {

class AdapterPersistence {
 public:
  virtual ~AdapterPersistence() = default;

  // Makes `address` with `mask` (dotted IPv4 text) the fixed, manually set IPv4 address of the
  // interface `interfaceName`, in place of any address from DHCP. Throws SetDataError naming
  // "EnableDHCP" when it cannot be stored; nothing is half-written then.
  virtual void SetStatic(const std::string& interfaceName, const std::string& address, const std::string& mask) = 0;
};

}  // namespace desktop
