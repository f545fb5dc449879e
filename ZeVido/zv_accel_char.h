#pragma once
// Accelerator characters of captions: "&" marks the character after it, "&&" is a plain "&". A
// caption with several marks answers to the last one, as the toolkit's menus and buttons do.

#include <string_view>

namespace zv {

// The marked character; 0 when the caption has none (a lone "&" at the end marks nothing).
char16_t AccelChar(std::u16string_view caption);

// Whether `key` (one UTF-16 code unit, as a dialog character arrives) is the caption's
// accelerator, compared without regard to case in every script: the wide characters are
// compared, so Cyrillic accelerators work whatever the 8-bit code page.
bool IsAccel(char16_t key, std::u16string_view caption);

}  // namespace zv
