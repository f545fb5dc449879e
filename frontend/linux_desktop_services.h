#pragma once
// The controller's desktop services on a Linux desktop, each where a desktop user and their
// browser already keep that setting: adapters over netlink and NetworkManager, dial-up entries
// from NetworkManager or pppd, the browser proxy in the desktop's GSettings, an XDG autostart
// entry, and a lock file for the single instance.
//
// Names and texts from the system are UTF-8; the controller's 16-bit texts are converted here.
// Errors a setting raises carry the system's reason behind the Part-given text.

#include "frontend/adapter_persistence.h"
#include "frontend/autostart.h"
#include "frontend/desktop_proxy.h"
#include "frontend/dialup_entries.h"
#include "frontend/instance_lock.h"
#include "frontend/net_adapters.h"

#include <memory>
#include <string>

namespace tessaly {

class LinuxDesktopServices {
 public:
  // nmcliProgram: NetworkManager's client (a path, or a name found through PATH);
  // pppPeersDirectory: pppd's peers, listed when NetworkManager does not answer.
  explicit LinuxDesktopServices(const std::string& nmcliProgram = "nmcli",
                                const std::string& pppPeersDirectory = "/etc/ppp/peers");
  ~LinuxDesktopServices();
  LinuxDesktopServices(const LinuxDesktopServices&) = delete;
  LinuxDesktopServices& operator=(const LinuxDesktopServices&) = delete;

  // Adding an address at run time without the right to change interfaces raises
  // SetDataError("EnableDHCP") with the system's reason. Any other failure of the run-time add is
  // not reported.
  NetAdapters& Adapters();
  // The profile of the interface in NetworkManager switched to the manual address and applied;
  // absent where NetworkManager does not run.
  AdapterPersistence& Persistence();
  DialupEntries& Dialups();
  DesktopProxy& Proxy();
  Autostart& AutostartEntry();
  // The lock is held as long as this object lives.
  InstanceLock& Lock();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace tessaly
