/*
 * Covers the process-wide theme provider and two implementations of it: the default one, which has
 * no themes, and a recording fake that logs calls and fills rectangles with a plain colour. In
 * both, a refused call must leave the bitmap and the caller's output variables untouched, which
 * the tests show with marker values and white bitmaps.
 */
#include "gui/theme_provider.h"

#include <gtest/gtest.h>

#include "gui/draw_edge.h"
#include "gui/draw_text_flags.h"
#include "gui/fake_text_engine.h"
#include "gui/null_theme_provider.h"
#include "gui/recording_theme_provider.h"
#include "gui/system_colors.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"

namespace gui {
namespace {

using Op = RecordingThemeProvider::Op;

TEST(ThemeProviderTest, NullProviderIsTheDefaultAndDrawsNothing) {
  ThemeProvider& theme = CurrentThemeProvider();
  EXPECT_FALSE(theme.Available());
  EXPECT_EQ(theme.Open(u"BUTTON"), 0);
  Bitmap b(8, 8, kPixelWhite);
  Canvas canvas(b);
  Rect content{1, 1, 2, 2};
  EXPECT_EQ(theme.DrawBackground(0, canvas, BP_PUSHBUTTON, PBS_NORMAL, b.Bounds(), nullptr), E_HANDLE);
  EXPECT_EQ(theme.DrawEdge(0, canvas, 0, 0, b.Bounds(), EDGE_RAISED, BF_RECT, &content), E_HANDLE);
  EXPECT_EQ(content, (Rect{1, 1, 2, 2}));
  EXPECT_EQ(b, Bitmap(8, 8, kPixelWhite));
  // Metrics and colours are still answered for handle 0, from the system tables.
  EXPECT_EQ(theme.GetSysSize(0, SM_CXVSCROLL), 17);
  EXPECT_EQ(theme.GetSysColor(0, COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));

  RecordingThemeProvider fake;
  SetThemeProvider(&fake);
  EXPECT_EQ(&CurrentThemeProvider(), &fake);
  // The fake is a local variable, so it must be uninstalled before the test returns or the process
  // would keep a dangling pointer.
  SetThemeProvider(nullptr);
  EXPECT_FALSE(CurrentThemeProvider().Available());
}

TEST(ThemeProviderTest, RecordingFakeKeepsEveryCallWithTheCanvasState) {
  RecordingThemeProvider fake;
  fake.SetClasses({u"BUTTON", u"EDIT"});
  fake.SetFillColor(clRed);
  const ThemeHandle button = fake.Open(u"button");
  EXPECT_EQ(button, 1);
  EXPECT_EQ(fake.Open(u"SCROLLBAR"), 0);
  const ThemeHandle edit = fake.Open(u"Edit");
  // Handles count up from 1, and the failed open in between uses no number.
  EXPECT_EQ(edit, 2);
  EXPECT_EQ(fake.OpenHandles(), 2);

  Bitmap b(10, 10, kPixelWhite);
  Canvas canvas(b);
  canvas.SetOrigin({2, 3});
  canvas.IntersectClipRect({0, 0, 4, 4});
  const Rect clip{0, 0, 2, 9};
  EXPECT_EQ(fake.DrawBackground(button, canvas, BP_PUSHBUTTON, PBS_HOT, {1, 1, 6, 6}, &clip), S_OK);
  const auto draws = fake.CallsOf(Op::DrawBackground);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].className, u"button");
  EXPECT_EQ(draws[0].part, BP_PUSHBUTTON);
  EXPECT_EQ(draws[0].state, PBS_HOT);
  EXPECT_EQ(draws[0].rect, (Rect{1, 1, 6, 6}));
  EXPECT_TRUE(draws[0].hasClip);
  EXPECT_EQ(draws[0].clip, clip);
  // The clip box is recorded in canvas coordinates, as it was set, without the origin's shift.
  EXPECT_EQ(draws[0].canvasClipBox, (Rect{0, 0, 4, 4}));
  EXPECT_EQ(draws[0].canvasOrigin, (Point{2, 3}));
  // The fill: the rectangle within the given clip and the canvas's clip, moved by the origin.
  int red = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      if (b.At(x, y) == ToPixel(clRed)) {
        ++red;
        EXPECT_TRUE((Rect{3, 4, 4, 7}).Contains(Point{x, y})) << x << "," << y;
      }
  // {1, 1, 6, 6} cut by both clips is {1, 1, 2, 4}, one pixel wide and three high; the origin (2,
  // 3) moves it to {3, 4, 4, 7}.
  EXPECT_EQ(red, 3);

  Rect content;
  EXPECT_EQ(fake.DrawEdge(edit, canvas, 0, 0, {0, 0, 10, 10}, EDGE_SUNKEN, BF_RECT | BF_ADJUST, &content), S_OK);
  EXPECT_EQ(content, EdgeInside({0, 0, 10, 10}, EDGE_SUNKEN, BF_RECT | BF_ADJUST));

  FakeTextEngine engine;
  canvas.SetTextEngine(&engine);
  Rect extent;
  const Rect bounds{5, 6, 100, 100};
  EXPECT_EQ(fake.GetTextExtent(button, canvas, BP_PUSHBUTTON, PBS_NORMAL, u"Ок", DT_SINGLELINE, &bounds, &extent), S_OK);
  // Two code units of 7 pixels reach from 5 to 19, and the line height of 13 from 6 to 19.
  EXPECT_EQ(extent, (Rect{5, 6, 19, 19}));

  Size size{-1, -1};
  EXPECT_EQ(fake.GetPartSize(button, BP_CHECKBOX, 1, nullptr, TS_TRUE, &size), E_NOTIMPL);
  EXPECT_EQ(size, (Size{-1, -1}));
  // The fake knows no part sizes of its own; until one is set for a part and state, the query is
  // refused as above.
  fake.SetPartSize(BP_CHECKBOX, 1, {13, 13});
  EXPECT_EQ(fake.GetPartSize(button, BP_CHECKBOX, 1, nullptr, TS_TRUE, &size), S_OK);
  EXPECT_EQ(size, (Size{13, 13}));

  EXPECT_EQ(fake.Close(button), S_OK);
  EXPECT_EQ(fake.Close(button), E_HANDLE);
  // The earlier draw left red pixels, so the bitmap is cleared to make any new fill visible.
  b.Fill(kPixelWhite);
  EXPECT_EQ(fake.DrawBackground(button, canvas, BP_PUSHBUTTON, PBS_NORMAL, {0, 0, 9, 9}, nullptr), E_HANDLE);
  EXPECT_EQ(b, Bitmap(10, 10, kPixelWhite));
  // Refused calls are logged too, together with their result.
  EXPECT_EQ(fake.Calls().back().result, E_HANDLE);
  // A forced error also suppresses the fill, even though the edit handle is still open.
  fake.SetDrawResult(E_FAIL);
  EXPECT_EQ(fake.DrawBackground(edit, canvas, EP_EDITTEXT, ETS_NORMAL, {0, 0, 9, 9}, nullptr), E_FAIL);
  EXPECT_EQ(b, Bitmap(10, 10, kPixelWhite));
  EXPECT_EQ(fake.OpenHandles(), 1);

  fake.SetSysSize(SM_CXVSCROLL, 15);
  EXPECT_EQ(fake.GetSysSize(edit, SM_CXVSCROLL), 15);
  // A metric without an override falls back to the system value.
  EXPECT_EQ(fake.GetSysSize(edit, SM_CXEDGE), 2);
  EXPECT_EQ(fake.CallsOf(Op::GetSysSize).back().index, SM_CXEDGE);
}

}  // namespace
}  // namespace gui
