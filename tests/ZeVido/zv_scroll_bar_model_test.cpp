/*
 * Drives the scroll bar model through its windowless double with presses, pointer moves, keys,
 * wheel turns and a clock moved by hand, and compares positions, pixels and recorded events with
 * worked figures. A fresh bar is horizontal, 121 by 17 px, with range 0..100, page 14 and position
 * 0; the x coordinates in the tests follow from that. Setters can raise events too, so a test
 * calls Take() to empty the record before the step it checks. The last test feeds random input
 * instead and checks that positions stay within the range.
 */
#include "ZeVido/zv_scroll_bar_model.h"

#include "tests/ZeVido/zv_scroll_bar_fakes.h"

#include "gui/shift_state.h"
#include "gui/system_metrics.h"
#include "gui/virtual_keys.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using gui::Point;

using Events = std::vector<std::pair<TZvScrollCode, int>>;

TEST(ZvScrollBarModelTest, GeometryTable) {
  struct Case {
    const char* what;
    gui::Size size;
    int min, max, page, position;
    bool secondary;
    TZvScrollThumbMode mode;
    int minThumb;
    int buttonSize, thumbSize, thumbPos;
  };
  // Secondary buttons take 4 x 17 = 68 px and leave 53, so the thumb is 53 x 14 / 101 = 7 px and
  // ends at 121 - 34 - 7 = 80. A bar of 20 px is split into two buttons of 10 and has no thumb. In
  // the widest range the thumb's share is under a pixel, so the minimum of 4 holds, and position 0
  // lies in the middle of the 83 px left: 17 + 42 = 59.
  const std::vector<Case> cases = {
      // 87 px of track, 14 of 101 values: the thumb is 87 x 14 / 101 = 12 px.
      {"the worked example at 0", {121, 17}, 0, 100, 14, 0, false, etmAuto, 4, 17, 12, 17},
      {"the worked example at 43", {121, 17}, 0, 100, 14, 43, false, etmAuto, 4, 17, 12, 54},
      {"at the end the thumb meets the button", {121, 17}, 0, 100, 14, 100, false, etmAuto, 4, 17, 12, 92},
      {"vertical alike", {17, 121}, 0, 100, 14, 43, false, etmAuto, 4, 17, 12, 54},
      {"a page over the range fills the track", {121, 17}, 0, 100, 101, 0, false, etmAuto, 4, 17, 87, 17},
      {"a fixed thumb with a page over the range", {121, 17}, 0, 100, 150, 50, false, etmFixed, 4, 17, 17, 17},
      {"a minimum thumb as long as the track", {121, 17}, 0, 100, 14, 50, false, etmAuto, 87, 17, 87, 17},
      {"too short for its buttons", {20, 17}, 0, 100, 14, 50, false, etmAuto, 4, 10, 0, 10},
      {"secondary buttons", {121, 17}, 0, 100, 14, 100, true, etmAuto, 4, 17, 7, 80},
      {"no page: the system's thumb", {121, 17}, 0, 100, 0, 0, false, etmAuto, 4, 17, 17, 17},
      {"an empty range", {121, 17}, 5, 5, 0, 5, false, etmAuto, 4, 17, 87, 17},
      {"the widest range", {121, 17}, INT_MIN, INT_MAX, 14, 0, false, etmAuto, 4, 17, 4, 59},
  };
  for (const Case& c : cases) {
    // The longer side decides the kind, so the table needs no column for it.
    TTestScrollBar bar(c.size, c.size.height > c.size.width ? sbVertical : sbHorizontal);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPage(c.page);
    // The position goes in after the range, because a position outside the range in force is cut
    // to its nearer end.
    bar.SetPosition(c.position);
    bar.SetSecondaryButtons(c.secondary);
    bar.SetThumbMode(c.mode);
    bar.SetMinThumbSize(c.minThumb);
    EXPECT_EQ(bar.ButtonSizeInUse(), c.buttonSize) << c.what;
    EXPECT_EQ(bar.ThumbSizeInUse(), c.thumbSize) << c.what;
    EXPECT_EQ(bar.ThumbPos(), c.thumbPos) << c.what;
    // Every pixel of the thumb's way stands for a position in the range.
    for (int p = -5; p <= bar.BarLength() + 5; ++p) {
      // The loop starts 5 px before the bar and ends 5 px behind it, as a dragged pointer may, so
      // the conversion has to clamp at both ends.
      int position = bar.PositionFromThumb(p);
      EXPECT_GE(position, bar.Min()) << c.what << " at " << p;
      EXPECT_LE(position, bar.Max()) << c.what << " at " << p;
    }
  }
}

