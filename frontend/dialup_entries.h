#pragma once
// The user's dial-up connections (modem, mobile, PPPoE), by name.

#include <string>
#include <vector>

namespace tessaly {

class DialupEntries {
 public:
  virtual ~DialupEntries() = default;
  // Every entry's name in the system's order; empty when they cannot be listed.
  virtual std::vector<std::u16string> List() = 0;
};

}  // namespace tessaly
