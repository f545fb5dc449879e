/*
 * Pins the rules of Bitmap: how odd sizes are handled, what resizing and copying keep, and how
 * colours turn into black and white.
 */
#include "gui/bitmap.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace gui {
namespace {

TEST(BitmapTest, SizesAreNeverNegativeAndNeverHuge) {
  EXPECT_TRUE(Bitmap(-3, 5).IsEmpty());
  EXPECT_EQ(Bitmap(-3, 5).GetSize(), (Size{0, 0}));
  EXPECT_THROW(Bitmap(1 << 15, 1 << 15), std::length_error);
  Bitmap b(2, 2);
  EXPECT_THROW(b.SetSize(100000, 100000), std::length_error);
  // The failed resize above left the bitmap as it was.
  EXPECT_EQ(b.GetSize(), (Size{2, 2}));
  EXPECT_EQ(b.At(-1, 0), 0u);
  b.Set(5, 5, kPixelWhite);  // outside: ignored
}

TEST(BitmapTest, NewSizeKeepsTheCommonPixelsAndCopyCutsARectangle) {
  Bitmap b(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.Set(x, y, 0xFF000000u + y * 10 + x);
  // Each pixel holds y * 10 + x, so 11 marks (1, 1); column 2 is cut off and row 2 is new.
  b.SetSize(2, 3, kPixelWhite);
  EXPECT_EQ(b.At(1, 1), 0xFF000000u + 11);
  EXPECT_EQ(b.At(0, 2), kPixelWhite);
  // The rectangle is cut to the 2 x 3 bitmap, leaving 1 x 2.
  const Bitmap part = b.Copy({1, 1, 9, 9});
  EXPECT_EQ(part.GetSize(), (Size{1, 2}));
  EXPECT_EQ(part.At(0, 0), 0xFF000000u + 11);
  EXPECT_EQ(part.At(0, 1), kPixelWhite);
}

TEST(BitmapTest, TurningMonochromeKeepsWhiteByColourOnly) {
  Bitmap b(4, 1);
  b.Set(0, 0, 0xFFFFFFFF);
  b.Set(1, 0, 0x00FFFFFF);  // white with another alpha is still white
  b.Set(2, 0, 0xFFFEFFFF);
  b.Set(3, 0, 0xFF102030);
  Bitmap keyed = b;
  b.SetMonochrome(true);
  EXPECT_TRUE(b.Monochrome());
  EXPECT_EQ(b.At(0, 0), kPixelWhite);
  EXPECT_EQ(b.At(1, 0), kPixelWhite);
  EXPECT_EQ(b.At(2, 0), kPixelBlack);
  EXPECT_EQ(b.At(3, 0), kPixelBlack);
  // With a key colour given, that colour turns white and true white turns black.
  keyed.SetMonochrome(true, 0xFF102030);
  EXPECT_EQ(keyed.At(3, 0), kPixelWhite);
  EXPECT_EQ(keyed.At(0, 0), kPixelBlack);
}

}  // namespace
}  // namespace gui
