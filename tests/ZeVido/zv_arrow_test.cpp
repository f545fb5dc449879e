/*
 * Checks zv::DrawArrow by painting into a small bitmap and comparing the result as rows of
 * letters, one letter per pixel. Arrow paints and maps for the first two tests, and also checks
 * that the canvas gets its pen back. The last test paints eight arrows on one sheet and compares
 * that with a stored golden image.
 */
#include "ZeVido/zv_arrow.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "tests/gui/support/pixel_map.h"

#include <gtest/gtest.h>
#include "tests/gui/support/golden_image.h"

#include <string>
#include <vector>

namespace {

using namespace gui;
namespace testing = gui::testing;
using zv::TZvArrowDirection;

constexpr Pixel kBack = 0xFF123456;

std::vector<std::string> Arrow(TZvArrowDirection direction, bool enabled, Rect rect = {0, 0, 11, 11}) {
  Bitmap b(11, 11, kBack);
  Canvas canvas(b);
  // Lime is neither the arrow's colour nor in the legend below, so a pen left changed by DrawArrow
  // shows in the check after the call.
  canvas.SetPen(Pen{PenStyle::Solid, clLime});
  zv::DrawArrow(canvas, rect, direction, enabled, clRed);
  EXPECT_EQ(canvas.GetPen().color, clLime);
  // Rectangles exclude their right and bottom edges, so this maps pixels 1 to 9 each way: map
  // column x is bitmap column x + 1.
  return testing::PixelMap(b, {1, 1, 10, 10}, {{ToColor(kBack), '.'}, {clRed, 'r'}, {clBtnHighlight, 'h'}, {clBtnShadow, 's'}});
}

TEST(ZvArrowTest, DirectionsAndTheGreyedLook) {
  EXPECT_EQ(Arrow(TZvArrowDirection::Up, true),
            (std::vector<std::string>{".........", ".........", "....r....", "...rrr...", "..rrrrr..", ".rrrrrrr.",
                                      ".........", ".........", "........."}));
  EXPECT_EQ(Arrow(TZvArrowDirection::Down, true),
            (std::vector<std::string>{".........", ".........", ".rrrrrrr.", "..rrrrr..", "...rrr...", "....r....",
                                      ".........", ".........", "........."}));
  EXPECT_EQ(Arrow(TZvArrowDirection::Left, true),
            (std::vector<std::string>{".........", ".....r...", "....rr...", "...rrr...", "..rrrr...", "...rrr...",
                                      "....rr...", ".....r...", "........."}));
  EXPECT_EQ(Arrow(TZvArrowDirection::Right, true),
            (std::vector<std::string>{".........", "..r......", "..rr.....", "..rrr....", "..rrrr...", "..rrr....",
                                      "..rr.....", "..r......", "........."}));
  // Greyed, the shape appears in highlight one pixel down-right with the shadow copy on top. Only
  // the shifted base row, columns 2 to 8, stays visible.
  EXPECT_EQ(Arrow(TZvArrowDirection::Up, false),
            (std::vector<std::string>{".........", ".........", "....s....", "...sss...", "..sssss..", ".sssssss.",
                                      "..hhhhhhh", ".........", "........."}));
}

TEST(ZvArrowTest, TooSmallARectangleGetsNoArrow) {
  std::vector<std::string> empty(9, ".........");
  EXPECT_EQ(Arrow(TZvArrowDirection::Left, true, {1, 1, 3, 10}), empty);
  EXPECT_EQ(Arrow(TZvArrowDirection::Right, true, {1, 1, 10, 6}), empty);
  // Five pixels are too few across an upward arrow's base even with nine in height, while the 6 x
  // 3 rectangle in the last check is enough.
  EXPECT_EQ(Arrow(TZvArrowDirection::Up, true, {1, 1, 6, 10}), empty);
  EXPECT_EQ(Arrow(TZvArrowDirection::Down, true, {1, 1, 10, 3}), empty);
  EXPECT_NE(Arrow(TZvArrowDirection::Up, true, {1, 1, 7, 4}), empty);
}

TEST(ZvArrowTest, ArrowGolden) {
  // Left, up, right, down; enabled on the first row, greyed on the second, on button face.
  Bitmap b(4 * 13 + 1, 2 * 13 + 1, ToPixel(clBtnFace));
  Canvas canvas(b);
  const TZvArrowDirection directions[] = {TZvArrowDirection::Left, TZvArrowDirection::Up, TZvArrowDirection::Right,
                                          TZvArrowDirection::Down};
  // Cells are 13 pixels apart and arrows get 12 x 12, so the last column spans 40 to 51 and leaves
  // a one-pixel margin in the 53-pixel width.
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 4; ++col)
      zv::DrawArrow(canvas, Rect::FromSize(1 + col * 13, 1 + row * 13, 12, 12), directions[col], row == 0, clBtnText);
  EXPECT_MATCHES_GOLDEN(b, "zv_arrows");
}

}  // namespace
