#pragma once
// A bitmap of 32-bit pixels (see pixel.h) that the layer owns: every control paints into one,
// and the window host only shows the composed result. Rows run from the top, each Width()
// pixels with no padding, so Data() can be wrapped by an image of another library without a copy.
//
// A bitmap may be monochrome: then its pixels are only kPixelBlack or kPixelWhite, and copies
// between it and a colour bitmap convert as the platform does (see Canvas::BitBlt). Bitmaps are
// values: copying one copies its pixels.

#include <vector>

#include "gui/pixel.h"
#include "gui/rect.h"

namespace gui {

class Bitmap {
 public:
  // A bitmap holds at most this many pixels (a 16384 x 16384 square); a larger size throws
  // std::length_error, so that a corrupt size from a file never becomes a huge allocation.
  static constexpr long long kMaxPixels = 1LL << 28;

  Bitmap() = default;
  // Negative sizes count as 0; an empty bitmap has no pixels.
  Bitmap(int width, int height, Pixel fill = kPixelBlack);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  Size GetSize() const { return {m_width, m_height}; }
  Rect Bounds() const { return {0, 0, m_width, m_height}; }
  bool IsEmpty() const { return m_width == 0 || m_height == 0; }

  // Row y (0 <= y < Height()) of Width() pixels.
  Pixel* Row(int y) { return m_pixels.data() + static_cast<size_t>(y) * m_width; }
  const Pixel* Row(int y) const { return m_pixels.data() + static_cast<size_t>(y) * m_width; }
  Pixel* Data() { return m_pixels.data(); }
  const Pixel* Data() const { return m_pixels.data(); }

  // A pixel outside the bitmap reads as 0 and is not written.
  Pixel At(int x, int y) const { return Bounds().Contains(Point{x, y}) ? Row(y)[x] : 0; }
  void Set(int x, int y, Pixel p) {
    if (Bounds().Contains(Point{x, y})) Row(y)[x] = p;
  }
  void Fill(Pixel p);

  // A new size; the pixels that both sizes cover keep their values, new ones get `fill`.
  void SetSize(int width, int height, Pixel fill = kPixelBlack);

  // The pixels of `rect` (clipped to the bitmap) as a bitmap of their own, monochrome when this
  // one is.
  Bitmap Copy(const Rect& rect) const;

  bool Monochrome() const { return m_monochrome; }
  // Turning monochrome converts every pixel whose colour channels equal `white` to white and
  // every other pixel to black (the platform's rule for a colour source); turning back to colour
  // keeps the black and white pixels as they are.
  void SetMonochrome(bool monochrome, Pixel white = kPixelWhite);

  // Same size, same kind and the same pixels, alpha bytes included.
  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  int m_width = 0;
  int m_height = 0;
  bool m_monochrome = false;
  std::vector<Pixel> m_pixels;
};

}  // namespace gui
