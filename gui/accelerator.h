#pragma once
// Accelerator characters of captions: "&Выход" is reached with В (Alt+В, or В alone where the
// focused control takes no characters). Matching ignores case for Latin, the Latin-1 letters and
// Cyrillic, so that the accelerator works with either case and Caps Lock.

#include <string_view>

namespace gui {

// The accelerator of a caption: the character after its first single '&' ("&&" is a literal
// '&'), or 0 when it has none.
char16_t AccelChar(std::u16string_view caption);
// Whether `key` (a typed character) is the caption's accelerator.
bool IsAccel(char16_t key, std::u16string_view caption);
// The upper-case form of a Latin, Latin-1 or Cyrillic letter; every other character unchanged.
char16_t UpperCase(char16_t c);
char16_t LowerCase(char16_t c);

}  // namespace gui
