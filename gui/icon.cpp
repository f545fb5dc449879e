/*
 * Stores an icon's pictures and picks one by the size of the destination rectangle, which the
 * canvas then scales and blends by alpha.
 */
#include "gui/icon.h"

namespace gui {
namespace {

// Widened before multiplying, so large pictures do not overflow int.
long long Area(const Bitmap& b) { return static_cast<long long>(b.Width()) * b.Height(); }

}  // namespace

Icon Icon::FromBitmap(const Bitmap& image, const Bitmap* mask) {
  Bitmap picture(image.Width(), image.Height());
  for (int y = 0; y < image.Height(); ++y)
    for (int x = 0; x < image.Width(); ++x) {
      bool transparent = mask && SameRgb(mask->At(x, y), kPixelWhite);
      // Only the colour is kept from the source; its own alpha is replaced.
      picture.Row(y)[x] = (image.Row(y)[x] & kPixelRgbMask) | (transparent ? 0u : 0xFF000000u);
    }
  Icon icon;
  icon.AddImage(picture);
  return icon;
}

void Icon::AddImage(const Bitmap& image) {
  if (!image.IsEmpty()) m_images.push_back(image);
}

const Bitmap* Icon::ImageFor(Size size) const {
  const Bitmap* larger = nullptr;
  const Bitmap* largest = nullptr;
  for (const Bitmap& b : m_images) {
    if (b.Width() == size.width && b.Height() == size.height) return &b;
    // With pictures of 16, 32 and 48 pixels square, asking for 24 gives 32 and asking for 64 gives
    // 48.
    if (b.Width() >= size.width && b.Height() >= size.height && (!larger || Area(b) < Area(*larger))) larger = &b;
    if (!largest || Area(b) > Area(*largest)) largest = &b;
  }
  return larger ? larger : largest;
}

void Icon::Draw(Canvas& canvas, int x, int y) const { Draw(canvas, Rect::FromSize(x, y, Width(), Height())); }

void Icon::Draw(Canvas& canvas, const Rect& dest) const {
  const Bitmap* picture = ImageFor(dest.GetSize());
  if (picture) canvas.AlphaBlend(dest, *picture, picture->Bounds(), kPerPixelAlpha);
}

}  // namespace gui
