#pragma once
// The desktop's keeper of network settings (NetworkManager), which gives an adapter its static
// address now and at every start, where it runs.

#include <string>

namespace tessaly {

class AdapterPersistence {
 public:
  virtual ~AdapterPersistence() = default;
  // Makes the adapter `name` take `address`/`mask` (dotted IPv4) now and at every start instead
  // of asking DHCP. false when there is no keeper on this machine (nothing was done then). Throws
  // SetDataError("EnableDHCP") with the keeper's reason when it refuses.
  virtual bool SetStatic(const std::string& name, const std::string& address, const std::string& mask) = 0;
};

}  // namespace tessaly
