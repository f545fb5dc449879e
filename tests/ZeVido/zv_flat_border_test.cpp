/*
 * Checks zv::DrawFlatBorder in two ways: small borders are turned into letter pictures that name
 * the colour of each pixel, and a sheet of border kinds is compared with a golden image. The
 * fixture replaces system colours before each of its tests and resets them afterwards, because the
 * golden test runs without the fixture and draws with whatever system colours are then in force.
 */
#include "ZeVido/zv_flat_border.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/draw_edge.h"
#include "gui/system_colors.h"
#include "tests/gui/support/pixel_map.h"

#include <gtest/gtest.h>
#include "tests/gui/support/golden_image.h"

#include <string>
#include <vector>

namespace {

using namespace gui;

constexpr Pixel kBack = 0xFF123456;

// Every system colour the borders use gets a colour of its own, so that each letter of a
// picture names one of them.
class FlatBorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // None of these may equal kBack, clRed or clYellow either, since Border gives those three the
    // letters '.', 'L' and 'b'.
    const std::vector<std::pair<int, Color>> colors = {
        {COLOR_BTNSHADOW, RgbColor(1, 0, 0)},   {COLOR_BTNHIGHLIGHT, RgbColor(2, 0, 0)},
        {COLOR_BTNTEXT, RgbColor(3, 0, 0)},     {COLOR_3DLIGHT, RgbColor(4, 0, 0)},
        {COLOR_3DDKSHADOW, RgbColor(5, 0, 0)},  {COLOR_BTNFACE, RgbColor(6, 0, 0)},
        {COLOR_WINDOWFRAME, RgbColor(7, 0, 0)},
    };
    for (const auto& [index, color] : colors) SetSysColor(index, color);
  }
  void TearDown() override { ResetSysColors(); }

  std::vector<std::string> Border(TZvFlatBorderType type, TZvBorderSides sides, bool active) {
    // Six pixels a side leave a 2x2 middle inside a border two pixels deep, so a '.' there proves
    // the border went no deeper.
    Bitmap b(6, 6, kBack);
    Canvas canvas(b);
    zv::DrawFlatBorder(canvas, b.Bounds(), type, sides, clRed, clYellow, active, true);
    return gui::testing::PixelMap(b, b.Bounds(),
                                  {{ToColor(kBack), '.'}, {clBtnShadow, 's'}, {clBtnHighlight, 'h'}, {clBtnText, 't'},
                                   {cl3DLight, 'l'}, {cl3DDkShadow, 'd'}, {clBtnFace, 'F'}, {clWindowFrame, 'w'},
                                   {clRed, 'L'}, {clYellow, 'b'}});
  }
};

TEST_F(FlatBorderTest, KindsTable) {
  struct Case {
    TZvFlatBorderType type;
    bool active;
    std::vector<std::string> picture;
  };
  // Each string is one pixel row, top to bottom. In "sssssh" the last pixel already belongs to the
  // right side. The F and s in the middle of fbtBigBump and fbtFramed show that these two paint a
  // third pixel inwards.
  const std::vector<Case> cases = {
      {fbtFlat, false, {"sssssh", "sbbbbh", "sb..bh", "sb..bh", "sbbbbh", "hhhhhh"}},
      {fbtFlat, true, {"sssssh", "stttlh", "st..lh", "st..lh", "sllllh", "hhhhhh"}},
      {fbtSunken, false, {"sssssh", "sdddlh", "sd..lh", "sd..lh", "sllllh", "hhhhhh"}},
      {fbtSunkenOuter, false, {"sssssh", "sbbbbh", "sb..bh", "sb..bh", "sbbbbh", "hhhhhh"}},
      {fbtRaisedInner, false, {"hhhhhs", "hbbbbs", "hb..bs", "hb..bs", "hbbbbs", "ssssss"}},
      {fbtBigBump, false, {"llllld", "ldddld", "ldFFld", "ldFFld", "llllld", "dddddd"}},
      {fbtFramed, false, {"llllld", "ldddld", "ldssld", "ldssld", "llllld", "dddddd"}},
      {fbtLine, false, {"bbbbbb", "bbbbbb", "bb..bb", "bb..bb", "bbbbbb", "wwwwww"}},
      {fbtLineBorder, false, {"wwwwww", "wbbbbw", "wb..bw", "wb..bw", "wbbbbw", "wwwwww"}},
      {fbtNone, true, {"bbbbbb", "bbbbbb", "bb..bb", "bb..bb", "bbbbbb", "bbbbbb"}},
      {fbtColorLineBorder, false, {"LLLLLL", "LbbbbL", "Lb..bL", "Lb..bL", "LbbbbL", "LLLLLL"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Border(c.type, kZvAllBorderSides, c.active), c.picture) << c.type;
}

TEST_F(FlatBorderTest, OnlyTheChosenSides) {
  // Lines run on to the edge where a side is left out: the inner bottom row is "slllll" here, but
  // "sllllh" when the right side is drawn too.
  EXPECT_EQ(Border(fbtSunken, ebsLeft | ebsBottom, false),
            (std::vector<std::string>{"sd....", "sd....", "sd....", "sd....", "slllll", "hhhhhh"}));
  EXPECT_EQ(Border(fbtColorLineBorder, ebsTop, false),
            (std::vector<std::string>{"LLLLLL", "bbbbbb", "......", "......", "......", "......"}));
  EXPECT_EQ(zv::EdgeSidesOf(ebsLeft | ebsRight), BF_LEFT | BF_RIGHT);
}

TEST(FlatBorderGoldenTest, EveryKindInactiveAndActive) {
  // The fifteen kinds left to right, inactive on the first row and active on the second, around
  // a window-coloured client, with the classic system colours.
  Bitmap b(15 * 22 + 2, 2 * 16 + 2, ToPixel(clBtnFace));
  Canvas canvas(b);
  for (int row = 0; row < 2; ++row) {
    for (int type = fbtFlat; type <= fbtColorLineBorder; ++type) {
      // Cells are 20x14 with gaps of 2. Type 14 spans x from 310 to 330, which leaves a margin of
      // 2 in the width of 332.
      Rect r = Rect::FromSize(2 + type * 22, 2 + row * 16, 20, 14);
      // The client is filled before the border, otherwise it would cover the third pixel of the
      // deeper kinds.
      canvas.FillRect(r.Inflated(-2, -2), clWindow);
      zv::DrawFlatBorder(canvas, r, static_cast<TZvFlatBorderType>(type), kZvAllBorderSides, clNavy, clWindow, row == 1,
                         true);
    }
  }
  EXPECT_MATCHES_GOLDEN(b, "zv_flat_borders");
}

}  // namespace