// The thumb has 87 - 12 = 75 px of way for the starts 0..87, so some neighbouring positions share
// a pixel and cannot come back exactly. 43 is one that does, provided both directions round to the
// nearest value.
TEST(ZvScrollBarModelTest, PositionsSurviveTheWayToPixelsAndBack) {
  TTestScrollBar bar;
  // 54 stands for 75 x 43 / 87 = 37.07 px; back, 37 x 87 / 75 = 42.92 rounds to 43 (truncating
  // would give 42).
  EXPECT_EQ(bar.ThumbPosFor(43), 54);
  EXPECT_EQ(bar.PositionFromThumb(54), 43);
  // With no page the far end of the thumb's way would stand for Max + 1.
  bar.SetPage(0);
  // The last start is Max - Page + 1, which is 101 for a page of 0, so the result must be cut to
  // Max.
  EXPECT_EQ(bar.PositionFromThumb(bar.BarLength()), 100);
}

// Neighbouring parts share their border pixel and the bounds count as inside, so the order of the
// checks decides who gets it. The arrow wins x = 17 from the thumb that starts there, and 121 and
// y = 17, one past the last pixel, still hit.
TEST(ZvScrollBarModelTest, HitTestAtInclusiveBounds) {
  TTestScrollBar bar;  // thumb 17..28 at position 0
  const std::vector<std::pair<Point, TZvScrollBarPart>> plain = {
      {{0, 8}, sbpLeftArrow},     {{17, 8}, sbpLeftArrow},    {{18, 8}, sbpThumb},        {{28, 8}, sbpThumb},
      {{29, 8}, sbpRightBottom},  {{104, 8}, sbpRightBottom}, {{105, 8}, sbpRightArrow},  {{121, 8}, sbpRightArrow},
      {{50, -1}, sbpNowhere},     {{50, 17}, sbpRightBottom}, {{50, 18}, sbpNowhere},
  };
  for (const auto& [p, part] : plain) EXPECT_EQ(bar.HitTest(p.x, p.y), part) << p.x << "," << p.y;
  // 17 + 75 x 50 / 87 = 60. Away from the arrow the thumb owns its first pixel, unlike at position
  // 0.
  bar.SetPosition(50);  // thumb 60..71
  EXPECT_EQ(bar.HitTest(59, 8), sbpLeftTop);
  EXPECT_EQ(bar.HitTest(60, 8), sbpThumb);

  bar.SetPosition(0);
  bar.SetSecondaryButtons(true);  // buttons 0..17, 17..34 | 87..104, 104..121; thumb 34..41
  // At the far end the shared pixel goes the other way than without secondary buttons: 87 already
  // belongs to the button, while 104 on the plain bar still belonged to the track.
  const std::vector<std::pair<int, TZvScrollBarPart>> secondary = {
      {17, sbpLeftArrow}, {18, sbpLeftSndArrow}, {34, sbpLeftSndArrow}, {35, sbpThumb},
      {86, sbpRightBottom}, {87, sbpRightSndArrow}, {104, sbpRightSndArrow}, {105, sbpRightArrow},
  };
  for (const auto& [x, part] : secondary) EXPECT_EQ(bar.HitTest(x, 8), part) << x;

  // A handler that returns without touching defaultTest leaves the built-in test in force, as for
  // x = 5. At 110 it names the thumb where the built-in test would find the forward arrow.
  bar.SetOnHitTest([](int x, int, TZvScrollBarPart& part, bool& defaultTest) {
    if (x < 60) return;
    part = sbpThumb;
    defaultTest = false;
  });
  EXPECT_EQ(bar.HitTest(110, 8), sbpThumb);
  EXPECT_EQ(bar.HitTest(5, 8), sbpLeftArrow);
}

