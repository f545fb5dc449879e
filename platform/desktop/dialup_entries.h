#pragma once
// The dial-up connections a user has set up: NetworkManager's connections of the dial-up kinds
// (mobile broadband gsm and cdma, pppoe, bluetooth), in NetworkManager's order; where
// NetworkManager does not answer, the peers of pppd (the file names in its peers folder, in name
// order).

#include <string>
#include <vector>

#include "platform/desktop/nmcli_command.h"

namespace desktop {

class DialupEntries {
 public:
  explicit DialupEntries(NmcliCommand nmcli = NmcliCommand(), std::string peersDirectory = "/etc/ppp/peers")
      : m_nmcli(std::move(nmcli)), m_peersDirectory(std::move(peersDirectory)) {}

  // Every entry's name, in order. Empty when there are none or neither source can be read.
  std::vector<std::string> List() const;

 private:
  NmcliCommand m_nmcli;
  std::string m_peersDirectory;
};

}  // namespace desktop
