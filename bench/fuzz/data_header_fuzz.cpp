// The datagram check is the first code that touches bytes from the network. Whatever arrives, it
// must agree with an independent reading of the wire format: at least 8 bytes, the marker 0x71,
// and at offsets 2-3 the RFC 1071 Internet checksum of the datagram (with those two bytes taken
// as zero) stored byte-swapped. Sealing any datagram makes it pass, changes nothing but the
// marker and the checksum, and no single changed byte outside the checksum goes unnoticed.

#include "common/data_header.h"
#include "tests/support/internet_checksum.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "datagram check broken: %s\n", what);
  std::abort();
}
#define CHECK(cond) Check((cond), #cond)

bool Sound(const std::vector<uint8_t>& d) {
  if (d.size() < 8 || d[0] != 0x71) return false;
  const uint16_t internet = InternetChecksum(d);
  return d[2] == (internet & 0xFF) && d[3] == (internet >> 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<uint8_t> d(data, data + size);
  CHECK(IsValidDatagram(d.data(), uint32_t(d.size())) == Sound(d));
  if (size < 8) return 0;

  SealDatagram(d.data(), uint32_t(d.size()));
  CHECK(IsValidDatagram(d.data(), uint32_t(d.size())));
  CHECK(Sound(d));
  CHECK(d[0] == 0x71);
  for (size_t i = 1; i < size; ++i)
    if (i != 2 && i != 3) CHECK(d[i] == data[i]);

  const size_t position = data[size - 1] % size;
  if (position != 2 && position != 3) {
    d[position] ^= uint8_t(data[1] | 1);
    CHECK(!IsValidDatagram(d.data(), uint32_t(d.size())));
  }
  return 0;
}
