#pragma once
// The web browser's proxy, where the desktop keeps it for every browser.

#include <string>

namespace tessaly {

class DesktopProxy {
 public:
  virtual ~DesktopProxy() = default;
  // The proxy of the local-area connection: on (server "host:port", `bypass` the hosts reached
  // directly, empty: leave the desktop's list as it is) or off. Throws SetDataError with the
  // reason when the desktop keeps no proxy settings it could store them in.
  virtual void SetLanProxy(bool on, const std::string& bypass, const std::string& server) = 0;
  // The proxy 127.0.0.1:3128 for the dial-up connection `entry`. Throws SetDataError naming the
  // entry (UTF-8) when it cannot be stored.
  virtual void SetDialupProxy(const std::u16string& entry) = 0;
};

}  // namespace tessaly
