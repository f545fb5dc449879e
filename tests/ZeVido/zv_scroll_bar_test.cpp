// The scroll bar as a window: its timer on the application's clock, the parent's scroll
// notification, the track hint, keys and wheel through the window, and its styles object.

#include "ZeVido/zv_scroll_bar.h"

#include "ZeVido/zv_hint_window.h"
#include "ZeVido/zv_scroll_bar_styles.h"
#include "gui/custom_form.h"
#include "gui/system_metrics.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace gui;
using zv::TZvScrollBar;
using zv::TZvScrollBarStyles;

// Each test gets its own form and bar. The bar is created with the form as its owner, so the tests
// never delete it.
class ScrollBarTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 100, 300, 200);
    // The form logs the bar's scroll notifications.
    WindowProcedure previous = form.WindowProc();
    // The logger records the two scroll messages and then passes every message on, to the earlier
    // procedure if there was one and otherwise to WndProc. Without that forwarding the form would
    // stop handling its own messages. It goes in before the bar exists, so nothing the bar sends
    // is missed.
    form.SetWindowProc([this, previous](Message& m) {
      if (m.msg == WM_HSCROLL || m.msg == WM_VSCROLL) notifications.push_back({m.msg, static_cast<int>(m.wParam), static_cast<int>(m.lParam)});
      if (previous)
        previous(m);
      else
        form.WndProc(m);
    });
    bar = new TZvScrollBar(&form);
    bar->SetParent(&form);
    bar->SetLeft(10);
    bar->SetTop(50);
    form.Show();
  }
  // Moving the clock and pumping the queue belong together, so that a repeat which falls due has
  // been handled by the time the caller checks the position.
  void Advance(int ms) {
    clock.Advance(ms);
    app.ProcessMessages();
  }

  struct Notification {
    unsigned msg;
    int code;
    int position;
    // Equality over the three fields lets a test compare a whole notification in one check.
    friend bool operator==(const Notification&, const Notification&) = default;
  };
  Form form;
  TZvScrollBar* bar = nullptr;
  std::vector<Notification> notifications;
};

TEST_F(ScrollBarTest, ConstructedAsAHorizontalBarOfTheSystemsSize) {
  EXPECT_EQ(bar->Width(), 121);
  EXPECT_EQ(bar->Height(), GetSystemMetrics(SM_CYHSCROLL));
  EXPECT_EQ(bar->ThumbSizeInUse(), 12);
  EXPECT_EQ(bar->ThumbPos(), 17);
  // The length of 121 moves from width to height, and the thumb offset of 17 is now measured
  // downwards.
  bar->SetKind(sbVertical);  // the bounds turn with it
  EXPECT_EQ(bar->Width(), 17);
  EXPECT_EQ(bar->Height(), 121);
  EXPECT_EQ(bar->ThumbPos(), 17);
}

TEST_F(ScrollBarTest, HeldArrowRepeatsOnTheApplicationsClock) {
  // A delay setting of 1 means 500 ms before the first repeat, and 31 is the interval in ms
  // between later ones. The steps below stop at 499 ms and then at 500 ms to pin that edge.
  SetKeyboardSettings({1, 31});
  // With a width of 121 and a button of 17, the far arrow covers x from 104 to 120, so 115 is
  // inside it.
  Move(*bar, {115, 8});
  Press(*bar, {115, 8});
  // The press itself scrolls one step at once; the timer supplies only the later ones.
  EXPECT_EQ(bar->Position(), 1);
  EXPECT_TRUE(bar->MouseCapture());
  Advance(499);
  EXPECT_EQ(bar->Position(), 1);
  Advance(1);
  EXPECT_EQ(bar->Position(), 2);
  Advance(31);
  EXPECT_EQ(bar->Position(), 3);
  Release(*bar, {115, 8});
  EXPECT_FALSE(bar->MouseCapture());
  // A full second is many repeat intervals, so a timer still running after the release would show
  // here.
  Advance(1000);
  EXPECT_EQ(bar->Position(), 3);
  // The keyboard settings are global and would otherwise carry over into later tests.
  ResetSystemMetrics();
}

