/*
 * Checks the background painter by filling small white bitmaps and comparing them as letter maps,
 * where a dot is a pixel nobody painted. A table drives PaintBackground through the background
 * types with varying paint rectangle, scroll and client. Two further tests use PaintBackgroundEx
 * for the empty picture, the dither and the xor mode. The source is a 2 x 2 picture with four
 * different colours, so each letter tells which source pixel landed where.
 */
#include "ZeVido/zv_background.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "tests/gui/support/pixel_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;

constexpr Color kA = RgbColor(200, 0, 0), kB = RgbColor(0, 200, 0), kC = RgbColor(0, 0, 200),
                kD = RgbColor(200, 200, 0), kFill = RgbColor(9, 9, 9), kDither = RgbColor(255, 0, 255);

// The picture:  A B
//               C D
Bitmap Picture() { return gui::testing::FourColourPicture(kA, kB, kC, kD); }

std::vector<std::string> Map(const Bitmap& b) {
  return gui::testing::PixelMap(b, b.Bounds(),
                           {{clWhite, '.'}, {kA, 'A'}, {kB, 'B'}, {kC, 'C'}, {kD, 'D'}, {kFill, '#'}, {kDither, '*'}});
}

// One call of PaintBackground and the map it must leave. The paint rectangle limits what is
// touched, while the client rectangle places the picture.
struct Case {
  const char* what;
  TZvBkGndType type;
  Rect paint;
  Point scroll;
  Rect client;
  std::vector<std::string> expected;
  Size canvas = {6, 4};
};

TEST(ZvBackgroundTest, EachTypeFillsThePaintRectangle) {
  // Scroll is added when a pixel looks up its content: with scroll (1, 1), pixel (0, 0) shows
  // picture pixel (1, 1), which is D. With scroll (-1, 0), pixel column 0 falls on content column
  // -1 and gets the fill colour. Centring the 2 x 2 picture in 6 x 4 puts it at ((6 - 2) / 2, (4 -
  // 2) / 2) = (2, 1).
  const std::vector<Case> cases = {
      {"tiles from the client's corner", bgtTileBitmap, {0, 0, 6, 4}, {}, {0, 0, 6, 4},
       {"ABABAB", "CDCDCD", "ABABAB", "CDCDCD"}},
      {"tiles stay on the scrolled content", bgtTileBitmap, {0, 0, 6, 4}, {1, 1}, {0, 0, 8, 8},
       {"DCDCDC", "BABABA", "DCDCDC", "BABABA"}},
      {"only the paint rectangle", bgtTileBitmap, {1, 1, 4, 3}, {}, {0, 0, 6, 4},
       {"......", ".DCD..", ".BAB..", "......"}},
      {"content before the client is filled", bgtTileBitmap, {0, 0, 6, 4}, {-1, 0}, {0, 0, 6, 4},
       {"#ABABA", "#CDCDC", "#ABABA", "#CDCDC"}},
      {"stretched over the client", bgtStretchBitmap, {0, 0, 6, 4}, {}, {0, 0, 4, 4},
       {"AABB##", "AABB##", "CCDD##", "CCDD##"}},
      {"centred", bgtCenterBitmap, {0, 0, 6, 4}, {}, {0, 0, 6, 4}, {"######", "##AB##", "##CD##", "######"}},
      {"centred in a client smaller than the picture", bgtCenterBitmap, {0, 0, 6, 4}, {}, {0, 0, 1, 1},
       {"A#####", "######", "######", "######"}},
      {"top-left", bgtTopLeftBitmap, {0, 0, 6, 4}, {}, {1, 1, 6, 4}, {"######", "#AB###", "#CD###", "######"}},
      {"colour fill", bgtColorFill, {2, 0, 6, 2}, {5, 5}, {0, 0, 6, 4}, {"..####", "..####", "......", "......"}},
      {"gradient types fill with the colour", bgtVertGradient, {0, 0, 2, 1}, {}, {0, 0, 6, 4},
       {"##....", "......", "......", "......"}},
  };
  const Bitmap picture = Picture();
  for (const Case& c : cases) {
    Bitmap target(c.canvas.width, c.canvas.height, kPixelWhite);
    Canvas canvas(target);
    zv::PaintBackground(canvas, c.paint, c.type, picture, kFill, c.scroll, c.client);
    EXPECT_EQ(Map(target), c.expected) << c.what;
  }
}

TEST(ZvBackgroundTest, AnEmptyPictureIsAColourFill) {
  for (TZvBkGndType type : {bgtTileBitmap, bgtStretchBitmap, bgtCenterBitmap, bgtTopLeftBitmap}) {
    Bitmap target(3, 2, kPixelWhite);
    Canvas canvas(target);
    // Dithering is requested here, yet no dither pixel may appear. Column 2 lies outside the paint
    // rectangle and stays white.
    zv::PaintBackgroundEx(canvas, {0, 0, 2, 2}, type, Bitmap(), kFill, {}, {0, 0, 3, 2}, true, kDither, false);
    EXPECT_EQ(Map(target), (std::vector<std::string>{"##.", "##."})) << type;
  }
}

TEST(ZvBackgroundTest, TheDitherIsFixedToTheWindowAndXorUndoesItself) {
  const Bitmap picture = Picture();
  Bitmap target(6, 4, kPixelWhite);
  Canvas canvas(target);
  canvas.SetOrigin({1, 0});  // logical (0, 0) is pixel (1, 0): the checkerboard does not move with it
  zv::PaintBackgroundEx(canvas, {-1, 0, 2, 4}, bgtTileBitmap, picture, kFill, {}, {-1, 0, 5, 4}, true, kDither, false);
  zv::PaintBackgroundEx(canvas, {2, 1, 5, 3}, bgtTileBitmap, picture, kFill, {}, {-1, 0, 5, 4}, true, kDither, false);
  // Window pixels with an even x + y take the dither colour, in both paints alike, so the two
  // pieces join without a seam. The remaining pixels can only show B on even rows and C on odd
  // ones.
  EXPECT_EQ(Map(target), (std::vector<std::string>{"*B*...", "C*C*C*", "*B*B*B", "C*C..."}));

  Bitmap before(6, 4, kPixelWhite);
  for (int i = 0; i < 24; ++i) before.Set(i % 6, i / 6, MakePixel(i * 10, 255 - i * 10, i * 3));
  Bitmap xored = before;
  Canvas xcanvas(xored);
  zv::PaintBackgroundEx(xcanvas, {0, 0, 6, 4}, bgtStretchBitmap, picture, kFill, {}, {0, 0, 6, 4}, false, kDither,
                        true);
  // Stretched to 6 x 4, each picture pixel covers 3 x 2, so (0, 0) meets A: (0, 255, 0) xor (200,
  // 0, 0) gives (200, 255, 0). Xor would clear two equal alpha bytes, hence the alpha is expected
  // to be opaque again.
  EXPECT_EQ(xored.At(0, 0), (before.At(0, 0) ^ ToPixel(kA)) | 0xFF000000u);
  zv::PaintBackgroundEx(xcanvas, {0, 0, 6, 4}, bgtStretchBitmap, picture, kFill, {}, {0, 0, 6, 4}, false, kDither,
                        true);
  EXPECT_EQ(xored, before);
}

}  // namespace
