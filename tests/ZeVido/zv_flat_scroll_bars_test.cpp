/*
 * Checks the flat scroll bars first as pure geometry, comparing the button and thumb rectangles
 * that FlatScrollBarParts computes, and then as pixels, sampling a few points around a client
 * after DrawFlatScrollBars.
 */
#include "ZeVido/zv_flat_scroll_bars.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gui;
using zv::TZvScrollInfo;

TEST(ZvFlatScrollBarsTest, ThumbGeometryTable) {
  struct Case {
    const char* what;
    Rect bar;
    // Filled in the order minimum, maximum, page, position.
    TZvScrollInfo info;
    bool hasThumb;
    // For 0 to 99 with page 50 the thumb is 66 * 50 / 100 = 33 long, and position 25 moves it 17
    // down the track, from 34 to 67. Page 10 would give under 7, but the thumb is held at 8. A bar
    // 40 high has a track of only 6, so it gets none.
    Rect thumb;
  };
  // A vertical bar 17 wide and 100 high: buttons of 17, a track of 66 from 17 to 83.
  const std::vector<Case> cases = {
      {"at the start", {0, 0, 17, 100}, {0, 99, 10, 0}, true, {0, 17, 17, 25}},
      {"in the middle", {0, 0, 17, 100}, {0, 99, 50, 25}, true, {0, 34, 17, 67}},
      {"at the end", {0, 0, 17, 100}, {0, 99, 10, 90}, true, {0, 75, 17, 83}},
      {"past the end stays in the track", {0, 0, 17, 100}, {0, 99, 10, 500}, true, {0, 75, 17, 83}},
      {"page equal to the range", {0, 0, 17, 100}, {0, 10, 10, 3}, true, {0, 17, 17, 77}},
      {"page beyond the range", {0, 0, 17, 100}, {0, 99, 100, 0}, true, {0, 17, 17, 83}},
      {"no page, no thumb", {0, 0, 17, 100}, {0, 99, 0, 0}, false, {}},
      {"too short a track", {0, 0, 17, 40}, {0, 99, 10, 0}, false, {}},
  };
  for (const Case& c : cases) {
    zv::TZvFlatScrollBarParts parts = zv::FlatScrollBarParts(c.bar, true, c.info);
    EXPECT_EQ(parts.hasThumb, c.hasThumb) << c.what;
    if (c.hasThumb) {
      EXPECT_EQ(parts.thumb, c.thumb) << c.what;
    }
  }
  zv::TZvFlatScrollBarParts horizontal = zv::FlatScrollBarParts({10, 50, 60, 67}, false, {});
  EXPECT_EQ(horizontal.startButton, (Rect{10, 50, 27, 67}));
  EXPECT_EQ(horizontal.endButton, (Rect{43, 50, 60, 67}));
  // Shorter than two buttons: each takes half the bar.
  zv::TZvFlatScrollBarParts shortBar = zv::FlatScrollBarParts({0, 0, 17, 20}, true, {});
  // The 20 pixels split at 10, which leaves no track between the buttons.
  EXPECT_EQ(shortBar.startButton, (Rect{0, 0, 17, 10}));
  EXPECT_EQ(shortBar.endButton, (Rect{0, 10, 17, 20}));
}

TEST(ZvFlatScrollBarsTest, BarsSitBesideTheClientAndTheCornerIsButtonFace) {
  Bitmap b(80, 80, kPixelWhite);
  Canvas canvas(b);
  zv::TZvFlatScrollBar bar;
  bar.visible = true;
  bar.info = {0, 99, 10, 0};
  zv::DrawFlatScrollBars(canvas, {0, 0, 60, 60}, bar, bar, true, clSilver);
  EXPECT_EQ(b.At(59, 59), kPixelWhite);                 // the client is not touched
  EXPECT_EQ(b.At(70, 70), ToPixel(clBtnFace));           // corner
  EXPECT_NE(b.At(65, 30), kPixelWhite);                  // vertical bar
  EXPECT_NE(b.At(30, 65), kPixelWhite);                  // horizontal bar
  // The bar is 17 wide and starts at the client's right edge, so it covers x from 60 to 76, and 77
  // is the first column outside.
  EXPECT_EQ(b.At(77, 30), kPixelWhite);                  // nothing past the bar
}

}  // namespace
