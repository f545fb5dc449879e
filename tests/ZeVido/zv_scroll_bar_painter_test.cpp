/*
 * Paints scroll bars into bitmaps and checks single pixels, the parts offered to an owner-draw
 * handler, one picture of several looks, and the calls made to a recording theme provider. The
 * bars are the windowless doubles from the model's tests, brought into a state by setters and
 * pointer calls and then handed to the painter with a look that carries colour, enabled state and
 * theme. Part rectangles come from the bar itself, so the checks follow its geometry.
 */
#include "ZeVido/zv_scroll_bar_painter.h"

#include "ZeVido/zv_hls.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/recording_theme_provider.h"
#include "gui/theme_parts.h"
#include "tests/ZeVido/zv_scroll_bar_fakes.h"
#include "tests/gui/support/golden_image.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace {

using namespace gui;
using zv::TZvScrollBarLook;

// The bitmap has exactly the bar's size, so bar coordinates are bitmap coordinates, and a spot the
// painter leaves out stays white.
Bitmap Paint(const TTestScrollBar& bar, const TZvScrollBarLook& look = {}) {
  Bitmap b(bar.size.width, bar.size.height, kPixelWhite);
  Canvas canvas(b);
  zv::PaintScrollBar(canvas, bar, look);
  return b;
}

TEST(ZvScrollBarPainterTest, TheDitherOutlivesTheBarThatMadeIt) {
  auto first = std::make_unique<TTestScrollBar>();
  TTestScrollBar second;
  // Both bars must hold the very same pattern; with one pattern per bar, destroying the first
  // would prove nothing about the second.
  ASSERT_EQ(first->DitherPattern().get(), second.DitherPattern().get());
  first.reset();
  // The classic track: the button face (the scroll-bar colour is the same) dithered with white.
  Bitmap b = Paint(second);
  // At position 0 the thumb touches the back arrow, so the whole visible track is the part after
  // the thumb, x 29..103. In row 0 pixel 29 is odd and takes the face colour, pixel 30 the
  // highlight.
  gui::Rect track = second.PartRect(sbpRightBottom);
  for (int y = track.top; y < track.bottom; ++y)
    for (int x = track.left; x < track.right; ++x)
      ASSERT_EQ(b.At(x, y), (x + y) % 2 ? ToPixel(clBtnFace) : ToPixel(clBtnHighlight)) << x << "," << y;
}

TEST(ZvScrollBarPainterTest, EachBarDithersInItsOwnColours) {
  TTestScrollBar bar;
  // With the system colour off, the track is dithered from the look's colour and its light shade,
  // so the pattern shared by bars in system colours cannot serve here.
  bar.SetSystemBkColor(false);
  const Color color = RgbColor(40, 90, 160);
  Bitmap b = Paint(bar, {color});
  Color light = zv::ScrollBarLightColor(color);
  gui::Rect track = bar.PartRect(sbpRightBottom);
  EXPECT_EQ(b.At(track.left, 1), ToPixel((track.left + 1) % 2 ? color : light));
  EXPECT_EQ(b.At(track.left + 1, 1), ToPixel((track.left + 2) % 2 ? color : light));
  // Without the blend the track takes the bar's colour; a held page area its dark colour.
  bar.SetBlendBackground(false);
  // The press also scrolls a page to 14 and moves the thumb to 29..40. That opens the area before
  // the thumb, 17..28, which is sampled below as the part not held, while 100 stays in the held
  // one.
  bar.LeftButtonDown({100, 8});
  Bitmap held = Paint(bar, {color});
  EXPECT_EQ(held.At(bar.PartRect(sbpLeftTop).left + 1, 8), ToPixel(color));
  EXPECT_EQ(held.At(100, 8), ToPixel(zv::ScrollBarDarkColor(color)));
  bar.PointerMoved({5, 8});  // off the page area: no longer shown held
  EXPECT_EQ(Paint(bar, {color}).At(100, 8), ToPixel(color));
}

