#pragma once
// Which adapter is the satellite receiver card: the card makers' hardware address prefixes, and
// the address text they are tested against.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/net_adapters.h"

namespace desktop {

// The address bytes as upper-case hexadecimal pairs joined by "-" ("00-D0-D7-01-02-03"); an
// address of length 0 is "00-00-00-00-00-00".
std::string MacToString(const std::uint8_t* address, std::size_t length);

// Whether the address text begins with one of the satellite card makers' prefixes.
bool IsSatelliteCardAddress(const std::string& addressText);

// The position in `adapters` that the adapter list starts out selecting: the last adapter whose
// address has a satellite card prefix, else the first; -1 for an empty list.
int SatelliteAdapterChoice(const std::vector<NetAdapter>& adapters);

}  // namespace desktop
