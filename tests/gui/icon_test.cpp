/*
 * Checks how an icon chooses among its pictures by size, and how a mask becomes transparency that
 * holds when the icon is drawn at its own size or stretched.
 */
#include "gui/icon.h"

#include <gtest/gtest.h>

namespace gui {
namespace {

TEST(IconTest, PicksThePictureForASize) {
  Icon icon;
  for (int size : {16, 48, 32}) icon.AddImage(Bitmap(size, size, 0xFF000000u + size));
  // An empty bitmap is not stored, so the count stays at three.
  icon.AddImage(Bitmap());
  EXPECT_EQ(icon.Images().size(), 3u);
  EXPECT_EQ(icon.Width(), 16);
  struct Case {
    Size asked;
    int picked;
  };
  // The smallest picture covering both dimensions wins, so 16 by 40 takes 48. If none is large
  // enough, as for 64, the largest is taken.
  const Case cases[] = {{{32, 32}, 32}, {{24, 24}, 32}, {{64, 64}, 48}, {{8, 8}, 16}, {{16, 40}, 48}};
  for (const Case& c : cases) EXPECT_EQ(icon.ImageFor(c.asked)->Width(), c.picked) << c.asked.width;
  EXPECT_EQ(Icon().ImageFor({16, 16}), nullptr);
}

TEST(IconTest, MaskedPixelsAreTransparentAndTheIconScales) {
  Bitmap picture(2, 1, ToPixel(clRed));
  Bitmap mask(2, 1, kPixelBlack);
  mask.Set(1, 0, kPixelWhite);
  const Icon icon = Icon::FromBitmap(picture, &mask);
  EXPECT_EQ(icon.Images()[0].At(0, 0), 0xFFFF0000u);
  // A white mask pixel clears the alpha and keeps the colour.
  EXPECT_EQ(icon.Images()[0].At(1, 0), 0x00FF0000u);

  Bitmap b(4, 2, kPixelWhite);
  Canvas canvas(b);
  icon.Draw(canvas, 0, 0);
  EXPECT_EQ(b.At(0, 0), ToPixel(clRed));
  EXPECT_EQ(b.At(1, 0), kPixelWhite);
  b.Fill(kPixelWhite);
  // Doubling the size turns each source pixel into a two by two block.
  icon.Draw(canvas, Rect{0, 0, 4, 2});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(b.At(x, y), x < 2 ? ToPixel(clRed) : kPixelWhite) << x << "," << y;
}

}  // namespace
}  // namespace gui
