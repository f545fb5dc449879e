#pragma once
// Whole numbers typed into the window's edits, read as the toolkit's string-to-integer
// conversion reads them.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tessaly {

// Optional leading blanks, an optional sign, decimal digits, nothing after them, within the
// range of a 32-bit signed integer.
std::optional<int> ParseInteger(std::u16string_view text);

// The conversion error for `text`: "'<text>' is not a valid integer value" (UTF-8).
class IntegerConversionError : public std::runtime_error {
 public:
  explicit IntegerConversionError(std::u16string_view text);
};

// `text` without the characters up to and including the blank (controls and blanks) at both
// ends, as the edits' texts are trimmed.
std::u16string TrimBlanks(std::u16string_view text);

}  // namespace tessaly
