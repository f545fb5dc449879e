/*
 * Walks a caption once for its mark, then compares that character with a key after upper-casing
 * both.
 */
#include "ZeVido/zv_accel_char.h"

#include "ZeVido/zv_str_utils.h"

namespace zv {

char16_t AccelChar(std::u16string_view caption) {
  char16_t found = 0;
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    ++i;
    // In "&&&Go" the first pair is skipped whole, and the third "&" marks G.
    if (caption[i] != u'&') found = caption[i];
  }
  return found;
}

bool IsAccel(char16_t key, std::u16string_view caption) {
  char16_t accel = AccelChar(caption);
  if (accel == 0 || key == 0) return false;
  return WideToUpper(std::u16string_view(&accel, 1)) == WideToUpper(std::u16string_view(&key, 1));
}

}  // namespace zv
