/*
 * Checks the fake text engine's measuring and drawing, and the switch of the process-wide engine.
 * The fake's fixed advances let each expected number be worked out by hand.
 */
#include "gui/text_engine.h"

#include <gtest/gtest.h>

#include "gui/canvas.h"
#include "gui/fake_text_engine.h"
#include "tests/gui/support/pixel_map.h"

namespace gui {
namespace {

TEST(TextEngineTest, FitCountAndPartialExtentsNeverSplitASurrogatePair) {
  FakeTextEngine engine;  // 7 pixels per code unit
  engine.SetAdvance(u'i', 3);
  const Font font;
  const std::u16string text = u"ai\U0001F600b";  // a, i, a pair, b
  // The widths add up as 7, 3, 14 for the pair and 7; both halves of the pair report the end of
  // the whole pair, 24.
  EXPECT_EQ(engine.PartialExtents(text, font), (std::vector<int>{7, 10, 24, 24, 31}));
  struct Case {
    int maxWidth;
    int fit;
  };
  // At 17 one half of the pair would fit (10 + 7), yet the count stays 2 and jumps to 4 at 24.
  const Case cases[] = {{0, 0}, {6, 0}, {7, 1}, {10, 2}, {17, 2}, {23, 2}, {24, 4}, {31, 5}, {100, 5}};
  for (const Case& c : cases) EXPECT_EQ(engine.FitCount(text, font, c.maxWidth), c.fit) << c.maxWidth;
  EXPECT_EQ(engine.Metrics(font).maxCharWidth, 7);
  engine.SetAdvance(u'W', 9);
  EXPECT_EQ(engine.Metrics(font).maxCharWidth, 9);
}

TEST(TextEngineTest, FakeDrawsBoxesUnderlineAndStrikeOutInsideTheClip) {
  FakeTextEngine engine({.advance = 4, .ascent = 5, .descent = 2, .internalLeading = 1});
  Font font;
  font.style = fsUnderline | fsStrikeOut;
  Bitmap b(12, 7, kPixelWhite);
  // Cutting off columns 10 and 11 makes the last glyph, at columns 8 to 10, lose its third column.
  Region clip = Region(b.Bounds()).Subtracted(Region(Rect{10, 0, 12, 7}));
  engine.Draw(b, clip, {0, 0}, u"a b", font, ToPixel(clRed));
  EXPECT_EQ(testing::PixelMap(b, b.Bounds(), {{clWhite, '.'}, {clRed, 'R'}}),
            (std::vector<std::string>{
                "............",
                "RRR.....RR..",  // glyph rows 1 .. 4, the blank draws nothing, clipped at column 10
                "RRR.....RR..",
                "RRRRRRRRRR..",  // strike-out: row (1 + 5) / 2
                "RRR.....RR..",
                "............",
                "RRRRRRRRRR..",  // underline: row ascent + 1, under the whole run
            }));
}

TEST(TextEngineTest, ProcessEngineCanBeReplacedAndRestored) {
  // Kept so that the last step can put the engine back for later tests.
  TextEngine& before = CurrentTextEngine();
  FakeTextEngine mine({.advance = 2});
  SetTextEngine(&mine);
  Bitmap b(1, 1);
  Canvas canvas(b);
  EXPECT_EQ(canvas.TextWidth(u"abc"), 6);
  SetTextEngine(nullptr);
  EXPECT_NE(&CurrentTextEngine(), &mine);
  SetTextEngine(&before);
  EXPECT_EQ(&CurrentTextEngine(), &before);
}

}  // namespace
}  // namespace gui
