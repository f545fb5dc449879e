/*
 * Picks the satellite card from a list of adapters by turning each hardware address into text and
 * comparing its start with a table of prefixes.
 */
#include "platform/desktop/satellite_adapter.h"

#include <array>
#include <string_view>

namespace desktop {

namespace {

// Entries must use the form MacToString writes, upper case with "-", because the comparison is
// exact.
constexpr std::array<std::string_view, 15> kSatelliteCardPrefixes = {
    "00-18-BD", "00-D0-5C", "00-D0-D7", "00-08-CA", "00-30-6A", "00-09-D6", "00-30-8D", "00-D0-72",
    "00-30-1D", "00-90-BC", "00-30-05", "00-D0-BD", "00-D0-16", "00-30-5D", "00-04-30",
};

}  // namespace

std::string MacToString(const std::uint8_t* address, std::size_t length) {
  // Returns before touching the pointer, which may be null for an empty vector.
  if (length == 0) return "00-00-00-00-00-00";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (i > 0) text += '-';
    text += kDigits[address[i] >> 4];
    text += kDigits[address[i] & 0x0F];
  }
  return text;
}

bool IsSatelliteCardAddress(const std::string& addressText) {
  for (std::string_view prefix : kSatelliteCardPrefixes)
    if (std::string_view(addressText).substr(0, prefix.size()) == prefix) return true;
  return false;
}

// The loop does not stop at a match, so with matches at positions 1 and 3 the result is 3.
int SatelliteAdapterChoice(const std::vector<NetAdapter>& adapters) {
  int chosen = adapters.empty() ? -1 : 0;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    const auto& address = adapters[i].hardwareAddress;
    if (IsSatelliteCardAddress(MacToString(address.data(), address.size()))) chosen = int(i);
  }
  return chosen;
}

}  // namespace desktop
