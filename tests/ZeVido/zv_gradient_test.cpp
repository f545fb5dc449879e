#include "ZeVido/zv_gradient.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"

#include <gtest/gtest.h>
#include "tests/gui/support/golden_image.h"

#include <vector>

namespace {

using namespace gui;

constexpr Pixel kBack = 0xFF123456;

// The red channel of each column of row 0, or -1 where nothing was drawn.
std::vector<int> Reds(const Bitmap& b, int row = 0) {
  std::vector<int> out;
  for (int x = 0; x < b.Width(); ++x) out.push_back(b.At(x, row) == kBack ? -1 : static_cast<int>(PixelRed(b.At(x, row))));
  return out;
}

TEST(ZvGradientTest, BandTable) {
  struct Case {
    int steps;
    Color end;
    std::vector<int> reds;
  };
  const std::vector<Case> cases = {
      {4, RgbColor(90, 0, 0), {0, 0, 0, 30, 30, 60, 60, 60, 90, 90}},
      {2, RgbColor(90, 0, 0), {0, 0, 0, 0, 0, 90, 90, 90, 90, 90}},
      // More bands than pixels: some are empty, the ends still reach both colours.
      {16, RgbColor(90, 0, 0), {0, 12, 18, 30, 42, 48, 60, 66, 78, 90}},
      // One band is the start colour; no band draws nothing.
      {1, RgbColor(90, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0, RgbColor(90, 0, 0), {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {-3, RgbColor(90, 0, 0), {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      // Equal colours fill solidly.
      {4, RgbColor(0, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bitmap b(10, 3, kBack);
    Canvas canvas(b);
    zv::DrawGradient(canvas, b.Bounds(), clBlack, c.end, false, c.steps);
    EXPECT_EQ(Reds(b), c.reds) << c.steps;
    EXPECT_EQ(Reds(b, 2), c.reds) << c.steps;
  }
}

TEST(ZvGradientTest, VerticalAndClippedPartsMatchTheWholeGradient) {
  Bitmap whole(12, 12, kBack);
  Canvas wc(whole);
  zv::DrawGradient(wc, whole.Bounds(), clBtnFace, clNavy, true, 5);
  for (int y = 1; y < 12; ++y) EXPECT_EQ(whole.At(0, y), whole.At(11, y));
  EXPECT_EQ(whole.At(0, 0), ToPixel(clBtnFace));
  EXPECT_EQ(whole.At(0, 11), ToPixel(clNavy));

  // A control at (3, 4) of the gradient's area paints its own 5 x 6 part.
  Bitmap part(5, 6, kBack);
  Canvas pc(part);
  zv::DrawGradientClipped(pc, part.Bounds(), whole.Bounds(), {3, 4}, clBtnFace, clNavy, true, 5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(part.At(x, y), whole.At(x + 3, y + 4)) << x << "," << y;

  // A paint rectangle partly outside the gradient fills only what the gradient covers.
  Bitmap edge(5, 5, kBack);
  Canvas ec(edge);
  zv::DrawGradientClipped(ec, edge.Bounds(), {0, 0, 12, 12}, {10, 0}, clBlack, clWhite, false, 1);
  EXPECT_EQ(edge.At(1, 0), kPixelBlack);
  EXPECT_EQ(edge.At(2, 0), kBack);
}

TEST(ZvGradientTest, GradientGolden) {
  // Horizontal in 16 and in 5 bands, vertical in 16 bands, and a single band.
  Bitmap b(66, 4 * 12 + 2, kPixelWhite);
  Canvas canvas(b);
  zv::DrawGradient(canvas, {1, 1, 65, 11}, clNavy, clBtnFace, false, 16);
  zv::DrawGradient(canvas, {1, 13, 65, 23}, clMaroon, clYellow, false, 5);
  zv::DrawGradient(canvas, {1, 25, 65, 35}, clBtnFace, clTeal, true, 16);
  zv::DrawGradient(canvas, {1, 37, 65, 47}, clGreen, clWhite, false, 1);
  EXPECT_MATCHES_GOLDEN(b, "zv_gradients");
}

}  // namespace
