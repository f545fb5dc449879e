/*
 * Turns the two texts of a mapping line into TCP endpoints: ParseEndpoint handles one side and
 * reports failure by its result, while Parse applies the rules for a whole entry and throws.
 */
#include "quorvel/port_mapping_entry.h"

#include "quorvel/options.h"

#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>

using boost::asio::ip::tcp;

bool ParseEndpoint(const std::string& text, tcp::endpoint& out) {
  out = tcp::endpoint(boost::asio::ip::address_v4(), 0);
  boost::asio::ip::address_v4 address;  // 0.0.0.0
  std::string port = text;
  const auto colon = text.find(':');
  if (colon != std::string::npos) {
    boost::system::error_code ec;
    address = boost::asio::ip::make_address_v4(text.substr(0, colon), ec);
    if (ec) return false;
    port = text.substr(colon + 1);
  }
  // Plain decimal digits only: a sign, a blank or a hexadecimal prefix would otherwise slip
  // through a library conversion ("-1" wraps around to a large number).
  if (port.empty()) return false;
  uint32_t value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so value stays below 655360 and cannot wrap however long the text
    // is: "65536" goes 6553, 65536 and fails.
    if (value > 65535) return false;
  }
  out = tcp::endpoint(address, static_cast<unsigned short>(value));
  return true;
}

PortMappingEntry PortMappingEntry::Parse(const std::string& listen, const std::string& target) {
  PortMappingEntry entry;
  const bool ok = ParseEndpoint(listen, entry.listen) && ParseEndpoint(target, entry.target) &&
                  entry.listen.port() != 0 && entry.target.port() != 0 &&
                  !entry.target.address().is_unspecified();
  if (!ok) throw OptionsError("can not parse port mapping option: " + listen + "=" + target);
  return entry;
}
