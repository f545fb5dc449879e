/*
 * Checks the HTML text renderer from parsing through layout and hit testing to painting. Prepare
 * turns the text into a flat list of items, in which a break item opens each line and carries its
 * size; Token and Tokens write that list as short strings the tables can compare. LinkAt, ItemAt,
 * Render and RenderEx then work on the prepared items, so Prepare has to come first. A fake text
 * engine gives the fixture fixed widths, while the golden test stands apart from it.
 */
#include "ZeVido/zv_html_render.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "ZeVido/zv_link_cursor.h"
#include "gui/code_page.h"
#include "gui/cursor.h"
#include "gui/fake_text_engine.h"

#include <gtest/gtest.h>
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/pinned_text_engine.h"

#include <map>
#include <string>
#include <vector>

namespace {

using namespace gui;

// One item as a short token: P (paragraph; "=c"/"=r" alignment, "+n" indent), BR, ~ (soft break),
// LI, IMG(src wxh), HR(w), and text in quotes after its styles (b i u s), link (@ref), _ (sub),
// ^ (sup).
std::string Token(TZvHTMLItem& item) {
  // Images and rules return at once with their size; the style suffixes further down are for text.
  std::string out;
  switch (item.Type) {
    case hitParagraph: out = "P"; break;
    case hitLineBreak: out = "BR"; break;
    case hitSoftBreak: out = "~"; break;
    case hitListItem: out = "LI"; break;
    case hitImage:
      return "IMG(" + WideToAnsi(item.Text) + " " + std::to_string(item.Width) + "x" + std::to_string(item.Height) +
             ")";
    case hitRule: return "HR(" + std::to_string(item.Width) + ")";
    default: break;
  }
  if (item.IsBreak()) {
    // Alignment and indent belong to the break item's own type, so the cast is valid only after
    // IsBreak has said yes.
    auto& b = static_cast<TZvHTMLBreakItem&>(item);
    if (b.Alignment == 1) out += "=c";
    if (b.Alignment == 2) out += "=r";
    if (b.Indent) out += "+" + std::to_string(b.Indent);
    return out;
  }
  if (item.Style & fsBold) out += "b";
  if (item.Style & fsItalic) out += "i";
  if (item.Style & fsUnderline) out += "u";
  if (item.Style & fsStrikeOut) out += "s";
  if (item.Has(hifLink)) out += "@" + WideToAnsi(item.LinkRef);
  if (item.Has(hifSub)) out += "_";
  if (item.Has(hifSup)) out += "^";
  // The colon appears just when something precedes the text: 'x' for plain, b:'bold' for bold.
  return out + (out.empty() ? "" : ":") + "'" + WideToAnsi(item.Text) + "'";
}

std::vector<std::string> Tokens(TZvHTMLData& data) {
  std::vector<std::string> out;
  for (int i = 0; i < data.Count(); ++i) out.push_back(Token(*data.Item(i)));
  return out;
}

// Every code unit 7 px, lines 13 px high with descent 3: text of n units measures 7n + 1.
class HtmlRenderTest : public ::testing::Test {
 protected:
  // m_engine is declared ahead of m_scoped, and both ahead of m_render, so the engine exists
  // before it is put in place and is destroyed after the renderer.
  HtmlRenderTest() : m_scoped(m_engine) {
    m_render.OnImageNeeded = [this](TZvHTMLRender&, const TZvFString& src, const Bitmap*& image) {
      // An unknown source leaves image as the caller set it. A found one points into the map,
      // whose nodes stay put when entries are added; assigning to the same key changes the picture
      // at the same address.
      auto it = m_images.find(WideToAnsi(src));
      if (it != m_images.end()) image = &it->second;
    };
  }
  std::vector<std::string> Prepare(const std::u16string& text, int width = 0, bool wrap = false) {
    m_render.Prepare(text, width, wrap);
    return Tokens(m_render.Data());
  }

