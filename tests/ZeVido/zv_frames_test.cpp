/*
 * Paints bevels and side lines into small bitmaps and compares the result with letter pictures, so
 * a wrong pixel shows at its place in the failed string. Picture turns an area into those strings,
 * with the background as a dot. Shade derivation and centring are checked as plain values, and a
 * golden image covers whole bevels on three base colours.
 */
#include "ZeVido/zv_frames.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "tests/gui/support/pixel_map.h"

#include <gtest/gtest.h>
#include "tests/gui/support/golden_image.h"

#include <string>
#include <vector>

namespace {

using namespace gui;

constexpr Pixel kBack = 0xFF123456;

// '.' for the untouched background, the legend's letters for the rest.
std::vector<std::string> Picture(const Bitmap& b, const Rect& area, const std::vector<std::pair<char, Color>>& names) {
  gui::testing::Legend legend = {{ToColor(kBack), '.'}};
  for (const auto& [letter, color] : names) legend.push_back({color, letter});
  return gui::testing::PixelMap(b, area, legend);
}

TEST(ZvFramesTest, BevelStatesTakeTheirFourShades) {
  // h highlight, d dark shadow, f face, s shadow.
  const std::vector<std::pair<char, Color>> names = {
      {'h', clBtnHighlight}, {'d', cl3DDkShadow}, {'f', clBtnFace}, {'s', clBtnShadow}};
  struct Case {
    bool raised, pressed, thin;
    std::vector<std::string> picture;
  };
  // The rectangle is 5 x 5 and a full bevel is two pixels deep, so one centre pixel stays
  // background; the thin form draws the outer ring alone. The bottom and right lines own the
  // shared corners: raised gives hhhhd on top and ddddd below.
  const std::vector<Case> cases = {
      {true, false, false, {"hhhhd", "hffsd", "hf.sd", "hsssd", "ddddd"}},
      {false, false, false, {"hhhhs", "hfffs", "hf.fs", "hfffs", "sssss"}},
      {true, true, false, {"ddddh", "dssfh", "ds.fh", "dfffh", "hhhhh"}},
      {false, true, false, {"ssssh", "sfffh", "sf.fh", "sfffh", "hhhhh"}},
      {true, false, true, {"hhhhd", "h...d", "h...d", "h...d", "ddddd"}},
  };
  for (const Case& c : cases) {
    Bitmap b(7, 7, kBack);
    Canvas canvas(b);
    zv::DrawBevel(canvas, {1, 1, 6, 6}, clBtnFace, c.raised, c.pressed, c.thin);
    EXPECT_EQ(Picture(b, {1, 1, 6, 6}, names), c.picture) << c.raised << c.pressed << c.thin;
    EXPECT_EQ(Picture(b, {0, 0, 7, 1}, names), std::vector<std::string>{"......."});
  }
}

TEST(ZvFramesTest, BevelShadesOfAnyOtherColourComeFromItsLightness) {
  // Silver: lightness 190 -> highlight 239 (at most), dark 95, shadow 127.
  zv::TZvBevelColors silver = zv::BevelColorsOf(clSilver);
  // Full lightness is 252, so 239 becomes 239 * 255 / 252 = 241.8, rounded to 242; likewise 95
  // gives 96 and 127 gives 129.
  EXPECT_EQ(silver.highlight, RgbColor(242, 242, 242));
  EXPECT_EQ(silver.dark, RgbColor(96, 96, 96));
  EXPECT_EQ(silver.shadow, RgbColor(129, 129, 129));
  EXPECT_EQ(silver.face, clSilver);
  zv::TZvBevelColors black = zv::BevelColorsOf(clBlack);
  EXPECT_EQ(black.highlight, clBtnHighlight);
  EXPECT_EQ(black.dark, cl3DDkShadow);
  EXPECT_EQ(black.shadow, clBtnShadow);
  EXPECT_EQ(black.face, clBlack);
}

TEST(ZvFramesTest, SideLinesAndCentring) {
  Bitmap b(6, 5, kBack);
  Canvas canvas(b);
  Rect inside = zv::DrawSideLines(canvas, {0, 0, 6, 5}, BF_TOP | BF_RIGHT, clRed, clBlue);
  // Just the sides drawn are taken off: top 0 to 1, right 6 to 5. The corner pixel goes to the
  // right line.
  EXPECT_EQ(inside, (Rect{0, 1, 5, 5}));
  EXPECT_EQ(Picture(b, b.Bounds(), {{'r', clRed}, {'b', clBlue}}),
            (std::vector<std::string>{"rrrrrb", ".....b", ".....b", ".....b", ".....b"}));

  // Right and bottom are the last pixel, not one past it: left (10 - 4) / 2 = 3, right 3 + 4 - 1 =
  // 6. An odd rest rounds up (6.5 to 7), and a box larger than its area is cut to it.
  EXPECT_EQ(zv::CenterRect(4, 7, 10, 20), (Rect{3, 7, 6, 13}));
  EXPECT_EQ(zv::CenterRect(4, 7, 3, 5), (Rect{0, 0, 2, 4}));
  EXPECT_EQ(zv::CenterRect(5, 5, 6, 6), (Rect{1, 1, 5, 5}));
}

TEST(ZvFramesTest, BevelGolden) {
  // Rows: button face, silver, navy; columns: the four states, then the thin raised one.
  Bitmap b(5 * 18 + 2, 3 * 18 + 2, ToPixel(clWhite));
  Canvas canvas(b);
  const Color bases[] = {clBtnFace, clSilver, clNavy};
  for (int row = 0; row < 3; ++row) {
    const bool states[][3] = {{true, false, false}, {false, false, false}, {true, true, false}, {false, true, false},
                              {true, false, true}};
    for (int col = 0; col < 5; ++col) {
      Rect r = Rect::FromSize(2 + col * 18, 2 + row * 18, 16, 16);
      // DrawBevel leaves the middle unpainted, so the face goes down first.
      canvas.FillRect(r, bases[row]);
      zv::DrawBevel(canvas, r, bases[row], states[col][0], states[col][1], states[col][2]);
    }
  }
  EXPECT_MATCHES_GOLDEN(b, "zv_bevels");
}

}  // namespace
