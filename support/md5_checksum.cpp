/*
 * Computes an MD5 digest over data that may arrive in pieces. Update counts the bits, completes a
 * block left over in m_buffer, runs Transform directly on further full blocks and keeps the
 * remainder for the next call. Final sends the padding and the length through Update too, then
 * stores the state as the digest.
 */
#include "support/md5_checksum.h"

#include "support/assertion.h"

#include <cstring>

namespace {

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// p.
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// floor(abs(sin(i + 1)) * 2^32), and the rotation of each step.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

CMD5Checksum::CMD5Checksum() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, m_buffer{}, m_digest{} {}

void CMD5Checksum::Transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    // Step i = 17 is in round 1: k = (5 * 17 + 1) % 16 = 6, and the rotation is kShift[1][1] = 9.
    const uint32_t rotated = b + RotateLeft(a + f + kSine[i] + x[k], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMD5Checksum::Update(const void* data, int32_t length) {
  if (length < 1) return;
  BOOST_ASSERT(!m_bFinal);
  const uint8_t* input = static_cast<const uint8_t*>(data);
  uint32_t size = uint32_t(length);
  // Bytes waiting in m_buffer, from the bit count before this call is added.
  const uint32_t used = (m_countLow >> 3) & 63;
  const uint32_t bitsLow = size << 3;
  m_countLow += bitsLow;
  // A sum smaller than what was added means the low word wrapped, so one is carried; size >> 29
  // holds the bits that size << 3 pushed out.
  if (m_countLow < bitsLow) ++m_countHigh;
  m_countHigh += size >> 29;

  uint32_t offset = 0;
  if (used) {
    const uint32_t room = 64 - used;
    if (size < room) {
      std::memcpy(m_buffer + used, input, size);
      return;
    }
    std::memcpy(m_buffer + used, input, room);
    Transform(m_buffer);
    offset = room;
  }
  for (; offset + 64 <= size; offset += 64) Transform(input + offset);
  std::memcpy(m_buffer, input + offset, size - offset);
}

void CMD5Checksum::Final(uint8_t digest[kDigestSize]) {
  if (!m_bFinal) {
    // The length is saved first because the padding Update below changes the counters.
    uint8_t count[8];
    StoreLE(count, m_countLow);
    StoreLE(count + 4, m_countHigh);
    const uint32_t used = (m_countLow >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving 8 for the length: 3 used bytes take 53, while 60 take 60
    // and spill into a second block.
    const uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    static const uint8_t kPadding[64] = {0x80};
    Update(kPadding, int32_t(padLength));
    Update(count, 8);
    for (int i = 0; i < 4; ++i) StoreLE(m_digest + 4 * i, m_state[i]);
    // Set only after both Update calls, which assert that it is still false.
    m_bFinal = true;
  }
  std::memcpy(digest, m_digest, kDigestSize);
}

void CMD5Checksum::GetMD5(const void* data, int32_t length, uint8_t digest[kDigestSize]) {
  CMD5Checksum md5;
  md5.Update(data, length);
  md5.Final(digest);
}
