#include "ZeVido/zv_button_glyph.h"

#include "ZeVido/zv_glyph_list.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/draw_text_flags.h"
#include "gui/fake_text_engine.h"
#include "gui/image_list.h"
#include "gui/recording_theme_provider.h"
#include "gui/system_colors.h"
#include "gui/theme_parts.h"
#include "tests/gui/support/pinned_text_engine.h"
#include "tests/gui/support/pixel_map.h"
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

const Color kOlive = TZvButtonGlyph::kDefaultTransparentColor;
const Color kHighlight = RgbColor(250, 250, 200);
const Color kShadow = RgbColor(90, 60, 30);
const Color kFace = RgbColor(200, 210, 220);
const Color kDark = RgbColor(20, 20, 60);

// The system colours the glyph uses get colours of their own, so that each letter of a picture
// names one of them.
class ZvButtonGlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSysColor(COLOR_BTNHIGHLIGHT, kHighlight);
    SetSysColor(COLOR_BTNSHADOW, kShadow);
    SetSysColor(COLOR_BTNFACE, kFace);
    SetSysColor(COLOR_3DDKSHADOW, kDark);
  }
  void TearDown() override { ResetSysColors(); }

  static std::vector<std::string> Map(const Bitmap& b) {
    return gui::testing::PixelMap(b, b.Bounds(),
                                  {{clRed, 'r'}, {clWhite, 'w'}, {clGray, 'g'}, {kOlive, 't'}, {clBlack, 'k'},
                                   {kHighlight, 'h'}, {kShadow, 's'}, {kFace, 'f'}, {kDark, 'd'}, {clBlue, 'b'}});
  }
  // A picture from rows of legend letters.
  static Bitmap Picture(const std::vector<std::string>& rows) {
    Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        char ch = rows[y][x];
        Color c = ch == 'r' ? clRed : ch == 'w' ? clWhite : ch == 'g' ? clGray : ch == 'k' ? clBlack : ch == 'b' ? clBlue : kOlive;
        b.Set(x, y, ToPixel(c));
      }
    return b;
  }
  // The pixels of a slot as drawn: transparent pixels show as '.'.
  static std::vector<std::string> Shown(const TZvGlyphList& list, int slot) {
    std::vector<std::string> rows = Map(*list.Image(slot));
    for (int y = 0; y < list.Height(); ++y)
      for (int x = 0; x < list.Width(); ++x)
        if (SameRgb(list.Mask(slot)->At(x, y), kPixelWhite)) rows[y][x] = '.';
    return rows;
  }
};

TEST_F(ZvButtonGlyphTest, FrameCountDetection) {
  struct Case {
    int width, height, before, expected;
  };
  const std::vector<Case> cases = {
      {64, 16, 1, 4}, {48, 16, 1, 3}, {16, 16, 2, 1}, {96, 16, 2, 1},  // six squares: one frame
      {30, 16, 2, 2},                                                  // not a multiple: kept
      {0, 16, 3, 1},                                                   // no width: one frame, never 0
      {0, 0, 3, 1},
  };
  for (const Case& c : cases) {
    TZvButtonGlyph glyph;
    glyph.SetNumGlyphs(c.before);
    glyph.SetGlyph(Bitmap(c.width, c.height, ToPixel(clRed)));
    EXPECT_EQ(glyph.NumGlyphs(), c.expected) << c.width << "x" << c.height;
    if (c.width == 0) {
      EXPECT_EQ(glyph.CreateButtonGlyph(bsUp), -1);
    }
  }

  TZvButtonGlyph glyph;
  int changes = 0;
  glyph.OnChange = [&] { ++changes; };
  glyph.SetGlyph(Bitmap(32, 16, ToPixel(clRed)));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(glyph.NumGlyphs(), 2);
  glyph.SetNumGlyphs(2);
  glyph.SetNumGlyphs(0);
  EXPECT_EQ(changes, 1);
  glyph.SetNumGlyphs(7);
  EXPECT_EQ(glyph.NumGlyphs(), 4);
  EXPECT_EQ(changes, 2);
}

