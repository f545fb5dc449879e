/*
 * Checks text layout against a fake engine with fixed metrics, so that positions can be worked out
 * by hand. The first test runs a table of cases, each drawn once to compare the recorded runs and
 * measured once with DT_CALCRECT to compare the rectangle and the returned height. The second
 * looks at pixels instead, for the accelerator's underline, the clipping and the hidden prefix.
 */
#include "gui/draw_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/draw_text_flags.h"
#include "gui/fake_text_engine.h"
#include "tests/gui/support/pinned_text_engine.h"

namespace gui {
namespace {

// Every code unit 7 pixels wide, lines 13 pixels high (ascent 10).
struct DrawTextCase {
  const char* what;
  std::u16string text;
  // Both passes start from a copy of this rectangle.
  Rect rect;
  unsigned flags;
  std::vector<std::pair<std::u16string, Point>> runs;  // what is drawn where
  Rect calc;                                           // the same text measured
};

TEST(DrawTextTest, LaysTextOutByTheFlags) {
  FakeTextEngine engine;
  // Declared after the engine, so it is destroyed first and the engine outlives its use.
  testing::ScopedTextEngine use(engine);
  engine.SetRecording(true);
  // Positions follow from the metrics: "ab" is 14 wide, so in 70 it is centred at (70 - 14) / 2 =
  // 28 and right-aligned at 56, and one line in a height of 33 is centred at (33 - 13) / 2 = 10.
  // Measuring keeps the left and top corner whatever the alignment, and the width is that of the
  // widest line.
  const DrawTextCase cases[] = {
      {"one line", u"abc", {10, 5, 100, 30}, DT_LEFT, {{u"abc", {10, 5}}}, {10, 5, 31, 18}},
      {"LF CR, CR LF, CR and LF each end one line",
       u"a\n\rbb\r\nc\rd\ne",
       {0, 0, 100, 100},
       DT_LEFT,
       {{u"a", {0, 0}}, {u"bb", {0, 13}}, {u"c", {0, 26}}, {u"d", {0, 39}}, {u"e", {0, 52}}},
       {0, 0, 14, 65}},
      {"centred and right-aligned lines", u"ab\ncdef", {0, 0, 70, 40}, DT_CENTER, {{u"ab", {28, 0}}, {u"cdef", {21, 13}}},
       {0, 0, 28, 26}},
      {"right", u"ab", {0, 0, 70, 40}, DT_RIGHT, {{u"ab", {56, 0}}}, {0, 0, 14, 13}},
      {"a single line centred vertically, its breaks left out",
       u"ab\r\ncd",
       {0, 0, 70, 33},
       DT_SINGLELINE | DT_VCENTER,
       {{u"abcd", {0, 10}}},
       {0, 0, 28, 13}},
      {"bottom", u"ab", {0, 0, 70, 33}, DT_SINGLELINE | DT_BOTTOM, {{u"ab", {0, 20}}}, {0, 0, 14, 13}},
      {"word break between words, blanks at the break dropped",
       u"one two three",
       {0, 0, 60, 100},
       DT_WORDBREAK,
       {{u"one two", {0, 0}}, {u"three", {0, 13}}},
       {0, 0, 49, 26}},
      {"a word wider than the line stays whole", u"abcdefghij k", {0, 0, 30, 100}, DT_WORDBREAK,
       {{u"abcdefghij", {0, 0}}, {u"k", {0, 13}}}, {0, 0, 70, 26}},
      {"prefixes: & marks, && is one", u"&Save && go", {0, 0, 200, 20}, DT_LEFT, {{u"Save & go", {0, 0}}},
       {0, 0, 63, 13}},
      {"no prefix", u"&Save", {0, 0, 200, 20}, DT_NOPREFIX, {{u"&Save", {0, 0}}}, {0, 0, 35, 13}},
      {"tabs expand to eight average widths", u"a\tb", {0, 0, 200, 20}, DT_EXPANDTABS, {{u"a", {0, 0}}, {u"b", {56, 0}}},
       {0, 0, 63, 13}},
      {"an empty text is nothing", u"", {0, 0, 50, 50}, DT_LEFT, {}, {0, 0, 0, 0}},
  };
  for (const DrawTextCase& c : cases) {
    Bitmap target(220, 120, kPixelWhite);
    Canvas canvas(target);
    canvas.SetBkMode(TRANSPARENT);
    // The engine collects runs across calls; without this a case would also see the runs of the
    // one before.
    engine.ClearDrawn();
    Rect r = c.rect;
    DrawText(canvas, c.text, r, c.flags);
    std::vector<std::pair<std::u16string, Point>> runs;
    // Empty runs put nothing on the canvas, so the expected lists leave them out.
    for (const auto& d : engine.Drawn())
      if (!d.text.empty()) runs.push_back({d.text, d.topLeft});
    EXPECT_EQ(runs, c.runs) << c.what;
    // A fresh copy, because DT_CALCRECT writes the measured size into the rectangle it is given.
    Rect calc = c.rect;
    int height = DrawText(canvas, c.text, calc, c.flags | DT_CALCRECT);
    EXPECT_EQ(calc, c.calc) << c.what;
    EXPECT_EQ(height, c.calc.Height()) << c.what;
  }
}

TEST(DrawTextTest, TheAcceleratorIsUnderlinedAndTheTextClipped) {
  FakeTextEngine engine;
  testing::ScopedTextEngine use(engine);
  Bitmap target(40, 20, kPixelWhite);
  Canvas canvas(target);
  canvas.SetBkMode(TRANSPARENT);
  Rect r{0, 0, 20, 20};
  // With 7 pixels a character, b covers columns 7 to 13, and an ascent of 10 puts the underline in
  // row 11.
  DrawText(canvas, u"a&bcd", r, DT_LEFT);
  // The underline is one row under the baseline, as wide as the accelerator's advance.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(SameRgb(target.At(x, 11), kPixelBlack), x >= 7 && x < 14) << x;
  // Nothing beyond the rectangle: "cd" starts at 14 and is cut at 20.
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) ASSERT_TRUE(SameRgb(target.At(x, y), kPixelWhite)) << x << "," << y;
  Bitmap hidden(40, 20, kPixelWhite);
  Canvas other(hidden);
  r = {0, 0, 40, 20};
  DrawText(other, u"a&b", r, DT_HIDEPREFIX);
  // Column 8 of row 11 lies under the b, where the underline would be if the prefix were not
  // hidden.
  EXPECT_TRUE(SameRgb(hidden.At(8, 11), kPixelWhite));
  EXPECT_EQ(StripPrefixes(u"&Выход && &&x"), u"Выход & &x");
}

}  // namespace
}  // namespace gui
