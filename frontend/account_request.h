#pragma once
// The URL of the one request the provider's web service answers: account settings, balance and
// version all come from it.

#include <string>
#include <string_view>

namespace tessaly {

// The provider's host[:port]: TESSALY_PROVIDER_HOST when set (a stand-in server for tests), else
// the service's own host.
std::string ProviderHost();

// "http://" + host + "/request.php?login=" + login + "&pass=" + password, login and password
// (already trimmed) in the code page's bytes with every byte but letters, digits and "-._~"
// percent-encoded, so that '&', '#', '+', blanks and non-ASCII text arrive as typed.
std::string AccountRequestUrl(std::string_view host, std::u16string_view login, std::u16string_view password);

// Every byte but A-Z, a-z, 0-9 and "-._~" as %XX (upper-case hexadecimal).
std::string PercentEncode(std::string_view bytes);

}  // namespace tessaly
