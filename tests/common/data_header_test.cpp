/*
 * Checks how a datagram is sealed with its checksum, how a receiver tells a valid one from a
 * damaged one, and how fields are stored in network byte order. The datagram tests seal first,
 * then run the validity check on the sealed bytes or on altered copies.
 */
#include "common/data_header.h"
#include "tests/support/internet_checksum.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
using Bytes = std::vector<uint8_t>;

Bytes Sealed(Bytes d) {
  SealDatagram(d.data(), uint32_t(d.size()));
  return d;
}
}  // namespace

TEST(DatagramHeader, ChecksumWorkedExamples) {
  struct Case {
    Bytes datagram;
    uint8_t hi, lo;
  };
  // In the first case the words 0x71F8, 0x002A and 0x0007 add up to 0x7229, whose complement
  // 0x8DD6 is stored low byte first as D6 8D.
  const std::vector<Case> cases = {
      {{0x71, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 7}, 0xD6, 0x8D},
      {{0x71, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0}, 0xDD, 0x8D},
      {{0x71, 0x01, 0, 0, 0, 0, 0, 0}, 0xFE, 0x8E},
  };
  for (const Case& c : cases) {
    const Bytes d = Sealed(c.datagram);
    EXPECT_EQ(d[2], c.hi);
    EXPECT_EQ(d[3], c.lo);
    // The stored bytes are the byte-swapped Internet checksum.
    const uint16_t internet = InternetChecksum(d);
    EXPECT_EQ(d[2], internet & 0xFF);
    EXPECT_EQ(d[3], internet >> 8);
    EXPECT_TRUE(IsValidDatagram(d.data(), uint32_t(d.size())));
  }
}

TEST(DatagramHeader, ReceiverChecks) {
  const Bytes good = Sealed({0x71, 0xF0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 9, 0, 1, 'a', 'b', 'c'});
  ASSERT_TRUE(IsValidDatagram(good.data(), uint32_t(good.size())));
  for (size_t i = 0; i < good.size(); ++i) {
    if (i == 2 || i == 3) continue;
    Bytes bad = good;
    // One flipped bit shifts the 16-bit sum by 0x40 or 0x4000, which the checksum cannot miss.
    bad[i] ^= 0x40;
    EXPECT_FALSE(IsValidDatagram(bad.data(), uint32_t(bad.size()))) << "byte " << i;
  }
  Bytes wrongMarker = good;
  wrongMarker[0] = 0x72;
  wrongMarker[2] = wrongMarker[3] = 0;
  const uint16_t sum = uint16_t(ComputeChecksum(wrongMarker.data(), int32_t(wrongMarker.size()), &wrongMarker[2]));
  NetOrderT<uint16_t>::At(&wrongMarker[2]) = sum;  // checksum right, marker wrong
  EXPECT_FALSE(IsValidDatagram(wrongMarker.data(), uint32_t(wrongMarker.size())));

  Bytes littleEndian = good;
  std::swap(littleEndian[2], littleEndian[3]);
  // Swapping changes nothing when the two bytes are equal, so only then may the result be valid.
  EXPECT_EQ(IsValidDatagram(littleEndian.data(), uint32_t(littleEndian.size())), good[2] == good[3]);

  // A datagram of 8 bytes can be valid, as the third checksum case shows, but nothing shorter.
  for (uint32_t len = 0; len < 8; ++len) EXPECT_FALSE(IsValidDatagram(good.data(), len));
}

TEST(DatagramHeader, NetOrderFields) {
  uint8_t bytes[6] = {0x12, 0x34, 0, 0, 0, 0};
  EXPECT_EQ(uint16_t(NetOrderT<uint16_t>::At(bytes)), 0x1234);
  NetOrderT<uint32_t>::At(bytes + 1) = 0xA1B2C3D4;  // unaligned
  EXPECT_EQ(bytes[1], 0xA1);
  EXPECT_EQ(bytes[4], 0xD4);
  EXPECT_EQ(uint32_t(NetOrderT<uint32_t>::At(bytes + 1)), 0xA1B2C3D4u);
  EXPECT_EQ(BaseHeader::size() + StreamDataHeader::size(), 14u);
  EXPECT_EQ(PROTO_TYPEID(CombinedHeader), 0xFF);
  EXPECT_TRUE(IS_PACKET_TYPE_DATA_SERVICE(0xF8));
  EXPECT_FALSE(IS_PACKET_TYPE_DATA_SERVICE(0xF7));
}
