#pragma once
// The error a desktop setting raises when it cannot be stored: the registry class's text the
// window shows, naming the value the setting stands for ("EnableDHCP" for an adapter's address,
// the entry's name for a dial-up proxy, "Tessaly.exe" for the autostart entry), followed by the
// system's reason when there is one.

#include <stdexcept>
#include <string>

namespace desktop {

class SetDataError : public std::runtime_error {
 public:
  explicit SetDataError(const std::string& valueName, const std::string& reason = "");

  const std::string& ValueName() const { return m_valueName; }
  const std::string& Reason() const { return m_reason; }

 private:
  std::string m_valueName;
  std::string m_reason;
};

}  // namespace desktop
