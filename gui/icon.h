#pragma once
// An icon: one picture or several of different sizes, each with straight (not premultiplied)
// alpha in its pixels, drawn at any size.

#include <vector>

#include "gui/bitmap.h"
#include "gui/canvas.h"

namespace gui {

class Icon {
 public:
  Icon() = default;
  // An icon of one picture whose pixels are transparent where `mask` (monochrome or not) is
  // white; without a mask every pixel is opaque.
  static Icon FromBitmap(const Bitmap& image, const Bitmap* mask = nullptr);

  // Adds one picture; an empty bitmap is ignored.
  void AddImage(const Bitmap& image);
  bool IsEmpty() const { return m_images.empty(); }
  // The icon's own size: that of its first picture; 0 x 0 when empty.
  int Width() const { return m_images.empty() ? 0 : m_images.front().Width(); }
  int Height() const { return m_images.empty() ? 0 : m_images.front().Height(); }
  const std::vector<Bitmap>& Images() const { return m_images; }

  // The picture to draw at a size: the one of exactly that size, else the smallest one that is
  // at least as large both ways, else the largest; nullptr when empty.
  const Bitmap* ImageFor(Size size) const;

  // Draws at the icon's own size with its top-left at (x, y), or scaled into `dest` from the
  // picture for that size; pixels are blended by their alpha (Canvas::AlphaBlend per pixel).
  void Draw(Canvas& canvas, int x, int y) const;
  void Draw(Canvas& canvas, const Rect& dest) const;

 private:
  std::vector<Bitmap> m_images;
};

}  // namespace gui
