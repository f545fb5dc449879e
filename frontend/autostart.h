#pragma once
// Starting the front-end with the user's session.

#include <string>

namespace tessaly {

// The name under which the entry is known to the user's error reports.
inline constexpr const char* kAutorunValueName = "Tessaly.exe";

class Autostart {
 public:
  virtual ~Autostart() = default;
  // Makes the session start `programPath` (absolute). Throws SetDataError(kAutorunValueName)
  // when the entry cannot be written.
  virtual void Enable(const std::string& programPath) = 0;
  // Removes the entry; a missing entry is no error. Throws SetDataError(kAutorunValueName) when
  // an existing entry cannot be removed.
  virtual void Disable() = 0;
};

}  // namespace tessaly