TEST_F(ZvButtonGlyphTest, StateImagesOfATwoFrameStrip) {
  TZvButtonGlyph glyph;
  glyph.SetGlyph(Picture({
      "rrwtwgtr",
      "rgwtgwtr",
      "tttttttt",
      "tttttttt",
  }));
  ASSERT_EQ(glyph.NumGlyphs(), 2);
  EXPECT_EQ(glyph.TransparentColor(), kOlive);  // the bottom-left pixel
  int up = glyph.CreateButtonGlyph(bsUp);
  EXPECT_EQ(glyph.CreateButtonGlyph(bsDown), up);  // fewer than 3 frames: the up image
  const TZvGlyphList& list = *glyph.GlyphList();
  EXPECT_EQ(Shown(list, up), (std::vector<std::string>{"rrw.", "rgw.", "....", "...."}));
  // No frame of its own: frame 0.
  EXPECT_EQ(Shown(list, glyph.CreateButtonGlyph(bsExclusive)), Shown(list, up));
  // The disabled frame recoloured: white -> highlight, grey -> shadow, transparent -> face.
  EXPECT_EQ(Map(*list.Image(glyph.CreateButtonGlyph(bsDisabled))), (std::vector<std::string>{"hsfr", "shfr", "ffff", "ffff"}));
  EXPECT_EQ(Shown(list, glyph.CreateButtonGlyph(bsDisabled)), (std::vector<std::string>{"hs.r", "sh.r", "....", "...."}));
}

TEST_F(ZvButtonGlyphTest, DisabledImageOfASingleFrameIsEmbossed) {
  TZvButtonGlyph glyph;
  glyph.SetGlyph(Picture({
      "ttttt",
      "tkbtt",
      "tkwtt",
      "ttttt",
      "ttttt",
  }));
  int slot = glyph.CreateButtonGlyph(bsDisabled);
  // The shape (neither white nor transparent) in highlight one pixel down-right, then in shadow,
  // on the dark shadow colour, which is transparent.
  EXPECT_EQ(Map(*glyph.GlyphList()->Image(slot)), (std::vector<std::string>{
                                                      "ddddd",
                                                      "dssdd",
                                                      "dshhd",
                                                      "ddhdd",
                                                      "ddddd",
                                                  }));
  EXPECT_EQ(Shown(*glyph.GlyphList(), slot), (std::vector<std::string>{
                                                 ".....",
                                                 ".ss..",
                                                 ".shh.",
                                                 "..h..",
                                                 ".....",
                                             }));
  // A fixed transparent colour masks the up image by that colour instead of the corner's.
  glyph.SetGlyph(Picture({"rb", "bb"}), clRed);
  EXPECT_EQ(glyph.TransparentColor(), clRed);
  EXPECT_EQ(Shown(*glyph.GlyphList(), glyph.CreateButtonGlyph(bsUp)), (std::vector<std::string>{".b", "bb"}));
}

