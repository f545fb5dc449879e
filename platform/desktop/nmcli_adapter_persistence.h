#pragma once
// An adapter's fixed address kept across restarts (the run-time address itself is
// NetAdapters::AddIPv4's) by NetworkManager, the desktop's own keeper of network settings,
// through nmcli: the profile that is active on the interface is switched to a manual IPv4
// address; with none active, a profile of our own for that interface ("Velotra <interface>") is
// changed, or added when it does not exist yet. Changing a profile takes effect at the
// connection's next start; the address is already on the interface from the run-time add.

#include <string>

#include "platform/desktop/nmcli_command.h"

namespace desktop {

class NmcliAdapterPersistence {
 public:
  explicit NmcliAdapterPersistence(NmcliCommand nmcli = NmcliCommand()) : m_nmcli(std::move(nmcli)) {}

  // Makes `address` with `mask` (dotted IPv4 text) the fixed, manually set IPv4 address of the
  // interface `interfaceName`, in place of any address from DHCP. Throws SetDataError naming
  // "EnableDHCP", with nmcli's reason, when it cannot be stored; nothing is half-written then.
  void SetStatic(const std::string& interfaceName, const std::string& address, const std::string& mask);

  // The name of the profile added for an interface that has none active.
  static std::string OwnProfileName(const std::string& interfaceName) { return "Velotra " + interfaceName; }

 private:
  NmcliCommand m_nmcli;
};

}  // namespace desktop
