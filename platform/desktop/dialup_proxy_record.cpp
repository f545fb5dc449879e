/*
 * Builds and reads the fixed 64-byte dial-up proxy record. Both directions go through PutU32 and
 * GetU32, which work byte by byte, so the layout does not depend on the machine's byte order.
 */
#include "platform/desktop/dialup_proxy_record.h"

#include <algorithm>
#include <string_view>

namespace desktop {

namespace {

constexpr std::string_view kServer = "127.0.0.1:3128";
constexpr std::uint32_t kDirect = 1, kProxy = 2;
constexpr std::size_t kServerOffset = 16;

void PutU32(DialupProxyRecord& record, std::size_t offset, std::uint32_t value) {
  // The lowest byte goes first: 60 at offset 0 is stored as 3C 00 00 00.
  for (int i = 0; i < 4; ++i) record[offset + i] = std::uint8_t(value >> (8 * i));
}

std::uint32_t GetU32(const DialupProxyRecord& record, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t(record[offset + i]) << (8 * i);
  return value;
}

}  // namespace

DialupProxyRecord MakeDialupProxyRecord() {
  DialupProxyRecord record{};
  PutU32(record, 0, 60);
  PutU32(record, 4, 2);
  PutU32(record, 8, kDirect | kProxy);
  PutU32(record, 12, std::uint32_t(kServer.size()));
  std::copy(kServer.begin(), kServer.end(), record.begin() + kServerOffset);
  return record;
}

DialupProxySetting ReadDialupProxyRecord(const DialupProxyRecord& record) {
  DialupProxySetting setting;
  setting.proxyOn = (GetU32(record, 8) & kProxy) != 0;
  // The stored length is not relied on: it is capped at 64 - 16 = 48, so a stored 1000 still keeps
  // the search inside the record.
  const std::size_t length = std::min<std::size_t>(GetU32(record, 12), record.size() - kServerOffset);
  const auto text = record.begin() + kServerOffset;
  setting.server.assign(text, std::find(text, text + length, 0));
  return setting;
}

}  // namespace desktop
