#pragma once
// Hardware addresses as the adapter list compares them, and the makers of satellite receiver cards.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// Two upper-case hexadecimal digits per byte joined by "-" (00-D0-D7-01-02-03);
// "00-00-00-00-00-00" for an address of length 0.
std::string MacToString(const std::vector<uint8_t>& address);

// Whether the address text starts with the prefix of a satellite card's maker.
bool IsSatelliteCardAddress(std::string_view addressText);

}  // namespace tessaly
