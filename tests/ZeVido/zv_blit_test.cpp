/*
 * Checks the two blitters pixel by pixel on tiny bitmaps. TransparentBlit has to skip one key
 * colour and leave its source unchanged; Blend has to mix by a constant weight or by each source
 * pixel's alpha, and to stretch. The Blend checks mask the alpha byte off, so they say nothing
 * about the alpha left in the target.
 */
#include "ZeVido/zv_blit.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

TEST(ZvBlitTest, TransparentBlitLeavesOutOneColourAndKeepsTheBitmap) {
  // A 4 x 4 source: a magenta border around a 2 x 2 block of red and blue.
  Bitmap source(4, 4, ToPixel(clFuchsia));
  source.Set(1, 1, ToPixel(clRed));
  source.Set(2, 1, ToPixel(clBlue));
  source.Set(1, 2, ToPixel(clBlue));
  source.Set(2, 2, ToPixel(clRed));
  Bitmap copy = source;
  Bitmap target(6, 6, ToPixel(clWhite));
  Canvas canvas(target);
  zv::TransparentBlit(canvas, 1, 2, source, {0, 0, 4, 4}, clFuchsia);
  EXPECT_EQ(source, copy);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      Pixel expected = ToPixel(clWhite);
      // The inner block starts at source (1, 1) and the blit at (1, 2), so it lands on (2, 3) to
      // (3, 4). Source (1, 1) is red and arrives at (2, 3), whose sum 5 is odd.
      if (x >= 2 && x <= 3 && y >= 3 && y <= 4) expected = ((x + y) % 2 == 1) ? ToPixel(clRed) : ToPixel(clBlue);
      EXPECT_EQ(target.At(x, y), expected) << x << "," << y;
    }
  }
}

TEST(ZvBlitTest, BlendWithAConstantOrThePixelsOwnAlpha) {
  Bitmap sourceBits(2, 2, MakePixel(200, 100, 0, 255));
  sourceBits.Set(1, 0, MakePixel(200, 100, 0, 0));    // fully transparent
  sourceBits.Set(0, 1, MakePixel(200, 100, 0, 128));  // half
  Canvas source(sourceBits);

  Bitmap constant(2, 2, MakePixel(0, 0, 200));
  Canvas cc(constant);
  zv::Blend(cc, {0, 0, 2, 2}, source, {0, 0, 2, 2}, 64);
  // (200 * 64 + 0 * 192) / 256 = 50; (0 * 64 + 200 * 192) / 256 = 150.
  EXPECT_EQ(constant.At(1, 1) & kPixelRgbMask, MakePixel(50, 25, 150) & kPixelRgbMask);

  Bitmap perPixel(2, 2, MakePixel(0, 0, 200));
  Canvas pc(perPixel);
  zv::Blend(pc, {0, 0, 2, 2}, source, {0, 0, 2, 2}, kPerPixelAlpha);
  // Alpha 255 replaces the target and alpha 0 keeps it. Alpha 128 mixes about half of each: 200
  // and 0 give 100, so the source colours are not premultiplied.
  EXPECT_EQ(perPixel.At(0, 0) & kPixelRgbMask, MakePixel(200, 100, 0) & kPixelRgbMask);
  EXPECT_EQ(perPixel.At(1, 0) & kPixelRgbMask, MakePixel(0, 0, 200) & kPixelRgbMask);
  EXPECT_EQ(perPixel.At(0, 1) & kPixelRgbMask, MakePixel(100, 50, 100) & kPixelRgbMask);

  // A 1 x 1 source stretched over the whole target.
  Bitmap stretched(3, 3, MakePixel(0, 0, 0));
  Canvas sc(stretched);
  // A constant of 256 is full weight: the source replaces the target's black entirely.
  zv::Blend(sc, {0, 0, 3, 3}, source, {0, 0, 1, 1}, 256);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(stretched.At(x, y) & kPixelRgbMask, MakePixel(200, 100, 0) & kPixelRgbMask);
}

}  // namespace
