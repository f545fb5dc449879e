#pragma once
// An adapter's fixed address, given now and kept across restarts by NetworkManager, the desktop's
// own keeper of network settings, through nmcli (a desktop user may change it without root): the
// profile that is active on the interface is switched to a manual IPv4 address and applied to
// the interface again; with none active, a profile of our own for that interface ("Velotra
// <interface>") is changed, or added when it does not exist yet, and brought up.

#include <string>

#include "platform/desktop/nmcli_command.h"

namespace desktop {

class NmcliAdapterPersistence {
 public:
  explicit NmcliAdapterPersistence(NmcliCommand nmcli = NmcliCommand()) : m_nmcli(std::move(nmcli)) {}

  // Makes `address` with `mask` (dotted IPv4 text) the fixed, manually set IPv4 address of the
  // interface `interfaceName`, in place of any address from DHCP. false, with nothing done, where
  // NetworkManager is absent (no nmcli, NetworkManager not running, or no system bus for it to
  // run on). Throws SetDataError
  // naming "EnableDHCP", with nmcli's reason, when NetworkManager refuses.
  bool SetStatic(const std::string& interfaceName, const std::string& address, const std::string& mask);

  // The name of the profile added for an interface that has none active.
  static std::string OwnProfileName(const std::string& interfaceName) { return "Velotra " + interfaceName; }

 private:
  NmcliCommand m_nmcli;
};

}  // namespace desktop
