#pragma once
// The RFC 1071 Internet checksum written independently of the datagram code, as the oracle for
// its tests and fuzz target: the checksum field (offsets 2-3) is taken as zero and the words are
// read big-endian, the way the RFC reads them. Header-only, so that fuzz targets can use it
// without the test library.

#include <cstddef>
#include <cstdint>
#include <vector>

inline uint16_t InternetChecksum(std::vector<uint8_t> d) {
  if (d.size() >= 4) d[2] = d[3] = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < d.size(); i += 2) sum += uint32_t(d[i]) << 8 | d[i + 1];
  if (d.size() % 2) sum += uint32_t(d.back()) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}
