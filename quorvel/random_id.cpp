/*
 * Hashes a seed record with MD5 and folds the 16-byte digest into 32 bits, so that every digest
 * byte has a part in the id.
 */
#include "quorvel/random_id.h"

#include "platform/id_seed.h"
#include "support/md5_checksum.h"

void GenerateRandomDigest(uint32_t value, uint8_t digest[16]) {
  platform::IdSeedRecord record;  // cleared: fields no source wrote must not carry stack bytes
  uint8_t* v = record.bytes + platform::IdSeedRecord::kValue;
  // Written byte by byte, lowest first, so the record does not depend on the machine's byte order:
  // 0x01020304 is stored as 04 03 02 01.
  v[0] = uint8_t(value);
  v[1] = uint8_t(value >> 8);
  v[2] = uint8_t(value >> 16);
  v[3] = uint8_t(value >> 24);
  platform::FillIdSeed(record);
  CMD5Checksum::GetMD5(record.bytes, int32_t(sizeof(record.bytes)), digest);
}

uint32_t FoldDigest(const uint8_t digest[16]) {
  uint32_t id = 0;
  for (int word = 0; word < 4; ++word) {
    const uint8_t* p = digest + 4 * word;
    id ^= uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  return id;
}

uint32_t GenerateRandomId(uint32_t value) {
  uint8_t digest[16];
  GenerateRandomDigest(value, digest);
  return FoldDigest(digest);
}
