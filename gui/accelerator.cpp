/*
 * Finds a caption's accelerator by scanning for its first unpaired '&', and compares typed keys
 * with it through case mapping done by code-point offsets, so the result doesn't depend on any
 * locale.
 */
#include "gui/accelerator.h"

namespace gui {

char16_t UpperCase(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) || (c >= 0x0430 && c <= 0x044F))
    return static_cast<char16_t>(c - 0x20);
  if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);  // ѐ .. џ
  // The capital of this letter lies outside Latin-1, so no range offset reaches it.
  if (c == 0x00FF) return 0x0178;
  return c;
}

char16_t LowerCase(char16_t c) {
  if ((c >= u'A' && c <= u'Z') || (c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) || (c >= 0x0410 && c <= 0x042F))
    return static_cast<char16_t>(c + 0x20);
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ѐ .. Џ
  if (c == 0x0178) return 0x00FF;
  return c;
}

char16_t AccelChar(std::u16string_view caption) {
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {
      // Steps over both halves of the pair: "A&&B&C" gives C, not B.
      ++i;
      continue;
    }
    return caption[i + 1];
  }
  return 0;
}

bool IsAccel(char16_t key, std::u16string_view caption) {
  char16_t accel = AccelChar(caption);
  return accel != 0 && UpperCase(accel) == UpperCase(key);
}

}  // namespace gui
