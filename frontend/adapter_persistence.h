#pragma once
// Keeping an adapter's static address across restarts of the machine.

#include <string>

namespace tessaly {

class AdapterPersistence {
 public:
  virtual ~AdapterPersistence() = default;
  // Makes the adapter `name` take `address`/`mask` (dotted IPv4) at every start instead of asking
  // DHCP. Throws SetDataError("EnableDHCP") when the setting cannot be stored.
  virtual void SetStatic(const std::string& name, const std::string& address, const std::string& mask) = 0;
};

}  // namespace tessaly
