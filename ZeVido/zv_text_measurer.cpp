/*
 * Bisects for the longest prefix whose measured width is at most width.
 */
#include "ZeVido/zv_text_measurer.h"

int TZvTextMeasurer::CharsThatFit(std::u16string_view text, int width) const {
  if (width < 0) return 0;
  int low = 0;
  int high = static_cast<int>(text.size());
  while (low < high) {
    // Rounding up lets low advance when high is low + 1.
    int mid = low + (high - low + 1) / 2;
    if (TextWidth(text.substr(0, mid)) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return low;
}
