#pragma once
// One entry of the [PortMapping] section of the configuration file: connections accepted on
// the listen endpoint are carried to the target through the server.

#include <boost/asio/ip/tcp.hpp>

#include <string>

struct PortMappingEntry {
  boost::asio::ip::tcp::endpoint listen;
  boost::asio::ip::tcp::endpoint target;

  // Parses the two texts of a "listen=target" line. Each side is "port" or "IPv4-address:port"
  // (split at the first ':'; a side without address means 0.0.0.0); both ports must be 1..65535
  // and the target must name an address. Anything else throws OptionsError with the text
  // "can not parse port mapping option: <listen>=<target>".
  static PortMappingEntry Parse(const std::string& listen, const std::string& target);
};

// One side of an entry: "port" (address 0.0.0.0) or "IPv4-address:port", split at the first ':'.
// The port is plain decimal digits up to 65535; port 0 parses (the entry refuses it). On false
// `out` is 0.0.0.0 port 0.
bool ParseEndpoint(const std::string& text, boost::asio::ip::tcp::endpoint& out);
