/*
 * Checks the Qt text engine through its measurements and through the pixels that Canvas draws with
 * it. The tests tie the two together: widths must add up character by character, and text drawn at
 * those summed positions must give the same pixels as the whole string. Exact metrics, widths and
 * a golden image hold only for known fonts, so the measuring tests ask for a pinned engine.
 */
#include "gui/qt/qt_text_engine.h"

#include <gtest/gtest.h>

#include <set>

#include "gui/canvas.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pinned_text_engine.h"

namespace gui {
namespace {

// A negative height is the character height without internal leading, a positive one the height of
// the whole cell.
Font Sans(int height = -11, FontStyles style = 0) {
  Font f;
  f.name = u"MS Sans Serif";
  f.height = height;
  f.style = style;
  return f;
}

const std::u16string kStrings[] = {
    u"AVAWAfi Te", u"The quick brown fox jumps", u"Привет, мир!", u"Сгенерировать", u"Ж ш ы Н",
    u"Login: Логин", u"Шифр «ёлка» — №5", u"WWW.example.RU/путь?q=1",
    // Characters that the face lacks and a fallback draws, or nothing does.
    u"卫星互联网加速服务，压缩。", u"ab卫星cd\u0301e",
};

// The widget library measures character by character; the whole must be the sum of its parts.
TEST(QtTextEngineTest, WidthOfAStringIsTheSumOfItsCharactersWidths) {
  QtTextEngine& engine = testing::PinnedTextEngine();
  for (FontStyles style : {FontStyles(0), FontStyles(fsBold), FontStyles(fsItalic)}) {
    const Font font = Sans(-11, style);
    for (const std::u16string& s : kStrings) {
      int sum = 0;
      // One UTF-16 unit at a time, so even a combining accent is measured alone. Kerning in pairs
      // such as "AV" would break the equality.
      for (char16_t c : s) sum += engine.Width(std::u16string(1, c), font);
      EXPECT_EQ(engine.Width(s, font), sum) << "style " << int(style) << ": " << s.size() << " units";
      // The last partial extent is the full width. back() needs a non-empty result, and no string
      // in kStrings is empty.
      EXPECT_EQ(engine.PartialExtents(s, font).back(), sum);
    }
  }
}

TEST(QtTextEngineTest, PinnedFontHasTheMeasuredMetrics) {
  QtTextEngine& engine = testing::PinnedTextEngine();
  // The values hang together: ascent 10 + descent 3 = height 13, and 13 less the internal leading
  // of 2 is the 11 asked for by -11.
  TextMetrics expected;
  expected.height = 13;
  expected.ascent = 10;
  expected.descent = 3;
  expected.internalLeading = 2;
  expected.externalLeading = 0;
  expected.aveCharWidth = 6;
  expected.maxCharWidth = 21;
  EXPECT_EQ(engine.Metrics(Sans(-11)), expected);
  // A positive height is the cell height: 13 is the same font.
  EXPECT_EQ(engine.Metrics(Sans(13)), expected);
  // Height 0 asks for the default size, which here is the same font.
  EXPECT_EQ(engine.Metrics(Sans(0)), expected);
  const struct {
    char16_t c;
    int width;
  } advances[] = {{u'A', 7}, {u'W', 9}, {u'i', 3}, {u' ', 4}, {u'Н', 8}, {u'ы', 9}, {u'Ж', 12}, {u'ш', 11}};
  for (const auto& a : advances) EXPECT_EQ(engine.Width(std::u16string(1, a.c), Sans()), a.width) << int(a.c);

  EXPECT_EQ(engine.ResolvedFamily(Sans()), "DejaVu Sans");
  Font tahoma = Sans();
  tahoma.name = u"Tahoma";
  EXPECT_EQ(engine.ResolvedFamily(tahoma), "DejaVu Sans");
  Font courier = Sans();
  courier.name = u"Courier New";
  EXPECT_EQ(engine.ResolvedFamily(courier), "DejaVu Sans Mono");
}

// Draws the text in one call or unit by unit, from the same origin, so that the two bitmaps can be
// compared directly.
Bitmap Render(const std::u16string& text, const Font& font, bool charByChar) {
  Bitmap b(200, 16, kPixelWhite);
  Canvas canvas(b);
  canvas.SetFont(font);
  canvas.SetBkMode(TRANSPARENT);
  if (!charByChar) {
    canvas.TextOut(2, 1, text);
    return b;
  }
  int x = 2;
  for (char16_t c : text) {
    const std::u16string one(1, c);
    canvas.TextOut(x, 1, one);
    // Moves on by the measured width, so an error in measuring shows up as shifted pixels.
    x += canvas.TextWidth(one);
  }
  return b;
}

TEST(QtTextEngineTest, RendersAreExactTwoColouredAndEqualCharacterByCharacter) {
  for (const std::u16string& s : kStrings) {
    const Bitmap first = Render(s, Sans(), false);
    EXPECT_EQ(Render(s, Sans(), false), first);
    // Drawn one character at a time at the summed positions, the pixels are the same.
    EXPECT_EQ(Render(s, Sans(), true), first);
    // Smoothed glyph edges would add further colours to the set, so exactly black and white means
    // none are smoothed.
    std::set<Pixel> colours(first.Data(), first.Data() + first.Width() * first.Height());
    EXPECT_EQ(colours, (std::set<Pixel>{kPixelBlack, kPixelWhite}));
  }
}

TEST(QtTextEngineTest, DrawingStaysInsideTheClipAndTheLine) {
  Bitmap b(80, 20, kPixelWhite);
  Canvas canvas(b);
  canvas.SetFont(Sans());
  canvas.SetBkMode(TRANSPARENT);
  // The text starts at 2 and is wider than the 28 columns left to it, so the clip really cuts it.
  canvas.IntersectClipRect({0, 0, 30, 20});
  canvas.TextOut(2, 3, u"Жёлтый WWW");
  // Without this flag a bitmap left blank would pass, as the checks in the loop run only for drawn
  // pixels.
  bool drewInside = false;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x)
      if (b.At(x, y) != kPixelWhite) {
        EXPECT_LT(x, 30);
        EXPECT_GE(y, 3);
        // The line is 13 high and starts at row 3, so row 15 is the last it may touch.
        EXPECT_LT(y, 3 + 13);
        drewInside = true;
      }
  EXPECT_TRUE(drewInside);
}

TEST(QtTextEngineTest, TextGolden) {
  Bitmap b(220, 64, kPixelWhite);
  Canvas canvas(b);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetFont(Sans());
  canvas.TextOut(2, 2, u"Логин: user — Пароль: ******");
  canvas.SetFont(Sans(-11, fsBold));
  canvas.TextOut(2, 17, u"Сгенерировать AVAWAfi Te");
  canvas.SetFont(Sans(-11, fsUnderline));
  canvas.SetTextColor(clBlue);
  canvas.TextOut(2, 32, u"Баланс: 125,40 руб.");
  canvas.SetFont(Sans(-14));
  canvas.SetBkMode(OPAQUE);
  canvas.SetBkColor(clInfoBk);
  // From here the point given to TextOut is the right end of the baseline, so (218, 60) keeps the
  // text inside the 220 x 64 bitmap.
  canvas.SetTextAlign(TA_BASELINE | TA_RIGHT);
  canvas.TextOut(218, 60, u"Ёлка 14 px");
  EXPECT_MATCHES_GOLDEN(b, "qt_text");
}

}  // namespace
}  // namespace gui
