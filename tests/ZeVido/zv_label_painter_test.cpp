/*
 * Tests label measuring and drawing without a form: a LookPainter is given a look field by field,
 * then either asked for its fitted bounds or told to draw on a bitmap. The fake text engine has
 * fixed character and line sizes, so expected positions can be worked out by hand, and it records
 * the draws it receives for comparison with the expected passes. RecordingCanvas bundles such an
 * engine with a bitmap and a canvas. Table rows get a fresh painter, so a setting cannot carry
 * over from one row to the next. The last test swaps in a pinned font and compares whole images.
 */
#include "ZeVido/zv_label_painter.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/draw_text_flags.h"
#include "gui/fake_text_engine.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pinned_text_engine.h"
#include "tests/ZeVido/recording_canvas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;
using namespace zv;
using zv::testing::ExpectTextPasses;
using zv::testing::RecordingCanvas;
using zv::testing::TextPasses;

// A painter over a look the test sets.
struct LookPainter : TZvLabelPainter {
  TZvLabelLook look;
  // The painter obtains its look through this virtual and receives a copy, so a test may change
  // look up to the moment it calls AutoSizeBounds, PaintLabel or DoDrawText.
  TZvLabelLook LabelLook() const override { return look; }
};

// The fake engine: every code unit 7 px, lines 13 px (ascent 10).
TEST(ZvLabelPainterTest, AutoSizeTable) {
  struct Case {
    const char* name;
    TZvFString caption;
    TAlignment alignment = taLeftJustify;
    bool wordWrap = false;
    bool showAccelChar = true;
    TZvLabelEffectStyle effect = lesNone;
    TZvLabelTextStyle style = ltsNormal;
    TZvLabelExtrudePosition extrude = lepRightBottom;
    bool enabled = true;
    // Holds edges, not a size: {10, 20, 52, 33} is 42 x 13. As the last member it forces rows to
    // spell out all the fields before it, in declaration order, despite their defaults.
    Rect expected;  // from bounds (10, 20, 210, 70)
  };
  // The wrapped rows show the arithmetic. The caption has 30 code units, 210 px, which exceeds the
  // 200 px width, so the last word drops to a second line. The first line keeps 24 units, 168 px,
  // giving a right edge of 10 + 168 = 178 and a bottom of 20 + 2 * 13 = 46. Right-justified, the
  // same block ends at 210 and starts at 210 - 168 = 42. The shadow and extrude rows leave offset
  // and depth at the look's defaults, so changing those defaults shifts the expected sizes: 2 px
  // each way for the shadow, 10 px for the depth.
  const std::vector<Case> cases = {
      {"left", u"Логин:", taLeftJustify, false, true, lesNone, ltsNormal, lepRightBottom, true, {10, 20, 52, 33}},
      {"right keeps its right edge", u"Логин:", taRightJustify, false, true, lesNone, ltsNormal, lepRightBottom, true,
       {168, 20, 210, 33}},
      {"centre keeps its left edge", u"Логин:", taCenter, false, true, lesNone, ltsNormal, lepRightBottom, true,
       {10, 20, 52, 33}},
      {"empty caption keeps a line", u"", taLeftJustify, false, true, lesNone, ltsNormal, lepRightBottom, true,
       {10, 20, 17, 33}},
      {"lone mark keeps a line", u"&", taLeftJustify, false, true, lesNone, ltsNormal, lepRightBottom, true,
       {10, 20, 17, 33}},
      {"accelerator mark takes no room", u"&Файл", taLeftJustify, false, true, lesNone, ltsNormal, lepRightBottom,
       true, {10, 20, 38, 33}},
      {"without accelerators the mark shows", u"&Файл", taLeftJustify, false, false, lesNone, ltsNormal,
       lepRightBottom, true, {10, 20, 45, 33}},
      {"line ends", u"a\r\nbb\nccc", taLeftJustify, false, true, lesNone, ltsNormal, lepRightBottom, true,
       {10, 20, 31, 59}},
      {"word wrap at the width", u"один два три четыре пять шесть", taLeftJustify, true, true, lesNone, ltsNormal,
       lepRightBottom, true, {10, 20, 178, 46}},
      {"no wrap: one line", u"один два три четыре пять шесть", taLeftJustify, false, true, lesNone, ltsNormal,
       lepRightBottom, true, {10, 20, 220, 33}},
      {"right, wrapped", u"один два три четыре пять шесть", taRightJustify, true, true, lesNone, ltsNormal,
       lepRightBottom, true, {42, 20, 210, 46}},
      {"shadow adds its offset", u"abc", taLeftJustify, false, true, lesShadow, ltsNormal, lepRightBottom, true,
       {10, 20, 33, 35}},
      {"extrude right-bottom adds the depth", u"abc", taLeftJustify, false, true, lesExtrude, ltsNormal,
       lepRightBottom, true, {10, 20, 41, 43}},
      {"extrude left: drawn outside, no room", u"abc", taLeftJustify, false, true, lesExtrude, ltsNormal, lepLeft,
       true, {10, 20, 31, 33}},
      {"embossed grows by 1", u"abc", taLeftJustify, false, true, lesNone, ltsEmbossed, lepRightBottom, true,
       {10, 20, 32, 34}},
      {"outlined grows by 1", u"abc", taLeftJustify, false, true, lesNone, ltsOutlined, lepRightBottom, true,
       {10, 20, 32, 34}},
      {"disabled measures the text once", u"abc", taLeftJustify, false, true, lesNone, ltsEmbossed, lepRightBottom,
       false, {10, 20, 31, 33}},
  };
  // Measuring needs an engine but no canvas, so one engine serves all the rows.
  FakeTextEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LookPainter p;
    p.look.caption = c.caption;
    p.look.alignment = c.alignment;
    p.look.wordWrap = c.wordWrap;
    p.look.showAccelChar = c.showAccelChar;
    p.look.effect = c.effect;
    p.look.style = c.style;
    p.look.extrudePosition = c.extrude;
    p.look.enabled = c.enabled;
    // The bounds passed in matter beyond their corner: their width limits wrapping and their right
    // edge anchors a right-justified label. Their height of 50 is replaced by that of the text.
    EXPECT_EQ(p.AutoSizeBounds(engine, {10, 20, 210, 70}), c.expected);
  }
}