// Layouts x margin/spacing x content, in a 100 x 40 client with a 16 x 16 glyph and "abc" (21 x 13
// with the fake engine).
TEST_F(ZvButtonGlyphTest, LayoutTable) {
  struct Case {
    TButtonLayout layout;
    int margin, spacing;
    bool glyph, text;
    Point glyphPos;
    Point textPos;  // the text rectangle's top-left; its size is 21 x 13 with text, else 0 x 0
  };
  const std::vector<Case> cases = {
      {blGlyphLeft, -1, -1, true, true, {21, 12}, {58, 13}},   {blGlyphLeft, -1, 4, true, true, {29, 12}, {49, 13}},
      {blGlyphLeft, 2, -1, true, true, {2, 12}, {48, 13}},     {blGlyphLeft, 2, 4, true, true, {2, 12}, {22, 13}},
      {blGlyphRight, -1, -1, true, true, {63, 12}, {21, 13}},  {blGlyphRight, -1, 4, true, true, {55, 12}, {30, 13}},
      {blGlyphRight, 2, -1, true, true, {82, 12}, {31, 13}},   {blGlyphRight, 2, 4, true, true, {82, 12}, {57, 13}},
      {blGlyphTop, -1, -1, true, true, {42, 3}, {39, 22}},     {blGlyphTop, -1, 4, true, true, {42, 3}, {39, 23}},
      {blGlyphTop, 2, -1, true, true, {42, 2}, {39, 22}},      {blGlyphTop, 2, 4, true, true, {42, 2}, {39, 22}},
      {blGlyphBottom, -1, -1, true, true, {42, 21}, {39, 5}},  {blGlyphBottom, -1, 4, true, true, {42, 21}, {39, 4}},
      {blGlyphBottom, 2, -1, true, true, {42, 22}, {39, 5}},   {blGlyphBottom, 2, 4, true, true, {42, 22}, {39, 5}},
      // No text: spacing counts 0, and margin -1 centres the glyph both ways.
      {blGlyphLeft, -1, -1, true, false, {42, 12}, {58, 20}},  {blGlyphLeft, 2, 4, true, false, {2, 12}, {18, 20}},
      {blGlyphRight, -1, 4, true, false, {42, 12}, {42, 20}},  {blGlyphRight, 2, 4, true, false, {82, 12}, {82, 20}},
      {blGlyphTop, -1, -1, true, false, {42, 12}, {50, 28}},   {blGlyphTop, 2, 4, true, false, {42, 2}, {50, 18}},
      {blGlyphBottom, -1, 4, true, false, {42, 12}, {50, 12}}, {blGlyphBottom, 2, 4, true, false, {42, 22}, {50, 22}},
      // No glyph: the text alone, centred by margin -1.
      {blGlyphLeft, -1, -1, false, true, {39, 20}, {39, 13}},  {blGlyphLeft, 2, 4, false, true, {2, 20}, {2, 13}},
      {blGlyphRight, -1, 4, false, true, {61, 20}, {40, 13}},  {blGlyphRight, 2, 4, false, true, {98, 20}, {77, 13}},
      {blGlyphTop, -1, -1, false, true, {50, 13}, {39, 13}},   {blGlyphTop, 2, 4, false, true, {50, 2}, {39, 2}},
      {blGlyphBottom, -1, 4, false, true, {50, 27}, {39, 14}}, {blGlyphBottom, 2, 4, false, true, {50, 38}, {39, 25}},
  };
  FakeTextEngine engine;
  Bitmap b(1, 1);
  Canvas canvas(b);
  canvas.SetTextEngine(&engine);
  TZvButtonGlyph glyph;
  glyph.SetGlyph(Bitmap(16, 16, ToPixel(clRed)));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    TZvButtonDrawParams p;
    p.client = {0, 0, 100, 40};
    p.caption = c.text ? u"abc" : u"";
    p.layout = c.layout;
    p.margin = c.margin;
    p.spacing = c.spacing;
    p.showGlyph = c.glyph;
    TZvButtonLayout layout = glyph.CalcButtonLayout(canvas, p);
    EXPECT_EQ(layout.glyphPos, c.glyphPos) << "case " << i;
    EXPECT_EQ(layout.textBounds, Rect::FromSize(c.textPos.x, c.textPos.y, c.text ? 21 : 0, c.text ? 13 : 0))
        << "case " << i;
    EXPECT_FALSE(glyph.Scaled());
  }

  // The client's corner, the offset and a reserved arrow move and narrow the room.
  TZvButtonDrawParams p;
  p.client = {5, 3, 105, 43};
  p.offset = {1, 1};
  p.arrowWidth = 12;
  p.caption = u"abc";
  TZvButtonLayout layout = glyph.CalcButtonLayout(canvas, p);
  // Room 88: margin (88 - 41) / 2 = 23.
  EXPECT_EQ(layout.glyphPos, (Point{5 + 1 + 23, 3 + 1 + 12}));
  EXPECT_EQ(layout.textBounds, Rect::FromSize(5 + 1 + 23 + 20, 3 + 1 + 13, 21, 13));
}

