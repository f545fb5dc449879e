#pragma once
// Names compared without regard to the case of ASCII letters: theme class names ("BUTTON"),
// font face names and colour names, which the platform compares that way. Other characters must
// be equal.

#include <string_view>

namespace gui {

template <class Char>
constexpr Char AsciiLower(Char c) {
  return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
}

template <class Char>
constexpr bool EqualNoCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

constexpr bool EqualNoCase(std::string_view a, std::string_view b) { return EqualNoCase<char>(a, b); }
constexpr bool EqualNoCase(std::u16string_view a, std::u16string_view b) { return EqualNoCase<char16_t>(a, b); }

}  // namespace gui
