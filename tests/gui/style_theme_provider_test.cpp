/*
 * These tests run StyleThemeProvider against real bitmaps: they open a theme class, draw a part
 * through a canvas, then read back pixels, sizes, text extents or edge colours. DrawPart gives
 * each draw a fresh white bitmap, so a pixel that is no longer white was painted by that draw. The
 * kParts table feeds both the containment test and the golden picture, so an entry added there is
 * covered by both and also moves the cells of the picture. Drawing calls take rectangles in canvas
 * coordinates, while the pixel checks work in bitmap coordinates.
 */
#include "gui/qt/style_theme_provider.h"

#include <gtest/gtest.h>

#include "gui/draw_edge.h"
#include "gui/draw_text_flags.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"
#include "tests/gui/support/golden_image.h"

namespace gui {
namespace {

// The class name is a bare pointer, fed here with string literals, so entries own nothing. A part
// or state number has meaning only together with its class.
struct Part {
  const char16_t* className;
  int part;
  int state;
};

// Every part the widget library draws, in each state block it uses.
const Part kParts[] = {
    {u"BUTTON", BP_PUSHBUTTON, PBS_NORMAL},      {u"BUTTON", BP_PUSHBUTTON, PBS_HOT},
    {u"BUTTON", BP_PUSHBUTTON, PBS_PRESSED},     {u"BUTTON", BP_PUSHBUTTON, PBS_DISABLED},
    {u"BUTTON", BP_PUSHBUTTON, PBS_DEFAULTED},   {u"BUTTON", BP_CHECKBOX, CBS_UNCHECKEDNORMAL},
    {u"BUTTON", BP_CHECKBOX, CBS_CHECKEDNORMAL}, {u"BUTTON", BP_RADIOBUTTON, RBS_CHECKEDNORMAL},
    {u"BUTTON", BP_GROUPBOX, GBS_NORMAL},        {u"BUTTON", 0, 0},
    {u"COMBOBOX", CP_DROPDOWNBUTTON, CBXS_NORMAL}, {u"COMBOBOX", CP_DROPDOWNBUTTON, CBXS_PRESSED},
    {u"COMBOBOX", 0, 0},                         {u"EDIT", 0, 0},
    {u"EDIT", EP_EDITTEXT, ETS_NORMAL},          {u"EDIT", EP_EDITTEXT, ETS_FOCUSED},
    {u"EDIT", EP_EDITTEXT, ETS_DISABLED},        {u"SCROLLBAR", SBP_ARROWBTN, ABS_UPNORMAL},
    {u"SCROLLBAR", SBP_ARROWBTN, ABS_DOWNNORMAL + 2}, {u"SCROLLBAR", SBP_ARROWBTN, ABS_LEFTNORMAL + 3},
    {u"SCROLLBAR", SBP_ARROWBTN, ABS_RIGHTNORMAL + 1}, {u"SCROLLBAR", SBP_THUMBBTNVERT, SCRBS_NORMAL},
    {u"SCROLLBAR", SBP_THUMBBTNHORZ, SCRBS_HOT}, {u"SCROLLBAR", SBP_LOWERTRACKVERT, SCRBS_NORMAL},
    {u"SCROLLBAR", SBP_UPPERTRACKHORZ, SCRBS_PRESSED}, {u"SCROLLBAR", SBP_SIZEBOX, 1},
};

// The origin of (1, 2) is deliberate: a provider that ignored it would paint at the wrong place
// and fail the containment test. Both rect and clip are given before that shift. The checks are
// EXPECT rather than ASSERT because googletest's ASSERT macros return void and cannot be used in a
// function that returns a Bitmap.
Bitmap DrawPart(StyleThemeProvider& theme, const Part& p, const Rect& rect, const Rect* clip = nullptr) {
  Bitmap b(40, 30, kPixelWhite);
  Canvas canvas(b);
  canvas.SetOrigin({1, 2});
  const ThemeHandle h = theme.Open(p.className);
  EXPECT_NE(h, 0);
  EXPECT_EQ(theme.DrawBackground(h, canvas, p.part, p.state, rect, clip), S_OK);
  theme.Close(h);
  return b;
}

// Class names match without regard to case, an unknown class gives handle 0, and a closed handle
// is refused from then on.
TEST(StyleThemeProviderTest, OpensTheFourClassesOnly) {
  StyleThemeProvider theme;
  EXPECT_TRUE(theme.Available());
  const ThemeHandle a = theme.Open(u"button"), b = theme.Open(u"ScrollBar");
  EXPECT_NE(a, 0);
  EXPECT_NE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(theme.Open(u"TOOLBAR"), 0);
  EXPECT_EQ(theme.Close(a), S_OK);
  EXPECT_EQ(theme.Close(a), E_HANDLE);
  Bitmap bitmap(10, 10, kPixelWhite);
  Canvas canvas(bitmap);
  // Drawing through the handle closed above must report E_HANDLE and leave the bitmap as it was.
  EXPECT_EQ(theme.DrawBackground(a, canvas, BP_PUSHBUTTON, PBS_NORMAL, bitmap.Bounds(), nullptr), E_HANDLE);
  EXPECT_EQ(bitmap, Bitmap(10, 10, kPixelWhite));
  // Handle b is still open, so the error is about the unknown part number and differs from the one
  // for a bad handle.
  EXPECT_EQ(theme.DrawBackground(b, canvas, 42, 1, bitmap.Bounds(), nullptr), E_NOTIMPL);
}

// The style really draws each part, inside its rectangle (moved by the canvas origin) and clip.
TEST(StyleThemeProviderTest, EveryPartDrawsInsideItsRectangleAndClip) {
  StyleThemeProvider theme;
  const Rect rect{4, 3, 34, 23};
  // The expected area on the bitmap: {4, 3, 34, 23} moved by DrawPart's origin becomes {5, 5, 35,
  // 25}.
  const Rect inDevice = rect.Translated(1, 2);
  const Rect clip{4, 3, 19, 23};  // the left half
  for (const Part& p : kParts) {
    // The loop shares its assertions among all entries, so the trace is what tells which part and
    // state failed.
    SCOPED_TRACE(::testing::Message() << "part " << p.part << " state " << p.state);
    const Bitmap whole = DrawPart(theme, p, rect);
    int changed = 0;
    for (int y = 0; y < whole.Height(); ++y)
      for (int x = 0; x < whole.Width(); ++x)
        if (whole.At(x, y) != kPixelWhite) {
          ++changed;
          // ASSERT leaves the test at the first stray pixel instead of reporting hundreds of them.
          ASSERT_TRUE(inDevice.Contains(Point{x, y})) << x << "," << y;
        }
    // The containment check has already run for this entry; only the count and the clipped drawing
    // are skipped.
    if (p.part == 0 && std::u16string_view(p.className) == u"BUTTON") continue;  // may be white
    EXPECT_GT(changed, 0);
    const Bitmap half = DrawPart(theme, p, rect, &clip);
    for (int y = 0; y < half.Height(); ++y)
      for (int x = 0; x < half.Width(); ++x)
        if (half.At(x, y) != kPixelWhite) {
          // The clip's right edge of 19 lies at 20 on the bitmap after the origin's shift by 1, so
          // column 19 is the last that may change.
          ASSERT_LT(x, clip.right + 1) << x << "," << y;
        }
  }
}

// Each pair is drawn into equal bitmaps at the same rectangle, so a difference can come only from
// the part's state.
TEST(StyleThemeProviderTest, StatesLookDifferent) {
  StyleThemeProvider theme;
  const Rect rect{2, 2, 38, 28};
  const Bitmap normal = DrawPart(theme, {u"BUTTON", BP_PUSHBUTTON, PBS_NORMAL}, rect);
  EXPECT_NE(DrawPart(theme, {u"BUTTON", BP_PUSHBUTTON, PBS_PRESSED}, rect), normal);
  EXPECT_NE(DrawPart(theme, {u"BUTTON", BP_PUSHBUTTON, PBS_DISABLED}, rect), normal);
  EXPECT_NE(DrawPart(theme, {u"BUTTON", BP_CHECKBOX, CBS_CHECKEDNORMAL}, rect),
            DrawPart(theme, {u"BUTTON", BP_CHECKBOX, CBS_UNCHECKEDNORMAL}, rect));
  EXPECT_NE(DrawPart(theme, {u"EDIT", EP_EDITTEXT, ETS_DISABLED}, rect),
            DrawPart(theme, {u"EDIT", EP_EDITTEXT, ETS_NORMAL}, rect));
}

TEST(StyleThemeProviderTest, SizesComeFromTheStyle) {
  StyleThemeProvider theme;
  const ThemeHandle bar = theme.Open(u"SCROLLBAR"), combo = theme.Open(u"COMBOBOX"), edit = theme.Open(u"EDIT");
  Size arrow, thumb, drop;
  ASSERT_EQ(theme.GetPartSize(bar, SBP_ARROWBTN, ABS_UPNORMAL, nullptr, TS_TRUE, &arrow), S_OK);
  EXPECT_GT(arrow.width, 0);
  EXPECT_EQ(arrow.width, arrow.height);
  // The system size for a scroll bar's width must agree with the arrow button, or arrows and bar
  // would not line up.
  EXPECT_EQ(theme.GetSysSize(bar, SM_CXVSCROLL), arrow.width);
  ASSERT_EQ(theme.GetPartSize(bar, SBP_THUMBBTNVERT, SCRBS_NORMAL, nullptr, TS_MIN, &thumb), S_OK);
  EXPECT_EQ(thumb.width, arrow.width);
  ASSERT_EQ(theme.GetPartSize(combo, CP_DROPDOWNBUTTON, CBXS_NORMAL, nullptr, TS_TRUE, &drop), S_OK);
  EXPECT_GT(drop.width, 0);
  // The value of -1 is a marker: it shows that a refused size query leaves the caller's variable
  // alone.
  Size untouched{-1, -1};
  EXPECT_EQ(theme.GetPartSize(edit, EP_EDITTEXT, ETS_NORMAL, nullptr, TS_TRUE, &untouched), E_NOTIMPL);
  EXPECT_EQ(untouched, (Size{-1, -1}));
  Rect content;
  ASSERT_EQ(theme.GetBackgroundContentRect(edit, EP_EDITTEXT, ETS_NORMAL, {0, 0, 100, 21}, &content), S_OK);
  EXPECT_TRUE((Rect{0, 0, 100, 21}).Contains(content));
  // Containment alone would also hold for the full rectangle, so this line requires that the frame
  // takes some width.
  EXPECT_LT(content.Width(), 100);
  EXPECT_EQ(theme.GetSysSize(bar, SM_CYMENU), 19);
}

TEST(StyleThemeProviderTest, TextIsLaidOutByTheFlags) {
  // Antialiasing is off so that the provider's text matches the widths measured through the
  // canvas.
  StyleThemeProvider theme(StyleThemeProvider::Options{.antialiasText = false});
  const ThemeHandle button = theme.Open(u"BUTTON");
  Bitmap b(120, 30, kPixelWhite);
  Canvas canvas(b);
  Rect extent;
  ASSERT_EQ(theme.GetTextExtent(button, canvas, BP_PUSHBUTTON, PBS_NORMAL, u"Сгенерировать", DT_SINGLELINE, nullptr, &extent),
            S_OK);
  // Without bounds the extent starts at (0, 0); with bounds, as below, it starts at their top left
  // corner and keeps the text's own size.
  EXPECT_EQ(extent, Rect::FromSize(0, 0, canvas.TextWidth(u"Сгенерировать"), 13));
  // The "&" prefix marks an accelerator and takes no room; "&&" is one "&".
  const Rect bounds{10, 5, 200, 40};
  ASSERT_EQ(theme.GetTextExtent(button, canvas, 1, 1, u"&File", DT_SINGLELINE, &bounds, &extent), S_OK);
  EXPECT_EQ(extent, Rect::FromSize(10, 5, canvas.TextWidth(u"File"), 13));
  ASSERT_EQ(theme.GetTextExtent(button, canvas, 1, 1, u"&&File", DT_SINGLELINE, &bounds, &extent), S_OK);
  EXPECT_EQ(extent.Width(), canvas.TextWidth(u"&File"));
  ASSERT_EQ(theme.GetTextExtent(button, canvas, 1, 1, u"&File", DT_SINGLELINE | DT_NOPREFIX, &bounds, &extent), S_OK);
  EXPECT_EQ(extent.Width(), canvas.TextWidth(u"&File"));

  // Centred both ways in a single line: the ink's box sits in the middle of the rectangle.
  const Rect box{0, 0, 120, 30};
  ASSERT_EQ(theme.DrawText(button, canvas, 1, 1, u"ОК", DT_CENTER | DT_VCENTER | DT_SINGLELINE, box), S_OK);
  // The box starts inside out so that the first inked pixel sets all four sides. If nothing were
  // drawn, left + right would stay 999 and the centring check would fail.
  Rect ink{1000, 1000, -1, -1};
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x)
      if (b.At(x, y) != kPixelWhite) ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
                                            std::max(ink.bottom, y + 1)};
  // Right is exclusive, so left + right equals 120 for perfectly centred ink; a tolerance of 2 in
  // the sum allows the centre to be one pixel off.
  EXPECT_LE(std::abs((ink.left + ink.right) - 120), 2);
  EXPECT_LE(std::abs((ink.top + ink.bottom) - 30), 4);
}

