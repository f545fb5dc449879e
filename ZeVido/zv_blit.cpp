#include "ZeVido/zv_blit.h"

namespace zv {

void TransparentBlit(gui::Canvas& target, int x, int y, const gui::Bitmap& bitmap, const gui::Rect& sourceRect,
                     gui::Color transparent) {
  target.TransparentBlt(gui::Rect::FromSize(x, y, sourceRect.Width(), sourceRect.Height()), bitmap, sourceRect,
                        transparent);
}

void Blend(gui::Canvas& target, const gui::Rect& targetRect, const gui::Canvas& source, const gui::Rect& sourceRect,
           int opacity) {
  if (targetRect.IsEmpty() || sourceRect.IsEmpty()) return;
  // The source part in a 32-bit bitmap of the target's size, alpha bytes kept.
  gui::Bitmap part(targetRect.Width(), targetRect.Height(), 0);
  gui::Canvas partCanvas(part);
  partCanvas.StretchBlt(part.Bounds(), source, sourceRect, gui::SRCCOPY);
  target.AlphaBlend(targetRect, part, part.Bounds(), opacity);
}

}  // namespace zv
