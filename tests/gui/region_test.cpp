/*
 * Checks region arithmetic on small integer rectangles, first by hand-worked examples and then at
 * random. Regions are built by chaining United and Subtracted on an initially empty region, and
 * results are compared through Rects(), equality, Contains and ForEachRun. Rectangles are
 * half-open: right and bottom are the first column and row outside. The last test rests on no
 * worked answers, as it repeats each step on a grid of booleans and compares pixel by pixel.
 */
#include "gui/region.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gui/bitmap.h"

namespace gui {
namespace {

// Unites one rectangle at a time, so the rectangles may touch, overlap or nest; an empty list
// gives an empty region.
Region Of(std::initializer_list<Rect> rects) {
  Region r;
  for (const Rect& rect : rects) r = r.United(Region(rect));
  return r;
}

// The rows split wherever the set of runs changes. For the union, rows 0-1 hold only a (0..4),
// rows 2-3 hold both (0..6) and rows 4-5 only b (2..6), hence three rectangles, listed top to
// bottom and left to right. The xor has a gap in rows 2-3, so that band gives two rectangles.
TEST(RegionTest, CombinesTwoOverlappingRectanglesIntoRowRuns) {
  const Region a(Rect{0, 0, 4, 4}), b(Rect{2, 2, 6, 6});
  struct Case {
    const char* what;
    Region result;
    std::vector<Rect> rects;
  };
  const Case cases[] = {
      {"union", a.United(b), {{0, 0, 4, 2}, {0, 2, 6, 4}, {2, 4, 6, 6}}},
      {"intersection", a.Intersected(b), {{2, 2, 4, 4}}},
      {"a minus b", a.Subtracted(b), {{0, 0, 4, 2}, {0, 2, 2, 4}}},
      {"b minus a", b.Subtracted(a), {{4, 2, 6, 4}, {2, 4, 6, 6}}},
      {"xor", a.Xored(b), {{0, 0, 4, 2}, {0, 2, 2, 4}, {4, 2, 6, 4}, {2, 4, 6, 6}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.Rects(), c.rects) << c.what;
}

// Touching runs in a row, equal neighbouring rows and a contained rectangle must all merge,
// otherwise equality would depend on how a region was built. A zero-width rectangle counts as
// empty.
TEST(RegionTest, EqualPixelSetsHaveOneForm) {
  EXPECT_EQ(Of({{0, 0, 2, 2}, {2, 0, 4, 2}}), Region(Rect{0, 0, 4, 2}));
  EXPECT_EQ(Of({{0, 0, 4, 2}, {0, 2, 4, 4}}), Region(Rect{0, 0, 4, 4}));
  EXPECT_EQ(Of({{0, 0, 4, 4}, {1, 1, 3, 3}}), Region(Rect{0, 0, 4, 4}));
  EXPECT_EQ(Region(Rect{0, 0, 4, 4}).Subtracted(Region(Rect{-1, -1, 5, 5})), Region());
  EXPECT_TRUE(Region(Rect{3, 3, 3, 9}).IsEmpty());
  EXPECT_EQ(Region(Rect{0, 0, 4, 4}).Translated(10, -2), Region(Rect{10, -2, 14, 2}));
}

TEST(RegionTest, RingAnswersMembershipAndBounds) {
  const Region ring = Region(Rect{0, 0, 6, 6}).Subtracted(Region(Rect{2, 2, 4, 4}));
  EXPECT_EQ(ring.Bounds(), (Rect{0, 0, 6, 6}));
  // The hole covers 2..3 on both axes, so (2,2) is out while (4,3) is back on the ring; (6,5) is
  // out because the right edge is exclusive.
  const struct {
    Point p;
    bool inside;
  } points[] = {{{0, 0}, true}, {{5, 5}, true}, {{6, 5}, false}, {{1, 3}, true}, {{2, 2}, false},
                {{3, 3}, false}, {{4, 3}, true}, {{3, 4}, true}, {{-1, 0}, false}, {{0, 6}, false}};
  for (const auto& c : points) EXPECT_EQ(ring.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  // The hole lies within the bounds, so an answer taken from Bounds() alone would wrongly be true.
  // The next rectangle reaches column 4, which is on the ring.
  EXPECT_FALSE(ring.Intersects({2, 2, 4, 4}));
  EXPECT_TRUE(ring.Intersects({3, 3, 5, 5}));
  EXPECT_EQ(Region().Bounds(), Rect());
}

TEST(RegionTest, ShapeOfAPictureIsItsNonTransparentRuns) {
  const Pixel t = MakePixel(255, 0, 255), o = MakePixel(10, 20, 30);
  Bitmap picture(5, 3, t);
  // Row 0: ..XX.   row 1: X.X.X (one pixel transparent by colour, drawn with another alpha)
  // row 2: ..XX.
  picture.Set(2, 0, o);
  picture.Set(3, 0, o);
  picture.Set(0, 1, o);
  // Only the alpha differs from the transparent pixel, so a comparison of whole pixel values would
  // join columns 0 to 2 into one run.
  picture.Set(1, 1, t & 0x00FFFFFF);
  picture.Set(2, 1, o);
  picture.Set(4, 1, o);
  picture.Set(2, 2, o);
  picture.Set(3, 2, o);
  const Region shape = Region::FromBitmap(picture, t);
  EXPECT_EQ(shape.Rects(), (std::vector<Rect>{{2, 0, 4, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {4, 1, 5, 2}, {2, 2, 4, 3}}));
}

// Random rectangle sets against a plain pixel grid: every operation holds the right pixels, and
// ForEachRun visits exactly them.
TEST(RegionTest, OperationsAgreeWithAPixelGrid) {
  // Coordinates run from -2 to 13, so the grid is 16 by 16 and pixel (x, y) sits at (y + 2) * 16 +
  // x + 2: (-2,-2) is index 0 and (13,13) is index 255.
  constexpr int kSize = 12;
  using Grid = std::vector<bool>;
  std::mt19937 random(25);
  auto randomRect = [&] {
    std::uniform_int_distribution<int> coordinate(-2, kSize + 1);
    int x0 = coordinate(random), x1 = coordinate(random), y0 = coordinate(random), y1 = coordinate(random);
    return Rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  };
  // Applies the same steps to the region and to the grid. With n = 0 both stay empty, and about
  // one step in four subtracts, which makes holes and split rows.
  auto randomRegion = [&](Grid& grid) {
    Region r;
    grid.assign((kSize + 4) * (kSize + 4), false);
    int n = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < n; ++i) {
      Rect rect = randomRect();
      bool subtract = std::uniform_int_distribution<int>(0, 3)(random) == 0;
      r = subtract ? r.Subtracted(Region(rect)) : r.United(Region(rect));
      for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) grid[(y + 2) * (kSize + 4) + x + 2] = !subtract;
    }
    return r;
  };
  for (int round = 0; round < 300; ++round) {
    Grid ga, gb;
    const Region a = randomRegion(ga), b = randomRegion(gb);
    const struct {
      Region result;
      bool (*keep)(bool, bool);
    } ops[] = {{a.United(b), [](bool x, bool y) { return x || y; }},
               {a.Intersected(b), [](bool x, bool y) { return x && y; }},
               {a.Subtracted(b), [](bool x, bool y) { return x && !y; }},
               {a.Xored(b), [](bool x, bool y) { return x != y; }}};
    for (const auto& op : ops) {
      Grid visited((kSize + 4) * (kSize + 4), false);
      // The clip spans the whole grid, so no run is cut short.
      op.result.ForEachRun({-2, -2, kSize + 2, kSize + 2}, [&](int y, int left, int right) {
        for (int x = left; x < right; ++x) visited[(y + 2) * (kSize + 4) + x + 2] = true;
      });
      for (int y = -2; y < kSize + 2; ++y)
        for (int x = -2; x < kSize + 2; ++x) {
          const int i = (y + 2) * (kSize + 4) + x + 2;
          const bool expected = op.keep(ga[i], gb[i]);
          ASSERT_EQ(op.result.Contains(Point{x, y}), expected) << "round " << round << " at " << x << "," << y;
          ASSERT_EQ(visited[i], expected) << "round " << round << " at " << x << "," << y;
        }
      // The canonical form: rebuilding from its own rectangles gives the same region.
      Region rebuilt;
      for (const Rect& r : op.result.Rects()) rebuilt = rebuilt.United(Region(r));
      ASSERT_EQ(rebuilt, op.result) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace gui