TEST(StyleThemeProviderTest, EdgesUseThePaletteAndAnswerTheirInside) {
  StyleThemeProvider theme;
  const ThemeHandle edit = theme.Open(u"EDIT");
  Bitmap b(10, 10, kPixelWhite);
  Canvas canvas(b);
  Rect content;
  ASSERT_EQ(theme.DrawEdge(edit, canvas, 0, 0, {0, 0, 10, 10}, EDGE_SUNKEN, BF_RECT, &content), S_OK);
  // The sunken edge is two pixels wide on each side, which leaves 2 to 8 of the 10.
  EXPECT_EQ(content, (Rect{2, 2, 8, 8}));
  EXPECT_EQ(ToColor(b.At(0, 0)), theme.GetSysColor(edit, COLOR_BTNSHADOW));
  EXPECT_EQ(ToColor(b.At(9, 9)), theme.GetSysColor(edit, COLOR_BTNHIGHLIGHT));
}

TEST(StyleThemeProviderTest, PartsGolden) {
  StyleThemeProvider theme(StyleThemeProvider::Options{.antialiasText = false});
  // Six columns of 40 by 30 pixels in five rows. The 26 entries of kParts fill four rows and two
  // cells of the fifth, and the text drawn below uses that row's last two cells.
  Bitmap b(6 * 40, 5 * 30, ToPixel(clBtnFace));
  Canvas canvas(b);
  int i = 0;
  for (const Part& p : kParts) {
    const ThemeHandle h = theme.Open(p.className);
    const Rect cell = Rect::FromSize((i % 6) * 40 + 2, (i / 6) * 30 + 2, 36, 26);
    // These parts get an 18 by 18 square inside their cell instead of the whole 36 by 26. Entry 7,
    // the radio button, has its cell at (42, 32) and its square at (50, 36).
    const bool square = p.part == BP_CHECKBOX || p.part == BP_RADIOBUTTON || std::u16string_view(p.className) == u"SCROLLBAR";
    theme.DrawBackground(h, canvas, p.part, p.state, square ? Rect::FromSize(cell.left + 8, cell.top + 4, 18, 18) : cell,
                         nullptr);
    theme.Close(h);
    ++i;
  }
  const ThemeHandle button = theme.Open(u"BUTTON");
  theme.DrawText(button, canvas, BP_PUSHBUTTON, PBS_NORMAL, u"&Сохранить", DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                 Rect::FromSize(162, 122, 76, 26));
  theme.Close(button);
  EXPECT_MATCHES_GOLDEN(b, "style_parts");
}

}  // namespace
}  // namespace gui
