#include "frontend/account_request.h"

#include "gui/code_page.h"

#include <cstdlib>

namespace tessaly {

// The provider's service. Its name is the provider's own affair; this one is reserved for such
// use and never resolves on the public network.
static constexpr const char* kProviderHost = "stat.arvena.example";

std::string ProviderHost() {
  const char* host = std::getenv("TESSALY_PROVIDER_HOST");
  return host && *host ? host : kProviderHost;
}

std::string PercentEncode(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

std::string AccountRequestUrl(std::string_view host, std::u16string_view login, std::u16string_view password) {
  return "http://" + std::string(host) + "/request.php?login=" + PercentEncode(gui::WideToAnsi(login)) +
         "&pass=" + PercentEncode(gui::WideToAnsi(password));
}

}  // namespace tessaly
