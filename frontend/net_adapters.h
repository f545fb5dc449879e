#pragma once
// The machine's network adapters, and giving one of them an address at run time.

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

struct NetAdapter {
  std::string name;              // the interface's name, as the persistence backend knows it
  int index = 0;                 // the interface index
  std::u16string description;    // what the adapter list shows
  std::vector<uint8_t> address;  // the hardware address; empty when it has none
};

class NetAdapters {
 public:
  virtual ~NetAdapters() = default;
  // Every adapter except loopback, in the system's order; empty when they cannot be listed.
  virtual std::vector<NetAdapter> List() = 0;
  // Adds the IPv4 `address` with the dotted `mask` to the interface `index`; an address already
  // present is no error. Throws std::runtime_error with the system's reason otherwise.
  virtual void AddAddress(int index, const std::string& address, const std::string& mask) = 0;
};

}  // namespace tessaly
