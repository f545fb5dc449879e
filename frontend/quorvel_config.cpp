#include "frontend/quorvel_config.h"

#include "frontend/form_texts.h"

namespace tessaly {

int OutUdpPacketMaxSizeFor(std::u16string_view linkType) {
  if (linkType == kLinkTypes[0]) return 500;
  for (int i = 1; i < 4; ++i) {
    if (linkType == kLinkTypes[i]) return 1400;
  }
  return 0;
}

std::string QuorvelConfigText(const QuorvelConfig& c) {
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\r\n"; };
  line("[Options]");
  line("Login=" + c.login);
  line("Password=" + c.password);
  line("RemoteServerAddr=" + c.remoteServerAddr);
  line("RemoteServerPort=12121");
  line("LocalProxyAddr=0.0.0.0");
  line("LocalProxyPort=3128");
  line("OutputBitrateLimit=50000");
  line("InUdpPacketMaxSize=1400");
  // The blank after '=' in this line and in myip and myras is the file as it has always been
  // written; readers trim it.
  if (c.outUdpPacketMaxSize > 0) line("OutUdpPacketMaxSize= " + std::to_string(c.outUdpPacketMaxSize));
  line("ConnectionTimeoutMs=60000");
  line("IdleTimeoutMs=120000");
  // A key without a value is left out: the file's rules let a loader refuse the whole file for
  // one, and every reader of these keys takes a missing key as empty.
  if (!c.myip.empty()) line("myip= " + c.myip);
  if (!c.myras.empty()) line("myras= " + c.myras);
  for (const auto& [key, value] : c.frontEndKeys) line(key + "=" + value);
  return text;
}

}  // namespace tessaly
