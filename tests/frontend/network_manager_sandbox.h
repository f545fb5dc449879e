#pragma once
// Debian's real NetworkManager with its own system bus and polkit, started by the test inside
// its private namespaces (RUN_IN_PRIVATE_NAMESPACES_OR_FAIL) through
// tools/network_manager_sandbox.py, and ended with them. Interfaces made before the start are
// NetworkManager's devices; a desktop user's right to change connections is a polkit rule.

#include "tests/frontend/test_support.h"

#include <string>
#include <vector>

namespace tessaly::test {

class NetworkManagerSandbox {
 public:
  struct Options {
    // The user (name or uid) whom polkit lets change and bring up connections, as Debian lets a
    // desktop user of netdev; empty: nobody but root.
    std::string permit;
    // Interfaces NetworkManager's configuration tells it to leave alone.
    std::vector<std::string> unmanaged;
    bool bus = true;             // false: no system bus at all
    bool networkManager = true;  // false: the bus and polkit, NetworkManager installed but not running
  };

  // Returns once NetworkManager answers and its devices have settled. Throws std::runtime_error
  // with the daemons' own words when one does not come up.
  explicit NetworkManagerSandbox(const Options& options);

  // NetworkManager ends (SIGTERM) or starts again with the same configuration.
  void StopNetworkManager();
  void StartNetworkManager();

  // NetworkManager's own log, and its audit lines ("audit: op=...") in order.
  std::string Log() const;
  std::vector<std::string> AuditLines() const;

 private:
  void Run(const std::vector<std::string>& arguments);

  TempDir m_area;
};

}  // namespace tessaly::test
