#pragma once
// MD5 digests (RFC 1321) for the login proof and the random identifiers.
//
// One object digests one message: construct, Update any number of times, Final. Final does not
// reset the context; a second Final returns the same digest again instead of padding twice.

#include <cstdint>

class CMD5Checksum {
 public:
  static constexpr int kDigestSize = 16;

  CMD5Checksum();
  virtual ~CMD5Checksum() = default;

  // Appends `length` bytes; a length below 1 does nothing. Updating after Final is an assertion.
  void Update(const void* data, int32_t length);
  // Pads the message and writes the 16-byte digest.
  void Final(uint8_t digest[kDigestSize]);

  // The digest of one buffer.
  static void GetMD5(const void* data, int32_t length, uint8_t digest[kDigestSize]);

 private:
  void Transform(const uint8_t block[64]);

  uint32_t m_countLow = 0;   // message length in bits, low word
  uint32_t m_countHigh = 0;  // ... and high word
  uint32_t m_state[4];
  uint8_t m_buffer[64];
  bool m_bFinal = false;
  uint8_t m_digest[kDigestSize];
};