TEST(ZvScrollBarModelTest, PressRunsThePartsAction) {
  struct Case {
    TZvScrollBarPart part;
    bool secondary;
    TZvSecButtonsKind kind;
    TZvScrollCode code;
    int position;
  };
  // A page step is 14, giving 36 and 64. With sbkOpposite a secondary button scrolls against the
  // arrow beside it; with sbkCustom the bar just reports the code and stays at 50, leaving the
  // action to the handler.
  const std::vector<Case> cases = {
      {sbpLeftArrow, false, sbkOpposite, escLineUp, 49},
      {sbpRightArrow, false, sbkOpposite, escLineDown, 51},
      {sbpLeftTop, false, sbkOpposite, escPageUp, 36},
      {sbpRightBottom, false, sbkOpposite, escPageDown, 64},
      {sbpLeftSndArrow, true, sbkOpposite, escLineDown, 51},
      {sbpRightSndArrow, true, sbkOpposite, escLineUp, 49},
      {sbpLeftSndArrow, true, sbkPage, escPageUp, 36},
      {sbpRightSndArrow, true, sbkPage, escPageDown, 64},
      {sbpLeftSndArrow, true, sbkCustom, escSndLineDown, 50},
      {sbpRightSndArrow, true, sbkCustom, escSndLineUp, 50},
  };
  for (const Case& c : cases) {
    TTestScrollBar bar;
    bar.SetSecondaryButtons(c.secondary);
    bar.SetSecondBtnKind(c.kind);
    bar.SetPosition(50);
    // Drops what the setup raised, so that the comparison below sees the press alone.
    bar.Take();
    gui::Rect r = bar.PartRect(c.part);
    bar.LeftButtonDown({(r.left + r.right) / 2, 8});
    EXPECT_TRUE(bar.captured) << c.part;
    Events expected = {{c.code, c.position}};
    // A step that moves the bar raises its own code with the new position and then escPosition.
    // The custom codes move nothing, so no escPosition follows them.
    if (c.position != 50) expected.push_back({escPosition, c.position});
    EXPECT_EQ(bar.Take(), expected) << c.part;
    EXPECT_EQ(bar.Position(), c.position) << c.part;
    // The press counts as a change even for the custom codes, whereas SetPosition above counted
    // none.
    EXPECT_EQ(bar.changes, 1) << c.part;
    bar.LeftButtonUp();
    EXPECT_FALSE(bar.captured);
    EXPECT_EQ(bar.Take(), (Events{{escEndScroll, c.position}})) << c.part;
  }
}

TEST(ZvScrollBarModelTest, ArrowsThatCannotScrollTakeNoPressUnlessNeverDisabled) {
  TTestScrollBar bar;
  bar.LeftButtonDown({5, 8});  // at 0 the back arrow cannot scroll
  EXPECT_FALSE(bar.captured);
  EXPECT_TRUE(bar.Take().empty());
  EXPECT_EQ(bar.PressedPart(), sbpNowhere);

  bar.SetNoDisableButtons(true);
  // The same press as above is now taken and reports escLineUp, but at Min there is nowhere to go,
  // so no escPosition follows.
  bar.LeftButtonDown({5, 8});
  EXPECT_TRUE(bar.captured);
  EXPECT_EQ(bar.Take(), (Events{{escLineUp, 0}}));
  bar.LeftButtonUp();

  // A handler that clears doChange keeps the position.
  bar.veto = [](TZvScrollCode code) { return code == escLineDown; };
  // 115 lies in the forward arrow (105..121), which can scroll from 0, so it is the handler alone
  // that stops the step. A refused step adds no change either.
  bar.LeftButtonDown({115, 8});
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.changes, 2);  // the back arrow's press and release
}

TEST(ZvScrollBarModelTest, HeldArrowRepeatsAfterTheKeyboardDelayAtItsSpeed) {
  gui::SetKeyboardSettings({1, 31});  // 500 ms, then every 1000 / 32 = 31 ms
  TTestScrollBar bar;
  bar.LeftButtonDown({115, 8});
  EXPECT_EQ(bar.Position(), 1);  // once at once
  bar.Advance(499);
  EXPECT_EQ(bar.Position(), 1);
  bar.Advance(1);
  EXPECT_EQ(bar.Position(), 2);
  bar.Advance(31);
  EXPECT_EQ(bar.Position(), 3);
  // 93 ms are three intervals of 31, hence three more steps from 3 to 6.
  bar.Advance(93);
  EXPECT_EQ(bar.Position(), 6);
  // Off the arrow the repeat pauses; back on it, it goes on one interval later.
  bar.PointerMoved({60, 8});
  bar.Advance(1000);
  EXPECT_EQ(bar.Position(), 6);
  bar.PointerMoved({115, 8});
  bar.Advance(30);
  EXPECT_EQ(bar.Position(), 6);
  bar.Advance(1);
  EXPECT_EQ(bar.Position(), 7);
  bar.Take();
  bar.LeftButtonUp();
  EXPECT_EQ(bar.Take(), (Events{{escEndScroll, 7}}));
  // The release must stop the timer; if it stayed due, a second of clock time would add some
  // thirty steps.
  bar.Advance(1000);
  EXPECT_EQ(bar.Position(), 7);
  EXPECT_EQ(bar.changes, 2);  // the press and the release
  // The keyboard settings belong to no bar, so they would carry over into later tests if left
  // changed.
  gui::ResetSystemMetrics();
}

