#pragma once
// The configuration file that the account request writes for Quorvel: Quorvel's own keys from the
// provider's answer and the user's choices, and the front-end's keys beside them in [Options].

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaly {

struct QuorvelConfig {
  // Code page bytes, each on one line.
  std::string login;
  std::string password;
  std::string remoteServerAddr;
  int outUdpPacketMaxSize = 0;  // 0: no line
  std::string myip;             // "": no line
  std::string myras;            // "": no line
  // Further front-end keys, in order (key, value).
  std::vector<std::pair<std::string, std::string>> frontEndKeys;
};

// The datagram size for the kind of link chosen in ComboBox2: 500 for a dial-up modem, 1400 for a
// leased line, 0 (no line) for any other text.
int OutUdpPacketMaxSizeFor(std::u16string_view linkType);

// The file's bytes, every line ending in CR LF.
std::string QuorvelConfigText(const QuorvelConfig& config);

}  // namespace tessaly