TEST_F(ZvButtonGlyphTest, OversizedGlyphsShrink) {
  struct Case {
    Size glyph;
    Rect client;
    bool scaled;
    Size scaledSize;
    Point pos;
  };
  const std::vector<Case> cases = {
      // Too high: height - 2, the width in the glyph's own proportion (not by the client's height).
      {{32, 32}, {0, 0, 100, 20}, true, {18, 18}, {41, 1}},
      // Too wide (one frame: 50 is not a multiple of 10): height x 36 / 50, width 38.
      {{50, 10}, {0, 0, 40, 40}, true, {38, 7}, {1, 16}},
      {{16, 16}, {0, 0, 16, 16}, false, {0, 0}, {0, 0}},
      // Shrunk to nothing: no room taken.
      {{16, 16}, {0, 0, 30, 2}, true, {0, 0}, {15, 1}},
  };
  FakeTextEngine engine;
  Bitmap b(1, 1);
  Canvas canvas(b);
  canvas.SetTextEngine(&engine);
  for (const Case& c : cases) {
    TZvButtonGlyph glyph;
    glyph.SetGlyph(Bitmap(c.glyph.width, c.glyph.height, ToPixel(clRed)));
    TZvButtonDrawParams p;
    p.client = c.client;
    TZvButtonLayout layout = glyph.CalcButtonLayout(canvas, p);
    EXPECT_EQ(glyph.Scaled(), c.scaled) << c.glyph.width;
    if (c.scaled) {
      EXPECT_EQ(glyph.ScaledSize(), c.scaledSize) << c.glyph.width;
    }
    EXPECT_EQ(layout.glyphPos, c.pos) << c.glyph.width;
  }
}

TEST_F(ZvButtonGlyphTest, EachSourceDrawsAtTheLayoutsPlace) {
  FakeTextEngine engine;
  auto draw = [&](TZvButtonGlyph& glyph, TZvButtonState state, Rect client) {
    Bitmap b(12, 12, ToPixel(clWhite));
    Canvas canvas(b);
    canvas.SetTextEngine(&engine);
    TZvButtonDrawParams p;
    p.client = client;
    p.state = state;
    p.transparent = true;
    glyph.Draw(canvas, p);
    return Map(b);
  };
  // Olive is transparent: the strip's bottom-left colour, and the image list's mask colour.
  const Bitmap picture = Picture({"rbt", "btt", "ttt"});

  TZvButtonGlyph strip;
  strip.SetGlyph(picture);
  std::vector<std::string> up = draw(strip, bsUp, {0, 0, 12, 12});
  EXPECT_EQ(up[4].substr(3, 5), "wrbww");
  EXPECT_EQ(up[5].substr(3, 5), "wbwww");

  ImageList images(3, 3);
  images.AddMasked(picture, kOlive);
  TZvButtonGlyph fromList;
  fromList.SetImages(&images);
  fromList.SetImageIndex(0);
  fromList.SetUseImageList(true);
  EXPECT_EQ(draw(fromList, bsUp, {0, 0, 12, 12}), up);
  // Disabled: embossed (shadow in place, highlight one pixel down-right), the rest transparent.
  std::vector<std::string> disabled = draw(fromList, bsDisabled, {0, 0, 12, 12});
  EXPECT_EQ(disabled[4].substr(3, 5), "wssww");
  EXPECT_EQ(disabled[5].substr(3, 5), "wshhw");
  EXPECT_EQ(disabled[6].substr(3, 5), "wwhww");
  fromList.SetImageIndex(-1);
  EXPECT_EQ(draw(fromList, bsUp, {0, 0, 12, 12})[4], "wwwwwwwwwwww");

  TZvButtonGlyph fromIcon;
  fromIcon.SetIcon(Icon::FromBitmap(Bitmap(3, 3, ToPixel(clBlue))));
  fromIcon.SetUseIcon(true);
  EXPECT_EQ(draw(fromIcon, bsUp, {0, 0, 12, 12})[4].substr(3, 5), "wbbbw");
  // An empty icon switches the icon off.
  fromIcon.SetIcon(Icon());
  EXPECT_FALSE(fromIcon.UseIcon());

  // A client too low for any glyph draws nothing.
  for (const std::string& row : draw(strip, bsUp, {0, 0, 12, 2})) EXPECT_EQ(row, "wwwwwwwwwwww");
}