TEST(ZvScrollBarPainterTest, LightAndDarkShadesStayOnTheirSide) {
  // The button face is mapped to the system's own highlight and shadow colours.
  EXPECT_EQ(zv::ScrollBarLightColor(clBtnFace), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(zv::ScrollBarDarkColor(clBtnFace), ColorToRGB(clBtnShadow));
  for (Color c : {RgbColor(250, 250, 250), RgbColor(255, 255, 255), RgbColor(100, 150, 200), RgbColor(3, 3, 3),
                  RgbColor(255, 240, 0)}) {
    int l = zv::RGBToHLS(c).lightness;
    // A near-white colour's light shade is lighter still, never wrapped round to a dark one.
    EXPECT_GE(zv::RGBToHLS(zv::ScrollBarLightColor(c)).lightness, l) << std::hex << c.value;
    EXPECT_LE(zv::RGBToHLS(zv::ScrollBarDarkColor(c)).lightness, l) << std::hex << c.value;
  }
  // Adding to a lightness near the top must stop at white: 250 goes to 255.
  EXPECT_EQ(zv::ScrollBarLightColor(RgbColor(250, 250, 250)), RgbColor(255, 255, 255));
}

TEST(ZvScrollBarPainterTest, OwnerDrawTakesThePartsItWants) {
  TTestScrollBar bar;
  bar.SetOwnerDraw(true);
  std::vector<TZvScrollBarPart> offered;
  bar.SetOnDrawPart([&](Canvas& canvas, const gui::Rect& rect, TZvScrollBarPart part, bool, bool, bool, bool& def) {
    offered.push_back(part);
    // Returning with def untouched leaves the part to the built-in drawing, so the arrows and the
    // track still appear.
    if (part != sbpThumb) return;
    canvas.FillRect(rect, clRed);
    def = false;
  });
  Bitmap b = Paint(bar);
  // The arrows come first, then the track, then the thumb. The area before the thumb is empty at
  // position 0 and is not offered.
  EXPECT_EQ(offered, (std::vector<TZvScrollBarPart>{sbpLeftArrow, sbpRightArrow, sbpRightBottom, sbpThumb}));
  gui::Rect thumb = bar.PartRect(sbpThumb);
  // Row 0 is the thumb's edge, where built-in drawing on top of the handler's would show.
  for (int x = thumb.left; x < thumb.right; ++x) EXPECT_EQ(b.At(x, 0), ToPixel(clRed)) << x;
  EXPECT_NE(b.At(0, 0), ToPixel(clRed));
}

// The looks side by side: classic flat (the default) and raised, secondary buttons of both
// kinds, a pressed arrow, a hot arrow, a dragged thumb with its grip lines, a disabled bar.
TEST(ZvScrollBarPainterTest, Looks) {
  Bitmap all(300, 160, kPixelWhite);
  Canvas canvas(all);
  auto place = [&](const TTestScrollBar& bar, Point at, const TZvScrollBarLook& look = {}) {
    // The saver puts origin and clip back when the lambda returns; otherwise the next bar would be
    // clipped to this one. The origin moves before the clip is set, because the clip is given in
    // the bar's own coordinates.
    Canvas::StateSaver saver(canvas);
    canvas.SetOrigin(at);
    canvas.IntersectClipRect({0, 0, bar.size.width, bar.size.height});
    zv::PaintScrollBar(canvas, bar, look);
  };

  TTestScrollBar plain;
  plain.SetPosition(43);
  place(plain, {2, 2});

  TTestScrollBar raised;
  raised.SetFlat(false);
  raised.SetPosition(100);  // the forward arrow greyed
  place(raised, {2, 22});

  TTestScrollBar secondary({161, 17});
  secondary.SetSecondaryButtons(true);
  secondary.SetSecondBtnKind(sbkPage);
  secondary.SetPosition(50);
  secondary.SetActiveFlat(false);
  // The pointer enters before it moves, as it would over a real window, so that the first arrow is
  // drawn hot.
  secondary.PointerEntered();
  secondary.PointerMoved({5, 8});  // hot over the first arrow
  place(secondary, {2, 42});

  TTestScrollBar opposite({161, 17});
  opposite.SetSecondaryButtons(true);
  opposite.SetPosition(20);
  opposite.SetThinFrames(true);
  place(opposite, {2, 62});

  TTestScrollBar disabled;
  disabled.SetMax(0);
  place(disabled, {2, 82}, {clBtnFace, false});

  TTestScrollBar pressed({17, 150}, sbVertical);
  pressed.SetFlat(false);
  pressed.SetPosition(30);
  pressed.LeftButtonDown({8, 145});  // the down arrow, held
  place(pressed, {180, 2});

  TTestScrollBar dragged({17, 150}, sbVertical);
  // The large page makes a thumb of nearly 69 px, 116 x 60 / 101, long enough to show the grip
  // lines.
  dragged.SetPage(60);
  dragged.SetFlat(false);
  dragged.LeftButtonDown({8, 30});
  dragged.PointerMoved({8, 50});
  // Without a running drag the picture would show an ordinary thumb, so the test stops here
  // instead of comparing it.
  ASSERT_TRUE(dragged.Dragging());
  place(dragged, {200, 2});

  TTestScrollBar coloured({17, 150}, sbVertical);
  coloured.SetSystemBkColor(false);
  coloured.SetPage(60);
  coloured.SetBarColor(clNavy);
  place(coloured, {220, 2}, {RgbColor(120, 170, 210), true, true});

  EXPECT_MATCHES_GOLDEN(all, "zv_scroll_bars");
}

TEST(ZvScrollBarPainterTest, ThemedPartsAndStates) {
  RecordingThemeProvider provider;
  SetThemeProvider(&provider);
  ThemeHandle theme = provider.Open(u"SCROLLBAR");
  // Hands over the background draws since the last call and clears the record, so that a
  // comparison covers a single paint.
  auto drawn = [&] {
    std::vector<std::tuple<int, int, gui::Rect>> out;
    for (const auto& call : provider.Calls())
      if (call.op == RecordingThemeProvider::Op::DrawBackground) out.emplace_back(call.part, call.state, call.rect);
    provider.ClearCalls();
    return out;
  };
  using Drawn = std::vector<std::tuple<int, int, gui::Rect>>;

  TTestScrollBar bar({17, 121}, sbVertical);  // at 0: thumb 17..28
  bar.PointerEntered();
  bar.PointerMoved({8, 110});  // hot over the down arrow
  Paint(bar, {clBtnFace, true, false, theme});
  // The state constants run normal, hot, pressed, disabled, so + 1 is hot and + 3 disabled. The
  // gripper is drawn last, over the thumb and in the same rectangle.
  EXPECT_EQ(drawn(), (Drawn{
                         {SBP_ARROWBTN, ABS_UPNORMAL + 3, {0, 0, 17, 17}},      // cannot scroll back
                         {SBP_ARROWBTN, ABS_DOWNNORMAL + 1, {0, 104, 17, 121}},  // hot
                         {SBP_LOWERTRACKVERT, SCRBS_NORMAL, {0, 29, 17, 104}},
                         {SBP_THUMBBTNVERT, SCRBS_NORMAL, {0, 17, 17, 29}},
                         {SBP_GRIPPERVERT, SCRBS_NORMAL, {0, 17, 17, 29}},
                     }));

  bar.SetPosition(50);
  // This click pages from 50 to 64 and moves the thumb, which is why the next press asks
  // ThumbPos() for its place.
  bar.LeftButtonDown({8, 100});  // the page area after the thumb, held
  bar.LeftButtonUp();
  bar.LeftButtonDown({8, bar.ThumbPos() + 2});
  Paint(bar, {clBtnFace, true, false, theme});
  Drawn dragging = drawn();
  // Two arrows, the track on both sides of the thumb, the thumb and its gripper make six; the
  // indexes below rely on that order.
  ASSERT_EQ(dragging.size(), 6u);
  EXPECT_EQ(std::get<0>(dragging[2]), SBP_UPPERTRACKVERT);
  EXPECT_EQ(std::get<1>(dragging[4]), SCRBS_PRESSED);  // the thumb
  bar.LeftButtonUp();

  // Disabled: no thumb, the whole track in the disabled state, both arrows disabled.
  Paint(bar, {clBtnFace, false, false, theme});
  // SBP_LOWERTRACKHORZ + 2 is the vertical lower track. The bar still stands at 64, yet the track
  // runs unbroken from 17 to 104.
  EXPECT_EQ(drawn(), (Drawn{
                         {SBP_ARROWBTN, ABS_UPNORMAL + 3, {0, 0, 17, 17}},
                         {SBP_ARROWBTN, ABS_DOWNNORMAL + 3, {0, 104, 17, 121}},
                         {SBP_LOWERTRACKHORZ + 2, SCRBS_DISABLED, {0, 17, 17, 104}},
                     }));

  // A horizontal bar's opposite secondary buttons are plain arrow buttons turned round.
  TTestScrollBar horizontal({161, 17});
  horizontal.SetSecondaryButtons(true);
  horizontal.SetPosition(50);
  Paint(horizontal, {clBtnFace, true, false, theme});
  Drawn h = drawn();
  ASSERT_GE(h.size(), 4u);
  // From left to right the arrows point left, right, left, right, since a secondary button scrolls
  // against its neighbour. The track starts at 34 and ends at 127.
  EXPECT_EQ(h[0], (std::tuple<int, int, gui::Rect>{SBP_ARROWBTN, ABS_LEFTNORMAL, {0, 0, 17, 17}}));
  EXPECT_EQ(h[1], (std::tuple<int, int, gui::Rect>{SBP_ARROWBTN, ABS_RIGHTNORMAL, {17, 0, 34, 17}}));
  EXPECT_EQ(h[2], (std::tuple<int, int, gui::Rect>{SBP_ARROWBTN, ABS_LEFTNORMAL, {127, 0, 144, 17}}));
  EXPECT_EQ(h[3], (std::tuple<int, int, gui::Rect>{SBP_ARROWBTN, ABS_RIGHTNORMAL, {144, 0, 161, 17}}));

  provider.Close(theme);
  // The provider is a local of this test, so it must not stay registered after the test returns.
  SetThemeProvider(nullptr);
}

}  // namespace