TEST(ZvScrollBarModelTest, HeldPageAreaStopsWhereTheThumbReachesThePointer) {
  gui::SetKeyboardSettings({0, 31});
  TTestScrollBar bar;
  // The area is hit-tested again as the thumb approaches. At 70 the thumb covers 77..88 and the
  // pointer at 100 is still beyond it; the next page puts the thumb under the pointer, the held
  // part is no longer there and the repeat goes idle. Without that check five seconds would carry
  // the bar on to 100.
  bar.LeftButtonDown({100, 8});
  bar.Advance(5000);
  // 0, 14, ... 84: the thumb is then at 89..100, under the pointer.
  EXPECT_EQ(bar.Position(), 84);
  EXPECT_EQ(bar.HitTest(100, 8), sbpThumb);
  gui::ResetSystemMetrics();
}

TEST(ZvScrollBarModelTest, ThumbDragTracksSnapsBackAndAppliesOnRelease) {
  TTestScrollBar bar;
  bar.SetShowTrackHint(true);
  bar.LeftButtonDown({20, 8});  // 3 px into the thumb
  EXPECT_TRUE(bar.Dragging());
  ASSERT_EQ(bar.hints.size(), 1u);
  EXPECT_EQ(bar.hints[0], (std::pair<std::u16string, Point>{u"0", {15, -5}}));
  // The grip offset of 3 px is kept, so the thumb goes to 57 - 3 = 54, which stands for 43. The
  // hint's anchor stays 5 px left of the pointer: 20 gave 15 and 57 gives 52.
  bar.PointerMoved({57, 8});
  EXPECT_EQ(bar.ThumbPos(), 54);
  EXPECT_EQ(bar.tracked, (std::vector<int>{43}));
  EXPECT_EQ(bar.Take(), (Events{{escTrack, 43}}));
  EXPECT_EQ(bar.Position(), 0);  // tracking applies nothing
  EXPECT_EQ(bar.hints.back(), (std::pair<std::u16string, Point>{u"43", {52, -5}}));
  // More than half the bar (60 px) beyond its end: back where the drag started.
  bar.PointerMoved({121 + 61, 8});
  EXPECT_EQ(bar.ThumbPos(), 17);
  EXPECT_EQ(bar.tracked.back(), 0);
  // Half of 121 is 60 in whole numbers, and exactly 60 px beyond the end still counts as within
  // reach. The thumb would go to 181 - 3 = 178 and is held at 121 - 17 - 12 = 92.
  bar.PointerMoved({121 + 60, 8});  // within reach again: the thumb goes to the end
  EXPECT_EQ(bar.ThumbPos(), 92);
  EXPECT_EQ(bar.tracked.back(), 87);  // the last page starts at Max - Page + 1
  bar.PointerMoved({57, 8});
  bar.Take();
  bar.LeftButtonUp();
  EXPECT_FALSE(bar.hintShown);
  // Releasing a drag raises escPosition twice but counts one change, and unlike a released arrow
  // it raises no escEndScroll.
  EXPECT_EQ(bar.Take(), (Events{{escPosition, 43}, {escPosition, 43}}));
  EXPECT_EQ(bar.Position(), 43);
  EXPECT_EQ(bar.changes, 1);

  // A handler that refuses the final position puts the thumb back.
  bar.veto = [](TZvScrollCode code) { return code == escPosition; };
  // The thumb is at 54..65, so this press grips it. The drag shows it at the far end, and the
  // refusal has to undo the shown thumb as well as keep the position.
  bar.LeftButtonDown({56, 8});
  bar.PointerMoved({100, 8});
  bar.LeftButtonUp();
  EXPECT_EQ(bar.Position(), 43);
  EXPECT_EQ(bar.ThumbPos(), 54);
}