  FakeTextEngine m_engine;
  gui::testing::ScopedTextEngine m_scoped;
  TZvHTMLRender m_render;
  std::map<std::string, Bitmap> m_images;
};

struct ParseCase {
  std::u16string text;
  std::vector<std::string> items;
};

TEST_F(HtmlRenderTest, PreparingMakesTheseItems) {
  m_images["pic"] = Bitmap(5, 4);
  // CR is dropped, alone or with its LF, but a lone LF stays in the text. A br with a space before
  // its slash breaks the line; without the space it does not. Image sizes are held to 0..32767, so
  // -5 becomes 0 and 99999 becomes 32767, and an img without src makes no item. A rule has a break
  // on either side. List items are indented by 7 inside ul and by 0 outside, and two stray ul ends
  // make one break. The explicit length 10 keeps the zero character in the last text, where
  // parsing stops.
  const std::vector<ParseCase> cases = {
      {u"", {}},
      {u"a   b", {"P", "'a b'"}},
      {u"a&#32;&#32;b", {"P", "'a b'"}},
      {u"a&nbsp;&nbsp;b", {"P", "'a  b'"}},
      {u"a\r\nb\rc\nd", {"P", "'abc\nd'"}},
      {u"a<br>b<br />c<br/>d", {"P", "'a'", "BR", "'b'", "BR", "'cd'"}},
      {u"x<b>bold</b>y", {"P", "'x'", "b:'bold'", "'y'"}},
      {u"<i><u>iu</i>u</u><strikeout>s</strikeout>", {"P", "iu:'iu'", "u:'u'", "s:'s'"}},
      {u"<a>no</a><a href=\"\">empty</a><a href='go'>go</a>", {"P", "'no'", "@:'empty'", "@go:'go'"}},
      {u"H<sub>2</sub>O x<sup>2</sup>", {"P", "'H'", "_:'2'", "'O x'", "^:'2'"}},
      {u"<img>a<img src=\"pic\">b<img src=none width=3>", {"P", "'a'", "IMG(pic 5x4)", "'b'", "IMG(none 3x0)"}},
      {u"<img src=pic width=-5 height=99999>", {"P", "IMG(pic 0x32767)"}},
      {u"<hr>after", {"P", "BR", "HR(0)", "BR", "'after'"}},
      {u"<hr width=40>", {"P", "BR", "HR(40)", "BR"}},
      {u"<ul><li>one<br><li>two</ul>end", {"P", "LI+7", "'one'", "LI+7", "'two'", "BR", "'end'"}},
      {u"a</ul></ul>b<li>c", {"P", "'a'", "BR", "'b'", "LI", "'c'"}},
      {u"<p>one<p align=center indent=9>two<p align=RIGHT>three<br>four",
       {"P", "'one'", "P=c+9", "'two'", "P=r+9", "'three'", "BR=r+9", "'four'"}},
      {u"x</font>y", {"P", "'x'", "'y'"}},
      {u"a<!-- <b> -->b<!-- open", {"P", "'ab'"}},
      {u"<html><blink x=1>t</blink></p>", {"P", "'t'"}},
      {u"Tom & Jerry &amp; &AMP &bogus; &copy;&trade;&#65;&#0;&#70000;&#x41;z&amp", {"P",
        "'Tom & Jerry & & \u00a9\u2122A z&'"}},
      {std::u16string(u"stop\0after", 10), {"P", "'stop'"}},
  };
  for (const ParseCase& c : cases) EXPECT_EQ(Prepare(c.text), c.items) << WideToAnsi(c.text);
}

TEST_F(HtmlRenderTest, FontTagsSetSizesAndColours) {
  struct Case {
    std::u16string text;
    int height;
    Color color;
    Color back;
    // Counts the open font tags that give a colour, even one that is not recognised; a tag with
    // size alone does not count.
    int depth;
  };
  const TZvHTMLData& d = m_render.Data();
  // The starting height is -11. A signed size of 2 moves it by 3, to -14 or -8; a bare number
  // replaces it as a positive height, capped at 32767, and a word leaves it alone. Closing a font
  // tag brings back the colour set before it, so red returns after blue, and closing tags with
  // nothing open change nothing.
  const std::vector<Case> cases = {
      {u"<font size=+2>x", -14, d.TextColor, clNone, 0},
      {u"<font size=-2>x", -8, d.TextColor, clNone, 0},
      {u"<font size=12>x", 12, d.TextColor, clNone, 0},
      {u"<font size=big>x", -11, d.TextColor, clNone, 0},
      {u"<font size=999999999>x", 32767, d.TextColor, clNone, 0},
      {u"<font color=#FF0000>x", -11, clRed, clNone, 1},
      {u"<font color=red>x", -11, clRed, clNone, 1},
      {u"<font color=clRed bgcolor=\"#0000ff\">x", -11, clRed, clBlue, 1},
      {u"<font color=ClRed>x", -11, d.TextColor, clNone, 1},  // only a lower-case "cl" is a prefix
      {u"<font color=nosuch>x", -11, d.TextColor, clNone, 1},
      {u"<font color=#xyz>x", -11, d.TextColor, clNone, 1},
      {u"<font color=red><font color=blue>x", -11, clBlue, clNone, 2},
      {u"<font color=red><font color=blue></font>x", -11, clRed, clNone, 1},
      {u"<font color=red><font size=+2></font></font>x", -11, d.TextColor, clNone, 0},
      {u"</font></font>x", -11, d.TextColor, clNone, 0},
  };
  for (const Case& c : cases) {
    Prepare(c.text);
    // The text follows its tags, so the last item is the x whose font they decide.
    TZvHTMLItem* x = m_render.Data().Item(m_render.Data().Count() - 1);
    EXPECT_EQ(x->FontHeight, c.height) << WideToAnsi(c.text);
    EXPECT_EQ(x->Color, c.color) << WideToAnsi(c.text);
    EXPECT_EQ(x->BackColor, c.back) << WideToAnsi(c.text);
    EXPECT_EQ(x->OwnColorDepth, c.depth) << WideToAnsi(c.text);
  }
  // The name attribute takes the place of the face before it, and the closing tag restores the
  // default font for y.
  Prepare(u"<font face=Serif name=Mono>x</font>y");
  EXPECT_EQ(m_render.Data().Item(1)->FontName, u"Mono");
  EXPECT_EQ(m_render.Data().Item(2)->FontName, u"MS Sans Serif");
}

struct Line {
  // Starts with the break that opened the line; height and width are read from that break.
  std::vector<std::string> items;
  int height;
  int width;
};

struct LayoutCase {
  std::u16string text;
  int width;  // 0: no wrapping
  std::vector<Line> lines;
  // A case without links demands that none be found, as the maps are compared whole.
  std::map<std::string, Rect> links = {};  // where LinkAt finds each reference in a 120-wide area
};

TEST_F(HtmlRenderTest, LayoutLinesAndLinkRectangles) {
  m_images["tall"] = Bitmap(10, 20);
  // A trailing space does not force a wrap: "aa bb" is 36 wide and fits 40, though with its space
  // the line measures 43. A word without spaces is cut where it must be, at four units (29 of 30).
  // A later paragraph is 13 + 4 = 17 high with the gap above, so its link starts at 13 + 4 = 17.
  // Links reach one pixel past the text: centred, (120 - 15) / 2 = 52 up to 68; on the right, 105
  // to 121. Raised and lowered text stretches a line to 21, and an image taller than the text sets
  // the height, 20.
  const std::vector<LayoutCase> cases = {
      {u"Hello", 0, {{{"P", "'Hello'"}, 13, 36}}},
      {u"aa bb cc", 40, {{{"P", "'aa bb '"}, 13, 43}, {{"~", "'cc'"}, 13, 15}}},
      {u"abcdefgh", 30, {{{"P", "'abcd'"}, 13, 29}, {{"~", "'efgh'"}, 13, 29}}},
      {u"x <b>long</b>word", 40,
       {{{"P", "'x '"}, 13, 15}, {{"~", "b:'long'"}, 13, 29}, {{"~", "'word'"}, 13, 29}}},
      {u"one<p>two<br>three", 0,
       {{{"P", "'one'"}, 13, 22}, {{"P", "'two'"}, 17, 22}, {{"BR", "'three'"}, 13, 36}}},
      {u"<a href=l1>link</a> text", 0, {{{"P", "@l1:'link'", "' text'"}, 13, 65}}, {{"l1", {0, 0, 30, 13}}}},
      {u"<p align=center><a href=c>ab</a><p align=right><a href=r>ab</a>", 0,
       {{{"P=c", "@c:'ab'"}, 13, 15}, {{"P=r", "@r:'ab'"}, 17, 15}},
       {{"c", {52, 0, 68, 13}}, {"r", {105, 17, 121, 30}}}},
      {u"<ul><li><a href=i>ab</a></ul>", 0, {{{"P", }, 11, 0}, {{"LI+7", "@i:'ab'"}, 13, 29}, {{"BR"}, 11, 0}},
       {{"i", {7, 11, 23, 24}}}},
      {u"x<sup><a href=s>2</a></sup><sub><a href=b>3</a></sub>", 0,
       {{{"P", "'x'", "@s^:'2'", "@b_:'3'"}, 21, 24}},
       {{"s", {8, 2, 17, 16}}, {"b", {16, 8, 25, 21}}}},
      {u"a<img src=tall>b", 0, {{{"P", "'a'", "IMG(tall 10x20)", "'b'"}, 20, 26}}},
  };
  for (const LayoutCase& c : cases) {
    m_render.Prepare(c.text, c.width, c.width > 0);
    TZvHTMLData& data = m_render.Data();
    std::vector<Line> lines;
    int widest = 0, total = 0;
    for (int i = 0; i < data.Count(); ++i) {
      TZvHTMLItem* item = data.Item(i);
      if (item->IsBreak()) {
        lines.push_back({{}, item->Height, item->Width});
        widest = std::max(widest, int(item->Width));
        total += item->Height;
      }
      // These texts begin with a paragraph item, so lines is not empty when a text item gets here.
      lines.back().items.push_back(Token(*item));
    }
    ASSERT_EQ(lines.size(), c.lines.size()) << WideToAnsi(c.text);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].items, c.lines[i].items) << WideToAnsi(c.text) << " line " << i;
      EXPECT_EQ(lines[i].height, c.lines[i].height) << WideToAnsi(c.text) << " line " << i;
      EXPECT_EQ(lines[i].width, c.lines[i].width) << WideToAnsi(c.text) << " line " << i;
    }
    // The width is that of the widest line and the height the sum of them: one, two, three gives
    // 36 by 13 + 17 + 13 = 43.
    EXPECT_EQ(data.TextSize, (Size{widest, total})) << WideToAnsi(c.text);

    // The rectangle of the points where each link is found.
    std::map<std::string, Rect> found;
    // The scan starts two points outside this area and runs past it on the right and below, so a
    // stray hit there widens the found rectangle and fails the comparison.
    const Rect area{0, 0, 120, 60};
    for (int y = -2; y < 62; ++y)
      for (int x = -2; x < 125; ++x) {
        TZvFString ref;
        if (!m_render.LinkAt({x, y}, {}, area, ref)) {
          // ref is new for each point, so this shows that a miss leaves no reference behind.
          EXPECT_TRUE(ref.empty());
          continue;
        }
        Rect& r = found[WideToAnsi(ref)];
        // operator[] makes an empty entry at a link's first point; that point replaces it and
        // later ones enlarge it.
        r = r.IsEmpty() ? Rect{x, y, x + 1, y + 1} : r.United({x, y, x + 1, y + 1});
      }
    EXPECT_EQ(found, c.links) << WideToAnsi(c.text);
  }
}

