/*
 * Checks image lists by writing pictures as rows of letters, drawing list images onto a small
 * bitmap and reading that back as letters. Picture and Drawn share kLegend, one turning letters
 * into pixels and the other pixels into letters. The tests cover cutting strips into cells,
 * changing the list and telling its listeners, copying without a mask, and the disabled look.
 */
#include "gui/image_list.h"

#include <gtest/gtest.h>

#include "tests/gui/support/pixel_map.h"

namespace gui {
namespace {

using Rows = std::vector<std::string>;

const testing::Legend kLegend = {{clWhite, '.'}, {clRed, 'R'},     {clBlue, 'B'},        {clBlack, 'K'},
                                 {clYellow, 'Y'}, {clBtnFace, 'F'}, {clBtnShadow, 'S'}, {clFuchsia, 'M'}};

// Pictures written as rows of legend letters.
Bitmap Picture(const Rows& rows) {
  // The first row sets the width, so there must be at least one row and no later row may be
  // shorter.
  Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      for (const auto& [color, symbol] : kLegend)
        if (rows[y][x] == symbol) b.Set(x, y, ToPixel(color));
  return b;
}

// Drawing at 1, 1 leaves a white margin on all sides of a two by two cell, where stray pixels
// would show.
Rows Drawn(const ImageList& list, int index, Color background = clNone, bool enabled = true) {
  Bitmap b(5, 4, kPixelWhite);
  Canvas canvas(b);
  list.DrawEx(canvas, 1, 1, index, background, enabled);
  return testing::PixelMap(b, b.Bounds(), kLegend);
}

TEST(ImageListTest, MaskedStripIsCutIntoCellsThatDrawTransparently) {
  ImageList list(2, 2);
  // Six columns cut into cells of two make three images, and the result is the index of the first.
  // Image 1 is BB over MB, and its M becomes transparent.
  EXPECT_EQ(list.AddMasked(Picture({"RRBBKK", "RMMBKK"}), clFuchsia), 0);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(Drawn(list, 1), (Rows{".....", ".BB..", "..B..", "....."}));
  EXPECT_EQ(Drawn(list, 1, clYellow), (Rows{".....", ".BB..", ".YB..", "....."}));
  EXPECT_EQ(Drawn(list, 0), (Rows{".....", ".RR..", ".R...", "....."}));

  // A picture narrower than a cell is one image; the rest of the cell is transparent.
  EXPECT_EQ(list.Add(Picture({"R"})), 3);
  EXPECT_EQ(Drawn(list, 3), (Rows{".....", ".R...", ".....", "....."}));
  EXPECT_EQ(list.Add(Bitmap()), -1);
}

TEST(ImageListTest, ReplaceAndDeleteRefuseBadIndexesAndTellListeners) {
  ImageList list(2, 2);
  int changes = 0;
  const int id = list.AddChangeListener([&] { ++changes; });
  list.AddMasked(Picture({"RRBB", "RRBB"}), clFuchsia);
  EXPECT_TRUE(list.ReplaceMasked(1, Picture({"KM", "MK"}), clFuchsia));
  EXPECT_EQ(Drawn(list, 1), (Rows{".....", ".K...", "..K..", "....."}));
  // The strip of four columns made images 0 and 1, so index 2 is just past the end.
  EXPECT_FALSE(list.Replace(2, Picture({"KK", "KK"})));
  EXPECT_TRUE(list.Delete(0));
  // Deleting image 0 moved the other one down to 0, so 1 is no longer valid.
  EXPECT_FALSE(list.Delete(1));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(Drawn(list, 0), (Rows{".....", ".K...", "..K..", "....."}));
  EXPECT_EQ(Drawn(list, 7), (Rows{".....", ".....", ".....", "....."}));
  EXPECT_EQ(list.Image(1), nullptr);
  // One call each for the add, the replace and the delete. A strip of two images counts once, and
  // the refused calls tell nobody.
  EXPECT_EQ(changes, 3);
  list.RemoveChangeListener(id);
  list.Clear();
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(list.Count(), 0);
}

TEST(ImageListTest, UnmaskedListCopiesEveryPixelWithItsAlpha) {
  ImageList list(1, 1, false);
  list.Add(Bitmap(1, 1, 0x80112233));
  Bitmap b(1, 1, kPixelWhite);
  Canvas canvas(b);
  list.Draw(canvas, 0, 0, 0);
  // Copied with its alpha and not blended: the white that was there leaves no trace.
  EXPECT_EQ(b.At(0, 0), 0x80112233u);
}

// Disabled: the visible pixels that are not white, in highlight one pixel right and down, then
// in shadow in place; white and transparent pixels show the background.
TEST(ImageListTest, DisabledImageIsEmbossed) {
  ImageList list(3, 3);
  list.AddMasked(Picture({"K.M", "KK.", "..."}), clFuchsia);
  Bitmap b(4, 4, ToPixel(clBtnFace));
  Canvas canvas(b);
  // The K pixels at 0,0, 0,1 and 1,1 give highlights at 1,1, 1,2 and 2,2. The shadow comes second
  // and covers the highlight at 1,1, so the order of the two passes shows in the result.
  list.Draw(canvas, 0, 0, 0, false);
  const testing::Legend legend = {{clBtnFace, 'F'}, {clBtnHighlight, 'H'}, {clBtnShadow, 'S'}};
  EXPECT_EQ(testing::PixelMap(b, b.Bounds(), legend), (Rows{"SFFF", "SSFF", "FHHF", "FFFF"}));
}

}  // namespace
}  // namespace gui
