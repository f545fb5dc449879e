#pragma once
// The failure of a setting the front-end stores outside its own files (adapter address, browser
// proxy of a dial-up entry, autostart): "Failed to set data for '<value name>'". The handler that
// meets it stops, and the application's error report shows the text.

#include <stdexcept>
#include <string>

namespace tessaly {

class SetDataError : public std::runtime_error {
 public:
  // `valueName` in UTF-8.
  explicit SetDataError(const std::string& valueName)
      : std::runtime_error("Failed to set data for '" + valueName + "'") {}
};

}  // namespace tessaly