TEST_F(HtmlRenderTest, ScrolledHitTestsFindTheShiftedTextAndLinksHaveTheirCursor) {
  EXPECT_EQ(CursorShapeOf(crZvLink), CursorShape::PointingHand);  // a render exists: the cursor is there
  m_render.Prepare(u"<a href=x>link</a>", 0, false);
  TZvFString ref;
  // The scroll offset is added to the point: 0 + 100 lies past the link, which is 29 wide, while
  // -95 + 100 = 5 is on it.
  EXPECT_FALSE(m_render.LinkAt({0, 0}, {100, 0}, {0, 0, 50, 20}, ref));
  EXPECT_TRUE(m_render.LinkAt({-95, 5}, {100, 0}, {0, 0, 50, 20}, ref));
  EXPECT_EQ(ref, u"x");
  EXPECT_EQ(m_render.ItemAt({5, 5}, {0, 0}, {0, 0, 50, 20}), m_render.Data().Item(1));
  EXPECT_EQ(m_render.ItemAt({5, 40}, {0, 0}, {0, 0, 50, 20}), nullptr);
}

TEST_F(HtmlRenderTest, AnErrorWhilePreparingEmptiesTheData) {
  // Fills the data first, so that the empty result at the end comes from the error and not from a
  // new render.
  m_render.Prepare(u"kept", 0, false);
  // The callback runs inside Prepare, and its exception must come out as EZvHTMLError with the
  // fixed text.
  m_render.OnImageNeeded = [](TZvHTMLRender&, const TZvFString&, const Bitmap*&) { throw std::runtime_error("x"); };
  try {
    m_render.Prepare(u"a<img src=p>b", 0, false);
    // Reached when nothing was thrown, which has to fail the test as well.
    ADD_FAILURE();
  } catch (const EZvHTMLError& e) {
    EXPECT_STREQ(e.what(), "ZeVido HTML engine error - the text is not valid HTML");
  }
  EXPECT_EQ(m_render.Data().Count(), 0);
  EXPECT_EQ(m_render.Data().TextSize, Size{});
}

