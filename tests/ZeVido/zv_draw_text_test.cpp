/*
 * Checks text layout and drawing under the DrawText flags: line breaks, tabs, accelerator marks,
 * alignment, ellipses, clipping and measuring. LayoutText is checked by the lines and boxes it
 * returns. WideDrawText is checked by its returned height, the rectangle it updates, the runs the
 * engine recorded and the pixels in a bitmap. The fixture's fake engine has fixed widths, so
 * expected positions are plain arithmetic; the last two tests use a real engine with a pinned
 * font.
 */
#include "ZeVido/zv_draw_text.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/draw_text_flags.h"
#include "gui/fake_text_engine.h"

#include <gtest/gtest.h>
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pinned_text_engine.h"

#include <string>
#include <vector>

namespace {

using namespace gui;
using zv::LayoutText;
using zv::TZvDrawTextParams;
using zv::TZvTextLayout;
using zv::WideDrawText;

// Every code unit 7 px wide; lines 13 px high with the baseline 10 rows down.
class DrawTextTest : public ::testing::Test {
 protected:
  // A transparent background leaves the pixels around the glyphs white, so a black pixel can only
  // come from a glyph or an underline.
  DrawTextTest() : m_bitmap(120, 60, kPixelWhite), m_canvas(m_bitmap) {
    m_canvas.SetTextEngine(&m_engine);
    m_canvas.SetBkMode(TRANSPARENT);
    m_canvas.SetTextColor(clBlack);
  }
  // Engine and bitmap are declared before the canvas that uses them, so they are built before it
  // and destroyed after it.
  FakeTextEngine m_engine;
  Bitmap m_bitmap;
  Canvas m_canvas;
};

// One expected line. The underlined indices count in the text as shown, after the marks are gone:
// "Fi&le&" shows "File" with index 2, the "l".
struct Line {
  int x, y;
  std::u16string text;
  std::vector<int> underlined = {};
};

struct Case {
  const char* what;
  std::u16string text;
  Rect rect;
  unsigned flags;
  std::vector<Line> lines;
  // Left empty, the measured rectangle is not compared for that row.
  Rect calcRect = {};
  // In order: tab length, left margin, right margin. Right-aligned "ab" in 50 px with margins 3
  // and 4 starts at 50 - 4 - 14 = 32 and measures 3 + 14 + 4 = 21 px.
  TZvDrawTextParams params = {};
};

// Breaking and tabs in numbers: in 40 px "aa bb" takes 35 but "aa bb cc" takes 56, so "cc" moves
// down. A default tab stop is 8 * 7 = 56 px, so the "b" after it ends at 63. With DT_TABSTOP the
// length 4 comes from the second byte of the flags, which puts the stop at 28 and the end at 35.
TEST_F(DrawTextTest, LayoutTable) {
  // Ellipses in numbers: 50 px hold 7 units, so four letters stay beside three dots.
  // "C:...\file.txt" is 14 units, 98 px, and fits in 100. In 80 px only 11 units fit, while the
  // dots and the file name alone need 12, so the path is cut at its end instead. The word ellipsis
  // keeps "one..." at 42 px, because "one two..." would need 70 of the 60.
  const std::vector<Case> cases = {
      {"plain", u"Hello", {0, 0, 100, 20}, 0, {{0, 0, u"Hello"}}, {0, 0, 35, 13}},
      {"line ends", u"one\r\ntwo\rthree\nfour", {0, 0, 100, 20}, 0,
       {{0, 0, u"one"}, {0, 13, u"two"}, {0, 26, u"three"}, {0, 39, u"four"}}, {0, 0, 35, 52}},
      {"trailing line end", u"a\r\n", {0, 0, 100, 20}, 0, {{0, 0, u"a"}, {0, 13, u""}}},
      {"empty text is one empty line", u"", {2, 3, 100, 20}, 0, {{2, 3, u""}}, {2, 3, 2, 16}},
      {"single line keeps line ends", u"a\nb", {0, 0, 100, 20}, DT_SINGLELINE, {{0, 0, u"a\nb"}}},
      {"word break at the last fitting blank", u"aa bb cc", {0, 0, 40, 100}, DT_WORDBREAK,
       {{0, 0, u"aa bb"}, {0, 13, u"cc"}}, {0, 0, 35, 26}},
      {"a long word stays whole", u"a verylongword b", {0, 0, 40, 100}, DT_WORDBREAK,
       {{0, 0, u"a"}, {0, 13, u"verylongword"}, {0, 26, u"b"}}, {0, 0, 84, 39}},
      {"blanks at a break are dropped", u"ab   cd", {0, 0, 20, 100}, DT_WORDBREAK, {{0, 0, u"ab"}, {0, 13, u"cd"}}},
      {"word break ignored on a single line", u"aa bb cc", {0, 0, 40, 100}, DT_WORDBREAK | DT_SINGLELINE,
       {{0, 0, u"aa bb cc"}}},
      {"tabs expand to 8 average widths", u"a\tb", {0, 0, 100, 20}, DT_EXPANDTABS, {{0, 0, u"a\tb"}}, {0, 0, 63, 13}},
      {"tab stop in the flags", u"a\tb", {0, 0, 100, 20}, DT_EXPANDTABS | DT_TABSTOP | (4u << 8), {{0, 0, u"a\tb"}},
       {0, 0, 35, 13}},
      {"tab length parameter", u"\t\tb", {0, 0, 100, 20}, DT_EXPANDTABS, {{0, 0, u"\t\tb"}}, {0, 0, 35, 13}, {2}},
      {"accelerator", u"&File", {0, 0, 100, 20}, 0, {{0, 0, u"File", {0}}}, {0, 0, 28, 13}},
      {"doubled mark", u"&&File", {0, 0, 100, 20}, 0, {{0, 0, u"&File"}}},
      {"accelerator inside, lone mark at the end", u"Fi&le&", {0, 0, 100, 20}, 0, {{0, 0, u"File", {2}}}},
      {"no prefix", u"&File", {0, 0, 100, 20}, DT_NOPREFIX, {{0, 0, u"&File"}}},
      {"centre", u"ab", {0, 0, 100, 20}, DT_CENTER, {{43, 0, u"ab"}}},
      {"right with margins", u"ab", {0, 0, 50, 20}, DT_RIGHT, {{32, 0, u"ab"}}, {0, 0, 21, 13}, {0, 3, 4}},
      {"vertical centre", u"ab", {0, 0, 100, 33}, DT_SINGLELINE | DT_VCENTER, {{0, 10, u"ab"}}},
      {"bottom", u"ab", {0, 0, 100, 33}, DT_SINGLELINE | DT_BOTTOM, {{0, 20, u"ab"}}},
      {"vertical centre needs a single line", u"ab", {0, 0, 100, 33}, DT_VCENTER, {{0, 0, u"ab"}}},
      {"end ellipsis", u"abcdefghij", {0, 0, 50, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{0, 0, u"abcd..."}}},
      {"fitting text keeps its end", u"abcdefg", {0, 0, 50, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{0, 0, u"abcdefg"}}},
      {"dots stay when nothing fits", u"ab", {0, 0, 10, 20}, DT_SINGLELINE | DT_END_ELLIPSIS, {{0, 0, u"..."}}},
      {"path ellipsis", u"C:\\dir\\file.txt", {0, 0, 100, 20}, DT_SINGLELINE | DT_PATH_ELLIPSIS,
       {{0, 0, u"C:...\\file.txt"}}},
      {"path ellipsis falls back to the end", u"C:\\dir\\file.txt", {0, 0, 80, 20}, DT_SINGLELINE | DT_PATH_ELLIPSIS,
       {{0, 0, u"C:\\dir\\f..."}}},
      {"word ellipsis", u"one two three", {0, 0, 60, 20}, DT_SINGLELINE | DT_WORD_ELLIPSIS, {{0, 0, u"one..."}}},
      {"ellipsis drops a cut accelerator", u"abcdefg&h", {0, 0, 50, 20}, DT_SINGLELINE | DT_END_ELLIPSIS,
       {{0, 0, u"abcd..."}}},
      {"ellipsis on a wrapped long word", u"ab verylongword", {0, 0, 50, 20}, DT_WORDBREAK | DT_END_ELLIPSIS,
       {{0, 0, u"ab"}, {0, 13, u"very..."}}},
      {"calc with zero right does not wrap", u"aa bb\nc", {5, 5, 0, 0}, DT_CALCRECT | DT_WORDBREAK,
       {{5, 5, u"aa bb"}, {5, 18, u"c"}}, {5, 5, 40, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZvTextLayout layout = LayoutText(m_canvas, c.text, c.rect, c.flags, &c.params);
    // Must stop the test on a mismatch, since the loop below indexes the layout by the expected
    // number of lines.
    ASSERT_EQ(layout.lines.size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(layout.lines[i].text, c.lines[i].text) << i;
      EXPECT_EQ(layout.lines[i].topLeft, (Point{c.lines[i].x, c.lines[i].y})) << i;
      EXPECT_EQ(layout.lines[i].underlined, c.lines[i].underlined) << i;
    }
    if (c.calcRect != Rect()) {
      EXPECT_EQ(layout.calcRect, c.calcRect);
    }
    EXPECT_EQ(layout.lineHeight, 13);
  }
}

TEST_F(DrawTextTest, DrawsRunsUnderlinesAndClipsToTheRectangle) {
  m_engine.SetRecording(true);
  Rect rect{10, 5, 45, 30};
  // Stops lie every 2 * 7 = 14 px. "Fi" ends exactly on the first one, and a tab has to advance,
  // so it goes on to the second.
  TZvDrawTextParams tabs{2};
  EXPECT_EQ(WideDrawText(m_canvas, u"&Fi\tle and more", rect, DT_EXPANDTABS, &tabs), 13);
  // "Fi" at the line's start, "le and more" at the next tab stop after 14 px: 28.
  ASSERT_EQ(m_engine.Drawn().size(), 2u);
  EXPECT_EQ(m_engine.Drawn()[0].text, u"Fi");
  EXPECT_EQ(m_engine.Drawn()[0].topLeft, (Point{10, 5}));
  EXPECT_EQ(m_engine.Drawn()[1].text, u"le and more");
  EXPECT_EQ(m_engine.Drawn()[1].topLeft, (Point{38, 5}));
  // The underline: one row at ascent + 1 under the whole "F", nothing under "i".
  for (int x = 9; x <= 18; ++x) EXPECT_EQ(m_bitmap.At(x, 5 + 11), x >= 10 && x < 17 ? kPixelBlack : kPixelWhite) << x;
  // Clipped to the rectangle: nothing at x >= 45, though the text runs on.
  for (int y = 0; y < 60; ++y) EXPECT_EQ(m_bitmap.At(45, y), kPixelWhite) << y;
  // Counterpart of the loop above: the second run covers this pixel inside the rectangle, so the
  // white column at 45 comes from clipping and not from missing text.
  EXPECT_EQ(m_bitmap.At(43, 8), kPixelBlack);

  // A fresh bitmap, because the first one already holds the clipped drawing.
  Bitmap unclipped(120, 60, kPixelWhite);
  Canvas other(unclipped);
  other.SetTextEngine(&m_engine);
  other.SetBkMode(TRANSPARENT);
  other.SetTextColor(clBlack);
  Rect same = rect;
  WideDrawText(other, u"&Fi\tle and more", same, DT_EXPANDTABS | DT_NOCLIP, &tabs);
  // With DT_NOCLIP the same column that stayed white above is painted: 38 + 7 = 45 is where the
  // "e" begins.
  EXPECT_EQ(unclipped.At(45, 8), kPixelBlack);
  // The canvas keeps its own clip and alignment afterwards.
  EXPECT_EQ(m_canvas.ClipBox(), (Rect{0, 0, 120, 60}));
}

// Both flags remove the mark from the text, and each leaves out one half of the result:
// DT_PREFIXONLY the glyphs, DT_HIDEPREFIX the underline.
TEST_F(DrawTextTest, PrefixOnlyAndHiddenPrefix) {
  Rect rect{0, 0, 100, 20};
  WideDrawText(m_canvas, u"&F", rect, DT_PREFIXONLY);
  EXPECT_EQ(m_bitmap.At(0, 11), kPixelBlack);  // the underline
  EXPECT_EQ(m_bitmap.At(1, 5), kPixelWhite);   // no glyph
  Bitmap other(20, 20, kPixelWhite);
  Canvas canvas(other);
  canvas.SetTextEngine(&m_engine);
  canvas.SetTextColor(clBlack);
  WideDrawText(canvas, u"&F", rect, DT_HIDEPREFIX);
  EXPECT_EQ(other.At(1, 5), kPixelBlack);
  EXPECT_EQ(other.At(0, 11), kPixelWhite);
}

// The shortened text comes back as a string of its own, whatever its length: "..." is longer
// than the two characters it replaces, which a caller's buffer of the text's length cannot hold.
TEST_F(DrawTextTest, CalcRectMeasuresWithoutDrawingAndModifiedTextIsANewString) {
  m_engine.SetRecording(true);
  Rect rect{3, 4, 0, 0};
  // The result is the height of both lines, 2 * 13. The rectangle keeps its top left corner and
  // grows to the widest line: 3 + 3 * 7 = 24 across and 4 + 26 = 30 down.
  EXPECT_EQ(WideDrawText(m_canvas, u"a\nbbb", rect, DT_CALCRECT), 26);
  EXPECT_EQ(rect, (Rect{3, 4, 24, 30}));
  EXPECT_TRUE(m_engine.Drawn().empty());

  TZvFString shown = u"unchanged";
  Rect narrow{0, 0, 10, 20};
  TZvDrawTextParams params;
  WideDrawText(m_canvas, u"ab", narrow, DT_SINGLELINE | DT_END_ELLIPSIS | DT_MODIFYSTRING, &params, &shown);
  EXPECT_EQ(shown, u"...");
  // Counts characters of the source text, not the three dots shown in their place.
  EXPECT_EQ(params.lengthDrawn, 2);
  // Recording has been on since the start of the test, so a count of 1 shows again that the
  // measuring call drew nothing.
  ASSERT_EQ(m_engine.Drawn().size(), 1u);
  EXPECT_EQ(m_engine.Drawn()[0].text, u"...");

  // Without DT_MODIFYSTRING the output string is left alone even though the text is shortened. The
  // parameters may be null.
  TZvFString untouched = u"kept";
  WideDrawText(m_canvas, u"ab", narrow, DT_SINGLELINE | DT_END_ELLIPSIS, nullptr, &untouched);
  EXPECT_EQ(untouched, u"kept");
}

TEST_F(DrawTextTest, SurrogatePairsAreNeverSplitAndExternalLeadingAddsToTheLine) {
  FakeTextEngine::Config config;
  config.externalLeading = 2;
  FakeTextEngine engine(config);
  m_canvas.SetTextEngine(&engine);
  // A pair is two units wide in the fake engine (14 px); cut in half, "a" and its first unit and
  // the dots (35 px) would fit the 36 px, but a pair is never cut.
  TZvTextLayout layout = LayoutText(m_canvas, u"a\U0001F600bcd", {0, 0, 36, 20}, DT_SINGLELINE | DT_END_ELLIPSIS);
  // Keeping the whole pair would take 7 + 14 + 21 = 42 px, so the pair goes as a unit and 28 px
  // remain.
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_EQ(layout.lines[0].text, u"a...");
  TZvTextLayout leading = LayoutText(m_canvas, u"a\nb", {0, 0, 40, 20}, DT_EXTERNALLEADING);
  // 13 + 2: the leading counts only because DT_EXTERNALLEADING is given, and the next line starts
  // that much lower.
  EXPECT_EQ(leading.lineHeight, 15);
  EXPECT_EQ(leading.lines[1].topLeft.y, 15);
}

// The same routine on the real engine with the pinned font (DejaVu Sans, 11 px: "Ж" 12, "ш" 11,
// "Н" 8, "ы" 9, a blank 4 pixels wide; lines 13 high, baseline 10 rows down).
TEST(DrawTextQtTest, CyrillicRowsOnThePinnedFont) {
  Bitmap b(200, 60, kPixelWhite);
  Canvas canvas(b);
  canvas.SetTextEngine(&gui::testing::PinnedTextEngine());
  canvas.SetBkMode(TRANSPARENT);

  // Both words with their blank need 23 + 4 + 23 = 50 px of the 30. The blank at the break is
  // dropped, so the first line measures 12 + 11 = 23.
  TZvTextLayout wrapped = LayoutText(canvas, u"Жш Жш", {0, 0, 30, 60}, DT_WORDBREAK);
  ASSERT_EQ(wrapped.lines.size(), 2u);
  EXPECT_EQ(wrapped.lines[0].text, u"Жш");
  EXPECT_EQ(wrapped.lines[0].width, 23);
  EXPECT_EQ(wrapped.lines[1].topLeft, (Point{0, 13}));

  Rect calc{0, 0, 0, 0};
  // 8 + 9 + 11 = 28 px wide: the accelerator mark itself adds nothing.
  EXPECT_EQ(WideDrawText(canvas, u"&Ныш", calc, DT_CALCRECT), 13);
  EXPECT_EQ(calc, (Rect{0, 0, 28, 13}));

  // The width of "W" is not assumed here. The checks describe the best cut instead: only whole
  // letters before the dots, no wider than the rectangle, and as many letters as fit.
  TZvTextLayout shortened = LayoutText(canvas, u"WWWWWWWW", {0, 0, 40, 20}, DT_SINGLELINE | DT_END_ELLIPSIS);
  ASSERT_EQ(shortened.lines.size(), 1u);
  const zv::TZvTextLine& line = shortened.lines[0];
  EXPECT_EQ(line.text.substr(line.text.size() - 3), u"...");
  EXPECT_LE(line.width, 40);
  EXPECT_EQ(line.text.find_first_not_of(u'W'), line.text.size() - 3);
  EXPECT_GT(line.width + canvas.TextWidth(u"W"), 40);  // one more W would not fit

  // The accelerator's underline: row 11 under the 8 pixels of "Н", nothing under "ы".
  Rect rect{0, 20, 200, 40};
  WideDrawText(canvas, u"&Ныш", rect, 0);
  for (int x = 0; x < 17; ++x) EXPECT_EQ(b.At(x, 20 + 11), x < 8 ? kPixelBlack : kPixelWhite) << x;
}

// The five rectangles do not overlap, so a difference in the image points to one call: centring,
// wrapping, path ellipsis, tab with right alignment, or the doubled mark.
TEST(DrawTextQtTest, DrawTextGolden) {
  Bitmap b(160, 84, ToPixel(clBtnFace));
  Canvas canvas(b);
  canvas.SetTextEngine(&gui::testing::PinnedTextEngine());
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextColor(clBtnText);
  Rect r1{4, 2, 156, 16};
  WideDrawText(canvas, u"&Сгенерировать", r1, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  Rect r2{4, 18, 96, 58};
  WideDrawText(canvas, u"Адрес спутниковой карты и прокси", r2, DT_WORDBREAK);
  Rect r3{100, 18, 156, 32};
  WideDrawText(canvas, u"C:\\Program Files\\quorvel.ini", r3, DT_SINGLELINE | DT_PATH_ELLIPSIS);
  Rect r4{100, 34, 156, 48};
  WideDrawText(canvas, u"Баланс:\t125,50", r4, DT_SINGLELINE | DT_EXPANDTABS | DT_RIGHT);
  Rect r5{4, 64, 156, 82};
  // Affects only the last text; the earlier ones are already in the bitmap in the button colour.
  canvas.SetTextColor(clNavy);
  WideDrawText(canvas, u"Пароль && логин", r5, DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_MATCHES_GOLDEN(b, "zv_draw_text");
}

}  // namespace