TEST(ZvScrollBarModelTest, TrackedPositionsKeepAllTheirBits) {
  TTestScrollBar bar;
  bar.SetMax(1'000'000);
  bar.SetPage(10);
  // One pixel in, because the thumb's first pixel at 17 is shared with the arrow, which would take
  // the press.
  bar.LeftButtonDown({bar.ThumbPos() + 1, 8});
  ASSERT_TRUE(bar.Dragging());
  // 150 is 29 px beyond the bar, within the 60 px reach, so the thumb stops at its end instead of
  // snapping back. The position there needs more than 16 bits; cut to 16 it would read 16,951.
  bar.PointerMoved({150, 8});
  EXPECT_EQ(bar.tracked.back(), 999'991);  // Max - Page + 1
  bar.LeftButtonUp();
  EXPECT_EQ(bar.Position(), 999'991);
}

TEST(ZvScrollBarModelTest, AThumbThatCannotMoveTakesNoDragNorHint) {
  TTestScrollBar bar;
  bar.SetShowTrackHint(true);
  // The range 0..100 holds 101 values, so this page fills the track and leaves the thumb no way to
  // go.
  bar.SetPage(101);
  bar.LeftButtonDown({50, 8});
  EXPECT_FALSE(bar.PressActive());
  EXPECT_TRUE(bar.hints.empty());
  EXPECT_FALSE(bar.captured);
}

TEST(ZvScrollBarModelTest, LostCaptureEndsThePress) {
  TTestScrollBar bar;
  bar.LeftButtonDown({115, 8});
  bar.CaptureLost();
  EXPECT_FALSE(bar.PressActive());
  // The press itself has already moved the bar by one, so the position is read after the capture
  // is lost; from there the clock must add nothing.
  int position = bar.Position();
  bar.Advance(5000);
  EXPECT_EQ(bar.Position(), position);
}

TEST(ZvScrollBarModelTest, KeysMoveThePosition) {
  struct Case {
    int key;
    TZvScrollCode code;
    int position;
  };
  // Both arrow pairs work on this horizontal bar: Right and Down step forward, Left and Up step
  // back. Home and End go to Min and Max, not to the last page start of 87 where a drag would
  // stop.
  const std::vector<Case> cases = {
      {gui::VK_PRIOR, escPageUp, 36}, {gui::VK_NEXT, escPageDown, 64}, {gui::VK_END, escBottom, 100},
      {gui::VK_HOME, escTop, 0},      {gui::VK_RIGHT, escLineDown, 51}, {gui::VK_DOWN, escLineDown, 51},
      {gui::VK_LEFT, escLineUp, 49},  {gui::VK_UP, escLineUp, 49},
  };
  for (const Case& c : cases) {
    TTestScrollBar bar;
    bar.SetPosition(50);
    bar.Take();
    EXPECT_TRUE(bar.KeyPressed(c.key, 0));
    EXPECT_EQ(bar.Take(), (Events{{c.code, c.position}, {escPosition, c.position}})) << c.key;
    EXPECT_EQ(bar.changes, 1) << c.key;
  }
  TTestScrollBar bar;
  // The result does not tell whether the bar moved: Shift with an arrow gives false, while 'A',
  // which does nothing here, and Left at Min give true.
  EXPECT_FALSE(bar.KeyPressed(gui::VK_RIGHT, gui::ssShift));
  EXPECT_TRUE(bar.KeyPressed('A', 0));
  EXPECT_TRUE(bar.KeyPressed(gui::VK_LEFT, 0));  // at Min: nothing changes
  EXPECT_EQ(bar.Position(), 0);
  EXPECT_EQ(bar.changes, 0);
}

TEST(ZvScrollBarModelTest, WheelStepsLineByLine) {
  TTestScrollBar bar;
  bar.SetPosition(10);
  bar.Take();
  // One notch of 120 at 3 lines makes three separate steps, so a handler can see or refuse them
  // singly; escEndScroll comes once, after the last.
  bar.WheelTurned(120, 3);
  EXPECT_EQ(bar.Take(), (Events{{escLineUp, 9}, {escPosition, 9}, {escLineUp, 8}, {escPosition, 8},
                                {escLineUp, 7}, {escPosition, 7}, {escEndScroll, 7}}));
  bar.WheelTurned(-240, 3);
  EXPECT_EQ(bar.Position(), 13);
  struct Case {
    int lines;
    int delta;
    int position;
  };
  // No setting may divide by zero or turn the wheel round: 0 counts as 1, more than a notch's
  // 120 as 120, and "a page at a time" (-1) as the page of 14.
  const std::vector<Case> cases = {{0, -120, 51}, {200, -120, 100}, {-1, -120, 65}, {-1, 120, 35}, {3, 30, 50}};
  // A line costs 120 / lines in whole numbers. A page of 14 gives 120 / 14 = 8 and so 120 / 8 = 15
  // lines, hence 65 and 35 rather than 64 and 36. At 3 lines a step costs 40, so a turn of 30
  // moves nothing.
  for (const Case& c : cases) {
    TTestScrollBar b;
    b.SetPosition(50);
    b.WheelTurned(c.delta, c.lines);
    EXPECT_EQ(b.Position(), c.position) << c.lines << " " << c.delta;
  }
}

TEST(ZvScrollBarModelTest, ScrollInfoTable) {
  struct Case {
    const char* what;
    TZvScrollInfoRecord info;
    int min, max, page, position;
  };
  // The bar starts at 0..100, page 14, position 50.
  const std::vector<Case> cases = {
      {"range and position", {SIF_RANGE | SIF_POS, 0, 20, 0, 5}, 0, 20, 14, 5},
      {"range and a position outside it", {SIF_RANGE | SIF_POS, 0, 20, 0, 30}, 0, 20, 14, 20},
      {"range holding the position, with page", {SIF_RANGE | SIF_PAGE, 10, 60, 5, 0}, 10, 60, 5, 50},
      {"range not holding the position", {SIF_RANGE | SIF_PAGE, 60, 90, 5, 0}, 0, 100, 14, 50},
      {"a reversed range is no range", {SIF_RANGE, 90, 60, 0, 0}, 0, 100, 14, 50},
      {"position alone", {SIF_POS, 0, 0, 0, 70}, 0, 100, 14, 70},
      {"position alone outside", {SIF_POS, 0, 0, 0, 170}, 0, 100, 14, 50},
      {"page alone", {SIF_PAGE, 0, 0, 30, 0}, 0, 100, 30, 50},
      {"a negative page", {SIF_PAGE, 0, 0, -3, 0}, 0, 100, 0, 50},
  };
  for (const Case& c : cases) {
    TTestScrollBar bar;
    bar.SetPosition(50);
    bar.Take();
    int changes = bar.changes;
    EXPECT_EQ(bar.SetScrollInfo(c.info, true), c.position) << c.what;
    EXPECT_EQ(bar.Min(), c.min) << c.what;
    EXPECT_EQ(bar.Max(), c.max) << c.what;
    EXPECT_EQ(bar.Page(), c.page) << c.what;
    EXPECT_EQ(bar.Position(), c.position) << c.what;
    // SetScrollInfo works silently: no scroll event and no change, even where the position moves.
    EXPECT_TRUE(bar.Take().empty()) << c.what;
    EXPECT_EQ(bar.changes, changes) << c.what;
    EXPECT_EQ(bar.ThumbPos(), bar.ThumbPosFor(bar.Position())) << c.what;
  }
  TTestScrollBar bar;
  bar.SetPosition(43);
  TZvScrollInfoRecord out{SIF_ALL};
  bar.GetScrollInfo(out);
  EXPECT_EQ(out.min, 0);
  EXPECT_EQ(out.max, 100);
  EXPECT_EQ(out.page, 14);
  EXPECT_EQ(out.pos, 43);
  // With no drag running the track position equals the position.
  EXPECT_EQ(out.trackPos, 43);
}

TEST(ZvScrollBarModelTest, RangeSettersKeepTheBarConsistent) {
  TTestScrollBar bar;
  bar.SetPosition(80);
  bar.Take();
  bar.SetMax(50);  // the position follows to the new end
  EXPECT_EQ(bar.Position(), 50);
  EXPECT_EQ(bar.Take(), (Events{{escPosition, 50}}));
  // The new Min lies above Max = 50, so the range shrinks to the single value 70 and drags page
  // and position with it.
  bar.SetMin(70);  // Max follows Min, the page is cut to the one value left
  EXPECT_EQ(bar.Max(), 70);
  EXPECT_EQ(bar.Page(), 1);
  EXPECT_EQ(bar.Position(), 70);
  bar.SetPage(-4);
  EXPECT_EQ(bar.Page(), 0);
  bar.SetPosition(1000);
  EXPECT_EQ(bar.Position(), 70);

  // While loading a position is only stored; loading's end puts it right.
  TTestScrollBar loading;
  loading.loading = true;
  loading.SetPosition(500);
  EXPECT_EQ(loading.Position(), 500);
  EXPECT_TRUE(loading.Take().empty());
  loading.loading = false;
  loading.LoadedModel();
  EXPECT_EQ(loading.Position(), 100);
  EXPECT_EQ(loading.thickness, 17);

  TTestScrollBar sizes;
  sizes.SetUseSystemMetrics(false);
  sizes.SetButtonSize(61);  // more than half of 121
  // A size over half the bar is refused, not cut to 60: the former 17 stays.
  EXPECT_EQ(sizes.ButtonSize(), 17);
  sizes.SetButtonSize(30);
  EXPECT_EQ(sizes.ButtonSizeInUse(), 30);
  sizes.SetDrawFrames(false);
  EXPECT_FALSE(sizes.DrawArrowFrames());
}

// Whatever the user and the program do, the position stays in the range and nothing breaks.
TEST(ZvScrollBarModelTest, NoInputLeavesTheRange) {
  // The fixed seed lets the same build replay a failure from the round and step it prints. An
  // added or removed pick shifts the draws after it.
  std::mt19937 random(20261213);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 200; ++round) {
    TTestScrollBar bar({pick(0, 200), pick(0, 40)}, pick(0, 1) ? sbVertical : sbHorizontal);
    // The extremes make Max - Min overflow an int, and since both ends are drawn independently,
    // reversed ranges come up too.
    const int bounds[] = {INT_MIN, -1000, -1, 0, 1, 5, 100, 70000, INT_MAX};
    bar.SetMin(bounds[pick(0, 8)]);
    bar.SetMax(bounds[pick(0, 8)]);
    bar.SetPage(pick(0, 1) ? pick(0, 200) : bounds[pick(0, 8)]);
    bar.SetSecondaryButtons(pick(0, 1));
    bar.SetSecondBtnKind(static_cast<TZvSecButtonsKind>(pick(0, 2)));
    bar.SetThumbMode(pick(0, 3) ? etmAuto : etmFixed);
    bar.SetMinThumbSize(pick(1, 120));
    bar.SetNoDisableButtons(pick(0, 1));
    bar.SetShowTrackHint(true);
    bar.Take();
    for (int step = 0; step < 60; ++step) {
      Point p{pick(-300, 400), pick(-20, 60)};
      // The steps come in no sensible order on purpose: releases without a press, captures lost
      // twice, a resize or a new range in the middle of a drag.
      switch (pick(0, 9)) {
        case 0: bar.LeftButtonDown(p); break;
        case 1: bar.PointerMoved(p); break;
        case 2: bar.LeftButtonUp(); break;
        case 3: bar.Advance(pick(0, 2000)); break;
        // The eight codes from VK_PRIOR on are the paging, Home, End and arrow keys.
        case 4: bar.KeyPressed(gui::VK_PRIOR + pick(0, 7), 0); break;
        case 5: bar.WheelTurned(pick(-1000, 1000), pick(-1, 300)); break;
        case 6: bar.SetPosition(bounds[pick(0, 8)]); break;
        // 0x17 is SIF_ALL, so the mask runs from no field at all to the full set.
        case 7: bar.SetScrollInfo({static_cast<unsigned>(pick(0, 0x17)), bounds[pick(0, 8)], bounds[pick(0, 8)],
                                   pick(-5, 300), bounds[pick(0, 8)]}, true); break;
        case 8: bar.size = {pick(0, 200), pick(0, 40)}; bar.GeometryChanged(); break;
        case 9: bar.CaptureLost(); break;
      }
      ASSERT_GE(bar.Position(), bar.Min()) << round << "/" << step;
      ASSERT_LE(bar.Position(), bar.Max()) << round << "/" << step;
      // The positions handed to handlers are checked as well, since a tracked one can be wrong
      // while Position() is still in range.
      for (const auto& [code, position] : bar.Take()) {
        ASSERT_GE(position, bar.Min()) << round << "/" << step << " code " << code;
        ASSERT_LE(position, bar.Max()) << round << "/" << step << " code " << code;
      }
      ASSERT_GE(bar.ThumbPos(), 0);
      // A bar may be 0 px long here, and then 0 is the one place left for the thumb.
      ASSERT_LE(bar.ThumbPos(), std::max(bar.BarLength(), 0));
    }
  }
}

}  // namespace