TEST_F(ZvButtonGlyphTest, ClassicTextPasses) {
  struct Case {
    const char* name;
    TZvButtonState state;
    TZvTextDrawType type;
    bool multiLine;
    TextPasses passes;
  };
  // A 60 x 20 client; "ab" is 14 x 13, centred at (23, 3).
  const Color font = clNavy;
  const std::vector<Case> cases = {
      {"normal", bsUp, tdtNormal, false, {{{23, 3}, font}}},
      {"shadowed", bsDown, tdtShadowed, false, {{{25, 5}, kShadow}, {{23, 3}, font}}},
      {"raised", bsUp, tdtRaised, false, {{{22, 2}, kHighlight}, {{23, 3}, font}}},
      {"disabled: twice, whatever the effect", bsDisabled, tdtShadowed, false, {{{24, 4}, kHighlight}, {{23, 3}, kShadow}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCanvas r(60, 20);
    Font f;
    f.color = font;
    r.canvas.SetFont(f);
    TZvButtonGlyph glyph;
    TZvButtonDrawParams p;
    p.client = {0, 0, 60, 20};
    p.caption = u"ab";
    p.state = c.state;
    p.textDrawType = c.type;
    EXPECT_EQ(glyph.Draw(r.canvas, p), (Rect{23, 3, 37, 16}));
    ExpectTextPasses(r.engine, c.passes);
  }

  // Multi-line captions keep their lines; single-line ones show the line break as characters.
  for (bool multiLine : {false, true}) {
    RecordingCanvas r(60, 40);
    TZvButtonGlyph glyph;
    TZvButtonDrawParams p;
    p.client = {0, 0, 60, 40};
    p.caption = u"ab\r\ncd";
    p.multiLine = multiLine;
    glyph.Draw(r.canvas, p);
    EXPECT_EQ(r.engine.Drawn().size(), multiLine ? 2u : 1u);
  }
}

TEST_F(ZvButtonGlyphTest, ThemedTextGoesThroughTheTheme) {
  RecordingThemeProvider provider;
  SetThemeProvider(&provider);
  ThemeHandle theme = provider.Open(u"BUTTON");
  FakeTextEngine engine;
  Bitmap b(60, 40);
  Canvas canvas(b);
  canvas.SetTextEngine(&engine);
  TZvButtonGlyph glyph;
  for (bool multiLine : {false, true}) {
    provider.ClearCalls();
    TZvButtonDrawParams p;
    p.client = {0, 0, 60, 40};
    p.caption = u"ab";
    p.multiLine = multiLine;
    p.alignment = taLeftJustify;
    p.theme = theme;
    p.themePart = BP_PUSHBUTTON;
    p.themeState = PBS_HOT;
    glyph.Draw(canvas, p);
    auto extents = provider.CallsOf(RecordingThemeProvider::Op::GetTextExtent);
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].flags, DT_CALCRECT | (multiLine ? 0u : DT_SINGLELINE));
    EXPECT_EQ(extents[0].rect, p.client);
    auto texts = provider.CallsOf(RecordingThemeProvider::Op::DrawText);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].flags, multiLine ? DT_LEFT | DT_VCENTER : 37u);
    EXPECT_EQ(texts[0].part, BP_PUSHBUTTON);
    EXPECT_EQ(texts[0].state, PBS_HOT);
    EXPECT_EQ(texts[0].rect, (Rect{23, 13, 37, 26}));
  }
  provider.Close(theme);
  SetThemeProvider(nullptr);
}

}  // namespace

namespace {

using namespace gui;
using namespace zv;

// HTML text of n code units measures 7n + 1 with the fake engine.
TEST(ZvButtonGlyphHtmlTest, HtmlCaptionIsMeasuredAndDrawnByTheRender) {
  FakeTextEngine engine;
  gui::testing::ScopedTextEngine scoped(engine);  // the render measures with the current engine
  Bitmap b(60, 20, ToPixel(clWhite));
  Canvas canvas(b);
  canvas.SetTextEngine(&engine);
  TZvHTMLRender render;
  render.Data().TextColor = clNavy;
  TZvButtonGlyph glyph;
  TZvButtonDrawParams p;
  p.client = {0, 0, 60, 20};
  p.caption = u"<b>ab</b>";
  p.html = &render;
  EXPECT_EQ(glyph.Draw(canvas, p), (Rect{22, 3, 37, 16}));
  EXPECT_EQ(b.At(22, 3 + 5), ToPixel(clNavy));  // the first glyph box of the fake engine
  EXPECT_EQ(b.At(21, 3 + 5), ToPixel(clWhite));
}

}  // namespace
