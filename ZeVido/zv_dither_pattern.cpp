/*
 * Hands out one bitmap through a weak reference, which keeps nothing alive itself, so a call after
 * the last holder has gone builds it anew.
 */
#include "ZeVido/zv_dither_pattern.h"

namespace zv {

std::shared_ptr<const gui::Bitmap> SharedDitherPattern() {
  static std::weak_ptr<const gui::Bitmap> shared;
  if (std::shared_ptr<const gui::Bitmap> existing = shared.lock()) return existing;
  auto pattern = std::make_shared<gui::Bitmap>(8, 8, gui::kPixelWhite);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 2 == 1) pattern->Set(x, y, gui::kPixelBlack);
  pattern->SetMonochrome(true);
  shared = pattern;
  return pattern;
}

}  // namespace zv
