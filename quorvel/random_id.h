#pragma once
// Hard-to-guess 32-bit values: stream and tunnel ids, and the nonces of the login messages.
//
// Every call hashes a fresh seed record (platform/id_seed.h) with MD5 and keeps no state, so any
// thread may call at any time. Nothing here makes ids unique; the connection registries refuse a
// repeated id themselves.

#include <cstdint>

// The MD5 digest of a seed record that starts with `value` (callers pass TickCount()).
void GenerateRandomDigest(uint32_t value, uint8_t digest[16]);
// The exclusive or of the digest's four little-endian words.
uint32_t FoldDigest(const uint8_t digest[16]);
// FoldDigest of GenerateRandomDigest(value).
uint32_t GenerateRandomId(uint32_t value);