TEST_F(HtmlRenderTest, PaintingPlacesRunsColoursAndImages) {
  m_engine.SetRecording(true);
  Bitmap image(4, 4, ToPixel(clFuchsia));  // its bottom-left pixel makes fuchsia transparent
  image.Set(0, 0, ToPixel(clLime));
  image.Set(1, 1, ToPixel(clLime));
  m_images["img"] = image;
  TZvHTMLData& d = m_render.Data();
  d.TextColor = clBlack;
  // Item 0 is the paragraph, so the link is item 2. The three runs are 15, 15 and 8 wide, which
  // puts the image at 38.
  m_render.Prepare(u"ab<a href=u>cd</a><font color=red>e</font><img src=img>", 0, false);
  Bitmap target(60, 20, kPixelWhite);
  Canvas canvas(target);
  Bitmap smaller(2, 2, ToPixel(clFuchsia));  // smaller at paint time than when prepared
  smaller.Set(0, 0, ToPixel(clLime));
  // Layout was done with the 4 x 4 picture; painting has to cope with the 2 x 2 one now stored
  // under the same name.
  m_images["img"] = smaller;
  m_render.Render(canvas, {}, {2, 1, 50, 19}, clNone);
  using D = FakeTextEngine::DrawnText;
  // Baselines 13 - 3 = 10 rows down the off-screen bitmap, tops 10 rows up; x grows by 7n + 1.
  ASSERT_EQ(m_engine.Drawn().size(), 3u);
  EXPECT_EQ(m_engine.Drawn()[0].text, u"ab");
  EXPECT_EQ(m_engine.Drawn()[0].topLeft, (Point{0, 0}));  // drawn into the off-screen bitmap at its (0, 0)
  EXPECT_EQ(m_engine.Drawn()[0].color, ToPixel(clBlack));
  EXPECT_EQ(m_engine.Drawn()[1].topLeft, (Point{15, 0}));
  EXPECT_EQ(m_engine.Drawn()[1].color, ToPixel(clBlue));
  EXPECT_TRUE(m_engine.Drawn()[1].font.Has(fsUnderline));
  EXPECT_EQ(m_engine.Drawn()[2].topLeft, (Point{30, 0}));
  EXPECT_EQ(m_engine.Drawn()[2].color, ToPixel(clRed));
  // The image goes at x 38: only the pixel the smaller picture has.
  EXPECT_EQ(target.At(2 + 38, 1), ToPixel(clLime));
  // The 4 x 4 picture had lime here, so white shows that the replacement was drawn, without
  // reading beyond its edge.
  EXPECT_EQ(target.At(2 + 39, 2), kPixelWhite);
  EXPECT_EQ(target.At(2 + 41, 4), kPixelWhite);
  // This column is just left of the area, which starts at 2.
  EXPECT_EQ(target.At(1, 1), kPixelWhite);

  // A light tint halves text colours towards black; overrides recolour all but own colours and
  // links; the hot item takes the hot colours.
  m_engine.ClearDrawn();
  d.HotItem = d.Item(2);
  m_render.RenderEx(canvas, {}, {2, 1, 50, 19}, clWhite, clNone, RgbColor(0, 0, 200), clNone, RgbColor(0, 200, 0),
                    true);
  ASSERT_EQ(m_engine.Drawn().size(), 3u);
  // The override's green 200 is halved to 100 and the hot link's blue 200 likewise; red is the
  // run's own colour, so it escapes the override and is merely halved, 127.5 rounded to 128.
  EXPECT_EQ(m_engine.Drawn()[0].color, ToPixel(RgbColor(0, 100, 0)));
  EXPECT_EQ(m_engine.Drawn()[1].color, ToPixel(RgbColor(0, 0, 100)));
  EXPECT_EQ(m_engine.Drawn()[2].color, ToPixel(RgbColor(128, 0, 0)));
  m_engine.ClearDrawn();
  // A black tint works the other way and moves text half way to white: black 0 becomes 128.
  m_render.RenderEx(canvas, {}, {2, 1, 50, 19}, clBlack, clNone, clNone, clNone, clNone, false);
  EXPECT_EQ(m_engine.Drawn()[0].color, ToPixel(RgbColor(128, 128, 128)));
}

