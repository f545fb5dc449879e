/*
 * Turns typed text into a 32-bit integer or nothing, trims it, and words the error for text that
 * fails to convert; none of it keeps state.
 */
#include "frontend/integer_text.h"

#include "gui/code_page.h"

#include <climits>

namespace tessaly {

std::optional<int> ParseInteger(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  // Empty text, blanks alone and a lone sign all end here, without a number.
  if (i == text.size()) return std::nullopt;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    value = value * 10 + (text[i] - u'0');
    // One past INT_MAX must pass until the sign is known: "-2147483648" is valid, while
    // "2147483648" fails at the last check. Stopping here also keeps long digit strings from
    // overflowing value.
    if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return static_cast<int>(value);
}

IntegerConversionError::IntegerConversionError(std::u16string_view text)
    : std::runtime_error("'" + gui::WideToAnsi(text, gui::CodePage::Utf8) + "' is not a valid integer value") {}

std::u16string TrimBlanks(std::u16string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && text[first] <= u' ') ++first;
  while (last > first && text[last - 1] <= u' ') --last;
  return std::u16string(text.substr(first, last - first));
}

}  // namespace tessaly