TEST_F(ScrollBarTest, ThumbDragTellsTheParentTheWholePosition) {
  // The last position is 1000000 - 10 + 1 = 999991, because a page of 10 must still fit. It is far
  // above 65535, so a position cut to 16 bits would fail the checks below.
  bar->SetMax(1'000'000);
  bar->SetPage(10);
  bar->SetShowTrackHint(true);
  // The thumb starts at 17, so x = 18 grabs it just inside its edge.
  Move(*bar, {18, 8});
  Press(*bar, {18, 8});
  ASSERT_TRUE(bar->Dragging());
  zv::TZvHintWindow* hint = bar->TrackHintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->WideCaption(), u"0");
  // x = 150 is beyond the 121-pixel bar, so the drag also has to stop at the last position.
  Move(*bar, {150, 8});  // the far end of the thumb's way
  ASSERT_FALSE(notifications.empty());
  EXPECT_EQ(notifications.back(), (Notification{WM_HSCROLL, int(SB_THUMBPOSITION), 999'991}));
  EXPECT_EQ(hint->WideCaption(), u"999991");
  // The hint's bottom-right corner is a pixel above and left of (thumb - 2, -5).
  Point anchor = bar->ClientToScreen({bar->ThumbPos() - 2, -5});
  Rect placed = hint->BoundsRect();
  EXPECT_EQ(placed.right, anchor.x - 1);
  EXPECT_LE(placed.bottom, anchor.y - 1 + 4);  // the window system adds 4 rows below
  Release(*bar, {150, 8});
  EXPECT_EQ(bar->TrackHintWindow(), nullptr);
  EXPECT_EQ(bar->Position(), 999'991);
}

TEST_F(ScrollBarTest, KeysAndWheelThroughTheWindow) {
  bar->SetFocus();
  Key(*bar, VK_END);
  EXPECT_EQ(bar->Position(), 100);
  Key(*bar, VK_LEFT);  // arrows are the bar's, not the form's
  EXPECT_EQ(bar->Position(), 99);
  Key(*bar, VK_HOME);
  EXPECT_EQ(bar->Position(), 0);
  Point over = SurfacePoint(*bar, {50, 8});
  // One notch with a negative delta scrolls towards the end, from 0 to the system's number of
  // wheel lines.
  bar->Window()->HostMouseWheel(0, -WHEEL_DELTA, over);
  EXPECT_EQ(bar->Position(), GetWheelScrollLines());
}

TEST_F(ScrollBarTest, StylesObject) {
  EXPECT_THROW(TZvScrollBarStyles(nullptr, &form), std::invalid_argument);
  try {
    TZvScrollBarStyles(bar, nullptr);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No scrollbar specified when attempting to create TZvScrollBarStyles instance");
  }
  // Switched off first, so that the check after construction shows the styles object turning it on
  // again.
  bar->SetUseSystemMetrics(false);
  TZvScrollBarStyles styles(bar, &form);
  EXPECT_TRUE(bar->UseSystemMetrics());
  int changes = 0;
  styles.SetOnChange([&] { ++changes; });
  // Width here means the bar's thickness: the height of a horizontal bar and, after SetKind below,
  // the width of a vertical one.
  EXPECT_EQ(styles.Width(), bar->Height());
  styles.SetUseSystemMetrics(false);
  styles.SetWidth(25);
  EXPECT_EQ(bar->Height(), 25);
  // One change comes from SetUseSystemMetrics and one from SetWidth; reading the width adds none.
  EXPECT_EQ(changes, 2);
  bar->SetKind(sbVertical);
  styles.SetWidth(30);
  EXPECT_EQ(bar->Width(), 30);

  auto* other = new TZvScrollBar(&form);
  TZvScrollBarStyles source(other, &form);
  source.SetFlat(false);
  source.SetMinThumbSize(9);
  source.SetSecondaryButtons(true);
  source.SetThumbMode(etmFixed);
  source.SetColor(clRed);
  source.SetDrawBars(false);  // not one of the copied properties
  styles.Assign(source);
  EXPECT_FALSE(styles.Flat());
  EXPECT_EQ(styles.MinThumbSize(), 9);
  EXPECT_TRUE(styles.SecondaryButtons());
  EXPECT_EQ(styles.ThumbMode(), etmFixed);
  EXPECT_EQ(styles.Color(), clRed);
  EXPECT_TRUE(styles.DrawBars());
}

}  // namespace
