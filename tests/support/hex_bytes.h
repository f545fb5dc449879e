#pragma once
// Byte strings written as hex, for tests that compare wire bytes with fixed vectors.

#include <cstdint>
#include <cstdio>
#include <string>

// "71 01 F8 8A" -> the four bytes; blanks between the pairs are optional.
inline std::string HexBytes(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(char(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// The bytes as upper-case hex pairs separated by blanks, as the vectors are written.
inline std::string ToHex(const std::string& bytes) {
  std::string out;
  char pair[4];
  for (unsigned char c : bytes) {
    std::snprintf(pair, sizeof(pair), "%02X", c);
    if (!out.empty()) out += ' ';
    out += pair;
  }
  return out;
}