// A text, link or hot colour of "none" must not make the text vanish: it draws in the data's text
// colour, or the window text colour when that is none too.
TEST_F(HtmlRenderTest, TextWithoutAColourIsDrawnInTheTextColour) {
  m_engine.SetRecording(true);
  TZvHTMLData& d = m_render.Data();
  d.TextColor = clMaroon;
  m_render.Prepare(u"a<font color=none>b</font><font color=clNone>c</font>", 0, false);
  Bitmap target(60, 20, kPixelWhite);
  Canvas canvas(target);
  struct Case {
    Color textColor, overrideColor;
    bool useOverrides;
    Pixel expected;
  };
  // The second row has no text colour either and so falls to the window text colour. The last
  // turns overrides on with none as the override, which again gives the text colour.
  for (const Case& c : std::vector<Case>{{clMaroon, clNone, false, ToPixel(clMaroon)},
                                         {clNone, clNone, false, ToPixel(clWindowText)},
                                         {clMaroon, clNone, true, ToPixel(clMaroon)}}) {
    // This is set after Prepare: a keeps the maroon stored in its item, while b and c have no
    // colour and look it up when painted.
    d.TextColor = c.textColor;
    m_engine.ClearDrawn();
    m_render.RenderEx(canvas, {}, {2, 1, 50, 19}, clNone, clNone, clNone, clNone, c.overrideColor, c.useOverrides);
    ASSERT_EQ(m_engine.Drawn().size(), 3u);
    EXPECT_EQ(m_engine.Drawn()[0].color, ToPixel(clMaroon));  // its colour when it was prepared
    EXPECT_EQ(m_engine.Drawn()[1].color, c.expected);
    EXPECT_EQ(m_engine.Drawn()[2].color, c.expected);
  }
  // The last row left TextColor at maroon, which is what a link without a colour falls back to.
  d.LinkColor = clNone;
  m_render.Prepare(u"<a href=x>link</a>", 0, false);
  m_engine.ClearDrawn();
  m_render.Render(canvas, {}, {2, 1, 50, 19}, clNone);
  ASSERT_EQ(m_engine.Drawn().size(), 1u);
  EXPECT_EQ(m_engine.Drawn()[0].color, ToPixel(clMaroon));
}

