/*
 * Writes hardware addresses as text and recognises satellite cards by the first three bytes of
 * that text.
 */
#include "frontend/mac_address.h"

namespace tessaly {

std::string MacToString(const std::vector<uint8_t>& address) {
  if (address.empty()) return "00-00-00-00-00-00";
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < address.size(); ++i) {
    if (i > 0) text += '-';
    // High half first, then low: 0xBD gives "BD".
    text += digits[address[i] >> 4];
    text += digits[address[i] & 15];
  }
  return text;
}

bool IsSatelliteCardAddress(std::string_view addressText) {
  static const char* const prefixes[] = {
      "00-18-BD", "00-D0-5C", "00-D0-D7", "00-08-CA", "00-30-6A", "00-09-D6", "00-30-8D", "00-D0-72",
      "00-30-1D", "00-90-BC", "00-30-05", "00-D0-BD", "00-D0-16", "00-30-5D", "00-04-30",
  };
  for (const char* prefix : prefixes) {
    // Eight characters are three bytes and their two dashes. The comparison is case-sensitive, so
    // it expects MacToString's upper-case form; shorter text simply matches nothing.
    if (addressText.substr(0, 8) == prefix) return true;
  }
  return false;
}

}  // namespace tessaly
