/*
 * Stores the pixels that controls paint into: sizes are checked before memory is taken, and
 * resizing or cutting out a part builds a second bitmap and copies the shared rows into it.
 */
#include "gui/bitmap.h"

#include <algorithm>
#include <stdexcept>

namespace gui {
namespace {

size_t CheckedPixelCount(int& width, int& height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Multiplied as long long, since 65536 by 65536 overflows a 32-bit int.
  long long count = static_cast<long long>(width) * height;
  if (count > Bitmap::kMaxPixels) throw std::length_error("bitmap too large");
  // A 0 by 50 request becomes 0 by 0, so empty bitmaps of the same kind compare equal.
  if (count == 0) width = height = 0;
  return static_cast<size_t>(count);
}

}  // namespace

Bitmap::Bitmap(int width, int height, Pixel fill) {
  size_t count = CheckedPixelCount(width, height);
  m_width = width;
  m_height = height;
  m_pixels.assign(count, fill);
}

void Bitmap::Fill(Pixel p) { std::fill(m_pixels.begin(), m_pixels.end(), p); }

void Bitmap::SetSize(int width, int height, Pixel fill) {
  if (width == m_width && height == m_height) return;
  // Built first, so a size that throws leaves this bitmap as it was.
  Bitmap resized(width, height, fill);
  int w = std::min(m_width, resized.m_width);
  int h = std::min(m_height, resized.m_height);
  for (int y = 0; y < h; ++y) std::copy_n(Row(y), w, resized.Row(y));
  resized.m_monochrome = m_monochrome;
  *this = std::move(resized);
}

Bitmap Bitmap::Copy(const Rect& rect) const {
  // Parts outside are dropped, not padded: columns 5 to 15 of a 10-wide bitmap give a copy 5 wide.
  Rect r = rect.Intersected(Bounds());
  Bitmap out(r.Width(), r.Height());
  for (int y = 0; y < out.m_height; ++y) std::copy_n(Row(r.top + y) + r.left, out.m_width, out.Row(y));
  out.m_monochrome = m_monochrome;
  return out;
}

void Bitmap::SetMonochrome(bool monochrome, Pixel white) {
  if (monochrome == m_monochrome) return;
  m_monochrome = monochrome;
  if (!monochrome) return;
  for (Pixel& p : m_pixels) p = SameRgb(p, white) ? kPixelWhite : kPixelBlack;
}

}  // namespace gui