// Where the caption lands: alignment x layout, one line and two, with and without accelerators.
TEST(ZvLabelPainterTest, PaintPlacesTheTextByAlignmentAndLayout) {
  struct Case {
    TAlignment alignment;
    TTextLayout layout;
    bool wordWrap;
    std::vector<Point> lines;
  };
  // A 100 x 40 label; "abc" is 21 px wide, "ab cd" wrapped at 28 px gives two lines of 14 px.
  const std::vector<Case> cases = {
      {taLeftJustify, tlTop, false, {{0, 0}}},       {taRightJustify, tlTop, false, {{79, 0}}},
      {taCenter, tlTop, false, {{39, 0}}},           {taLeftJustify, tlCenter, false, {{0, 13}}},
      {taLeftJustify, tlBottom, false, {{0, 27}}},   {taRightJustify, tlBottom, false, {{79, 27}}},
      {taLeftJustify, tlCenter, true, {{0, 7}, {0, 20}}}, {taCenter, tlBottom, true, {{7, 14}, {7, 27}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.alignment << "/" << c.layout << "/" << c.wordWrap);
    // Wrapped rows use a 28 px canvas because "ab cd" needs 35 px, which forces the break, while
    // "ab" alone fits.
    RecordingCanvas r(c.wordWrap ? 28 : 100, 40);
    LookPainter p;
    p.look.caption = c.wordWrap ? u"ab cd" : u"abc";
    p.look.alignment = c.alignment;
    p.look.layout = c.layout;
    p.look.wordWrap = c.wordWrap;
    p.PaintLabel(r.canvas, r.bitmap.GetSize(), true, clBtnFace);
    // Must stop the test on a mismatch, since the loop below indexes the drawn lines by the
    // expected count.
    ASSERT_EQ(r.engine.Drawn().size(), c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(r.engine.Drawn()[i].topLeft, c.lines[i]) << i;
  }
}

// The underline is drawn by the painter itself and not by the engine, so it has to be looked for
// in the pixels, while the engine's record tells whether the mark was stripped from the text.
TEST(ZvLabelPainterTest, AcceleratorIsUnderlinedOnlyWhenShown) {
  for (bool show : {true, false}) {
    RecordingCanvas r(60, 16);
    // The label is painted transparent, so this white fill is what the underline pixel shows when
    // no underline is drawn.
    r.bitmap.Fill(kPixelWhite);
    LookPainter p;
    p.look.caption = u"&Файл";
    p.look.font.color = clBlack;
    p.look.showAccelChar = show;
    p.PaintLabel(r.canvas, r.bitmap.GetSize(), true, clBtnFace);
    ASSERT_EQ(r.engine.Drawn().size(), 1u);
    EXPECT_EQ(r.engine.Drawn()[0].text, show ? u"Файл" : u"&Файл");
    // The underline row (ascent + 1) under the first character; the fake draws nothing there.
    EXPECT_EQ(r.bitmap.At(3, 11), show ? kPixelBlack : kPixelWhite);
  }
}

// Each effect and style: the passes in order, with their offsets and colours.
TEST(ZvLabelPainterTest, EffectAndStylePasses) {
  // The colours in this test all differ, so a pass that takes its colour from the wrong field of
  // the look cannot match by accident.
  const Color font = clNavy;
  struct Case {
    const char* name;
    TZvLabelEffectStyle effect;
    TZvLabelTextStyle style;
    bool enabled;
    // Passes run back to front, and the caption itself comes last at {0, 0} so that it covers the
    // copies under it.
    TextPasses passes;
  };
  // The disabled look replaces the text style: the outlined row loses its four lime copies and
  // gets a light copy at {1, 1} under the dark text. A shadow is independent of this and still
  // comes first, under both disabled passes.
  const std::vector<Case> cases = {
      {"normal", lesNone, ltsNormal, true, {{{0, 0}, font}}},
      {"shadow", lesShadow, ltsNormal, true, {{{3, 1}, clMaroon}, {{0, 0}, font}}},
      {"embossed", lesNone, ltsEmbossed, true, {{{-1, -1}, clAqua}, {{1, 1}, clPurple}, {{0, 0}, font}}},
      {"recessed", lesNone, ltsRecessed, true, {{{-1, -1}, clPurple}, {{1, 1}, clAqua}, {{0, 0}, font}}},
      {"outlined",
       lesNone,
       ltsOutlined,
       true,
       {{{-1, -1}, clLime}, {{-1, 1}, clLime}, {{1, -1}, clLime}, {{1, 1}, clLime}, {{0, 0}, font}}},
      {"disabled, custom colours", lesNone, ltsOutlined, false, {{{1, 1}, clYellow}, {{0, 0}, clTeal}}},
      {"shadow under a disabled label", lesShadow, ltsNormal, false,
       {{{3, 1}, clMaroon}, {{1, 1}, clYellow}, {{0, 0}, clTeal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas r(60, 20);
    LookPainter p;
    p.look.caption = u"Ab";
    p.look.font.color = font;
    p.look.effect = c.effect;
    p.look.style = c.style;
    p.look.enabled = c.enabled;
    p.look.xOffset = 3;
    p.look.yOffset = 1;
    p.look.shadowColor = clMaroon;
    p.look.lightColor = clAqua;
    p.look.darkColor = clPurple;
    p.look.outlineColor = clLime;
    p.look.disabledLightColor = clYellow;
    p.look.disabledDarkColor = clTeal;
    Rect rect{0, 0, 60, 20};
    // DoDrawText is called directly, with no flags and the full rectangle, so the offsets recorded
    // are those of the passes alone, without alignment or layout.
    p.DoDrawText(r.canvas, rect, 0);
    ExpectTextPasses(r.engine, c.passes);
  }
}

// Copies are drawn from the farthest to the nearest so that nearer ones overlap those behind. For
// right-top, the copy at distance d moves by (d, -d), and its colour goes from near to far by d /
// depth: at d = 3 the red part is 200 * 3 / 4 = 150.
TEST(ZvLabelPainterTest, ExtrusionCopiesFadeFromFarToNear) {
  RecordingCanvas r(60, 30);
  LookPainter p;
  p.look.caption = u"A";
  p.look.effect = lesExtrude;
  p.look.extrudePosition = lepRightTop;
  p.look.depth = 4;
  p.look.farColor = RgbColor(200, 100, 40);
  p.look.nearColor = clBlack;
  // Starts at y = 10 so that the copies rising above the text stay on the bitmap: the farthest, 4
  // px up, lands at y = 6.
  Rect rect{0, 10, 60, 30};
  p.DoDrawText(r.canvas, rect, 0);
  ExpectTextPasses(r.engine, {{{4, 6}, RgbColor(200, 100, 40)},
                              {{3, 7}, RgbColor(150, 75, 30)},
                              {{2, 8}, RgbColor(100, 50, 20)},
                              {{1, 9}, RgbColor(50, 25, 10)},
                              {{0, 10}, clWindowText}});
}

TEST(ZvLabelPainterTest, ExtrudeColourTable) {
  struct Case {
    Color nearColor, farColor;
    int depth;
    bool striated;
    std::vector<Color> byDistance;  // d = 1 .. depth
  };
  // Without stripes a channel is near + (far - near) * d / depth, rounded: from 100 to 40 over 3
  // steps gives 80, 60, 40. With stripes the colour at d = 1 is the base, and the others are
  // multiples of it rather than steps towards the far colour. From (10, 20, 30) to (90, 100, 110)
  // over 4 steps the base is (30, 40, 50), and the four distances take it times 1, 1/2, 3 and 1.
  // The last one therefore does not equal the far colour.
  const std::vector<Case> cases = {
      // Halves go to the even neighbour: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2.
      {clBlack, RgbColor(1, 3, 5), 2, false, {RgbColor(0, 2, 2), RgbColor(1, 3, 5)}},
      {RgbColor(100, 100, 100), RgbColor(40, 160, 100), 3, false,
       {RgbColor(80, 120, 100), RgbColor(60, 140, 100), RgbColor(40, 160, 100)}},
      {RgbColor(10, 20, 30), RgbColor(90, 100, 110), 4, true,
       {RgbColor(30, 40, 50), RgbColor(15, 20, 25), RgbColor(90, 120, 150), RgbColor(30, 40, 50)}},
      // Striated values keep their low 8 bits: 218 * 3 = 654 -> 142.
      {RgbColor(200, 0, 0), RgbColor(255, 0, 0), 3, true, {RgbColor(218, 0, 0), RgbColor(109, 0, 0), RgbColor(142, 0, 0)}},
      // System colours are resolved first (button shadow is 128, 128, 128).
      {clBlack, clBtnShadow, 2, false, {RgbColor(64, 64, 64), RgbColor(128, 128, 128)}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    TZvLabelLook look;
    look.nearColor = cases[i].nearColor;
    look.farColor = cases[i].farColor;
    look.depth = cases[i].depth;
    look.striated = cases[i].striated;
    // Distances start at 1 while the vector starts at 0, hence the d - 1 below.
    for (int d = 1; d <= look.depth; ++d)
      EXPECT_EQ(ExtrudeColor(look, d), cases[i].byDistance[d - 1]) << "case " << i << " d " << d;
  }
}

TEST(ZvLabelPainterTest, TransparentLabelKeepsThePixelsUnderIt) {
  FakeTextEngine engine;
  for (bool transparent : {true, false}) {
    Bitmap b(40, 20, ToPixel(clRed));
    Canvas canvas(b);
    canvas.SetTextEngine(&engine);
    // PaintLabel draws from (0, 0) of the canvas, so the origin moves the label into its parent.
    // At 30 x 15 it covers x 5 to 34 and y 3 to 17, which leaves (2, 2) and (36, 19) outside it.
    canvas.SetOrigin({5, 3});  // the label's top-left in its parent
    LookPainter p;
    p.look.caption = u"ab";
    p.look.font.color = clBlack;
    p.PaintLabel(canvas, {30, 15}, transparent, clYellow);
    // A glyph box of the fake engine, the room beside it, and the parent outside the label.
    EXPECT_EQ(b.At(5, 3 + 5), kPixelBlack);
    // The text is 14 px wide, so 20 px in is past its end but still inside the label: only the
    // background fill can change this pixel.
    EXPECT_EQ(b.At(5 + 20, 3 + 5), ToPixel(transparent ? clRed : clYellow));
    EXPECT_EQ(b.At(2, 2), ToPixel(clRed));
    EXPECT_EQ(b.At(36, 19), ToPixel(clRed));
  }
}

// Every effect and style on the pinned font, over a coloured parent, and the front-end's plain
// Cyrillic caption at its designed place.
TEST(ZvLabelPainterQtTest, EffectsGolden) {
  // One band of 22 px per row of the table below; adding a row means raising the 8 and renewing
  // the golden image.
  Bitmap b(150, 8 * 22, ToPixel(clBtnFace));
  Canvas canvas(b);
  canvas.SetTextEngine(&gui::testing::PinnedTextEngine());
  struct Row {
    TZvLabelEffectStyle effect;
    TZvLabelTextStyle style;
    bool striated = false;
    bool enabled = true;
  };
  const std::vector<Row> rows = {
      {lesNone, ltsNormal},     {lesShadow, ltsNormal},   {lesExtrude, ltsNormal},      {lesExtrude, ltsNormal, true},
      {lesNone, ltsEmbossed},   {lesNone, ltsRecessed},   {lesNone, ltsOutlined},       {lesNone, ltsNormal, false, false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    LookPainter p;
    p.look.caption = u"Логин: Жш&Ы";
    p.look.font.style = fsBold;
    p.look.effect = rows[i].effect;
    p.look.style = rows[i].style;
    p.look.striated = rows[i].striated;
    p.look.enabled = rows[i].enabled;
    p.look.depth = 4;
    p.look.farColor = RgbColor(0, 0, 160);
    p.look.nearColor = RgbColor(160, 200, 255);
    p.look.outlineColor = clYellow;
    // Starts from an empty rectangle, since without wrapping the text alone sets the size.
    // Painting must wait for this result, because both the origin and the label size come from it.
    Rect bounds = p.AutoSizeBounds(canvas.Engine(), Rect::FromSize(4, 2 + 22 * static_cast<int>(i), 0, 0));
    canvas.SetOrigin(bounds.TopLeft());
    p.PaintLabel(canvas, bounds.GetSize(), true, clBtnFace);
  }
  EXPECT_MATCHES_GOLDEN(b, "zv_label_effects");

  Bitmap caption(50, 21, ToPixel(clBtnFace));
  Canvas captionCanvas(caption);
  captionCanvas.SetTextEngine(&gui::testing::PinnedTextEngine());
  LookPainter p;
  p.look.caption = u"Логин:";
  p.look.font.color = clWindowText;
  // The 34 x 13 rectangle is the caption's designed place. The pinned font has to give a line of
  // the same 13 px, otherwise the label would change height when fitted.
  Rect bounds = p.AutoSizeBounds(captionCanvas.Engine(), Rect::FromSize(4, 4, 34, 13));
  EXPECT_EQ(bounds.Height(), 13);
  captionCanvas.SetOrigin(bounds.TopLeft());
  p.PaintLabel(captionCanvas, bounds.GetSize(), true, clBtnFace);
  EXPECT_MATCHES_GOLDEN(caption, "zv_label_caption");
}

}  // namespace
