#pragma once
// The browser's per-connection proxy record for a dial-up entry: 64 bytes, every number a 32-bit
// little-endian value.
//
//   offset 0   60, the size of the fields that follow
//          4   2
//          8   3, the flags: direct connection and proxy
//         12   14, the length of the proxy text
//         16   "127.0.0.1:3128" (Quorvel's browser-facing port), no terminator
//         30   34 zero bytes

#include <array>
#include <cstdint>
#include <string>

namespace desktop {

using DialupProxyRecord = std::array<std::uint8_t, 64>;

DialupProxyRecord MakeDialupProxyRecord();

// What a record says: whether the proxy is on, and its server text. The text ends at its length,
// at a zero byte, or at the record's end, whichever comes first.
struct DialupProxySetting {
  bool proxyOn = false;
  std::string server;
};
DialupProxySetting ReadDialupProxyRecord(const DialupProxyRecord& record);

}  // namespace desktop