// The pinned font: bold, a link, a bullet list, a rule and a tinted copy; then alignment, sizes,
// colours, scripts and an image.
TEST(HtmlRenderGoldenTest, Samples) {
  // This test does not use the fixture, so the fixture's fake engine is not in place here.
  TZvHTMLRender render;
  Bitmap picture(12, 10, ToPixel(clFuchsia));
  // Teal fills alternate pixels inside a fuchsia border. The bottom-left pixel stays fuchsia,
  // which makes that colour transparent.
  for (int y = 1; y < 9; ++y)
    for (int x = 1 + (y % 2); x < 11; x += 2) picture.Set(x, y, ToPixel(clTeal));
  render.OnImageNeeded = [&](TZvHTMLRender&, const TZvFString&, const Bitmap*& image) { image = &picture; };

  Bitmap first(200, 190, ToPixel(clBtnFace));
  Canvas canvas(first);
  const std::u16string sample =
      u"Plain, <b>bold</b> and a <a href=x>link</a>.<ul><li>first item<li>second, a longer item that "
      u"wraps</ul><hr>Текст &amp; more";
  // 190 is the width of both target rectangles, 195 - 5, so one wrapped layout fits the two
  // copies.
  render.Prepare(sample, 190, true);
  render.Render(canvas, {}, {5, 5, 195, 95}, clNone);
  // Paints the same prepared items again, lower down; the black tint lightens their colours.
  render.Render(canvas, {}, {5, 95, 195, 185}, clBlack);
  EXPECT_MATCHES_GOLDEN(first, "zv_html_sample");

  Bitmap second(200, 110, ToPixel(clWindow));
  Canvas canvas2(second);
  // Preparing again replaces the earlier sample, so one render serves both pictures. The indent of
  // 20 is given without an align, to go with the alignment already in force.
  render.Prepare(
      u"<p align=center><font size=+4 color=navy>Centred</font><p align=right>right <i>italic</i>"
      u"<p indent=20>H<sub>2</sub>O and x<sup>2</sup> <font bgcolor=yellow color=#0000FF>marked</font>"
      u"<br><img src=p> an image <strikeout>struck</strikeout>",
      190, true);
  render.Render(canvas2, {}, {5, 5, 195, 105}, clNone);
  EXPECT_MATCHES_GOLDEN(second, "zv_html_layout");
}

}  // namespace
