/*
 * Seals and verifies datagrams with one shared sum. The marker is written before summing because
 * the sum covers it; the checksum field is skipped by address, so it must start at an even offset.
 */
#include "common/data_header.h"

uint32_t ComputeChecksum(const void* data, int32_t length, const void* skip) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint8_t* s = static_cast<const uint8_t*>(skip);
  uint32_t sum = 0;
  for (; length >= 2; p += 2, length -= 2) {
    if (p != s) sum += uint32_t(p[0]) | uint32_t(p[1]) << 8;
  }
  if (length == 1 && p != s) sum += p[0];
  // The second fold absorbs the first one's carry: 0x1FFFF gives 0x10000, then 0x10001, whose low
  // half is 1.
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum = sum + (sum >> 16);
  return ~sum;
}

void SealDatagram(void* datagram, uint32_t length) {
  BaseHeader& header = BaseHeader::At(datagram);
  header.marker = kDatagramMarker;
  header.checksum = uint16_t(ComputeChecksum(datagram, int32_t(length), &header.checksum));
}

bool IsValidDatagram(const void* datagram, uint32_t length) {
  if (length < BaseHeader::size()) return false;
  const BaseHeader& header = BaseHeader::At(datagram);
  if (header.marker != kDatagramMarker) return false;
  return uint16_t(header.checksum) == uint16_t(ComputeChecksum(datagram, int32_t(length), &header.checksum));
}
