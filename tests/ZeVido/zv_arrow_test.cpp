#include "ZeVido/zv_arrow.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "pixel_picture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;
using zv::TZvArrowDirection;

constexpr Pixel kBack = 0xFF123456;

std::vector<std::string> Arrow(TZvArrowDirection direction, bool enabled, Rect rect = {0, 0, 11, 11}) {
  Bitmap b(11, 11, kBack);
  Canvas canvas(b);
  canvas.SetPen(Pen{PenStyle::Solid, clLime});
  zv::DrawArrow(canvas, rect, direction, enabled, clRed);
  EXPECT_EQ(canvas.GetPen().color, clLime);
  return PixelPicture(b, {1, 1, 10, 10}, kBack, {{'r', clRed}, {'h', clBtnHighlight}, {'s', clBtnShadow}});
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
  EXPECT_EQ(Arrow(TZvArrowDirection::Up, false),
            (std::vector<std::string>{".........", ".........", "....s....", "...sss...", "..sssss..", ".sssssss.",
                                      "..hhhhhhh", ".........", "........."}));
}

TEST(ZvArrowTest, TooSmallARectangleGetsNoArrow) {
  std::vector<std::string> empty(9, ".........");
  EXPECT_EQ(Arrow(TZvArrowDirection::Left, true, {1, 1, 3, 10}), empty);
  EXPECT_EQ(Arrow(TZvArrowDirection::Right, true, {1, 1, 10, 6}), empty);
  EXPECT_EQ(Arrow(TZvArrowDirection::Up, true, {1, 1, 6, 10}), empty);
  EXPECT_EQ(Arrow(TZvArrowDirection::Down, true, {1, 1, 10, 3}), empty);
  EXPECT_NE(Arrow(TZvArrowDirection::Up, true, {1, 1, 7, 4}), empty);
}

}  // namespace
