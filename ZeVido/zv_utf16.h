#pragma once
// Character steps over UTF-16 text: a surrogate pair is one character, a lone surrogate is one
// character of its own. Offsets are code units.

#include <string_view>

namespace zv_utf16 {

inline bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The number of code units of the character that starts at i (i below the length).
inline int CharLength(std::u16string_view s, int i) {
  return IsHigh(s[i]) && i + 1 < static_cast<int>(s.size()) && IsLow(s[i + 1]) ? 2 : 1;
}

// True when i falls between the two halves of a pair.
inline bool InsidePair(std::u16string_view s, int i) {
  return i > 0 && i < static_cast<int>(s.size()) && IsLow(s[i]) && IsHigh(s[i - 1]);
}

// i moved back to a character's start when it falls inside a pair.
inline int SnapBack(std::u16string_view s, int i) { return InsidePair(s, i) ? i - 1 : i; }

// The start of the character that ends at i (i above 0).
inline int PrevChar(std::u16string_view s, int i) { return SnapBack(s, i - 1); }

// The end of the character that starts at i (i below the length).
inline int NextChar(std::u16string_view s, int i) { return i + CharLength(s, i); }

}  // namespace zv_utf16
