#pragma once
// The machine's network adapters as the kernel lists them, and an address given to one of them
// at run time. Both go over a route netlink socket of the caller's network namespace.

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

namespace desktop {

struct NetAdapter {
  std::string name;                      // interface name, such as "eth0" or "dvb0_0"
  int index = 0;                         // interface index
  std::string description;               // the name, with the driver behind it in brackets when one is known
  std::vector<std::uint8_t> hardwareAddress;  // empty for an interface that has none
};

class NetAdapters {
 public:
  // Every interface except loopback, in the kernel's order (by index). Empty when the kernel
  // cannot be asked.
  static std::vector<NetAdapter> List();

  // Adds `address` with `mask` (both dotted IPv4 text) to the interface `index` until it goes
  // down or the machine restarts. An address the interface has already is success. Otherwise the
  // system's reason: std::errc::invalid_argument for text that is not a dotted address or a mask
  // with holes, EPERM without the right to change interfaces, ENODEV for an unknown index.
  static std::error_code AddIPv4(int index, const std::string& address, const std::string& mask);
};

// The prefix length of a dotted IPv4 mask ("255.255.255.0" -> 24); -1 for text that is not a
// dotted address or a mask with holes.
int MaskPrefixLength(const std::string& mask);

}  // namespace desktop
