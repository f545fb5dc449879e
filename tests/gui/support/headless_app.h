#pragma once
// A headless application for tests of the control core and of widgets: HeadlessWindowSystem, a
// manual clock and the monospace fake text engine (7 pixels a code unit) for as long as the
// fixture lives, and helpers that feed the user's input into a control's window as the window
// system would.

#include <gtest/gtest.h>

#include <string>

#include "gui/application.h"
#include "gui/fake_text_engine.h"
#include "gui/headless_window_host.h"
#include "gui/headless_window_system.h"
#include "gui/tick_clock.h"
#include "gui/top_level_window.h"
#include "gui/win_control.h"
#include "tests/gui/support/pinned_text_engine.h"

namespace gui::testing {

class HeadlessAppTest : public ::testing::Test {
 protected:
  HeadlessWindowSystem system;
  ManualTickClock clock{1000};
  Application app{system, &clock};
  FakeTextEngine text;
  ScopedTextEngine useText{text};

  HeadlessWindowHost& HostOf(const Control& c) {
    HeadlessWindowHost* host = system.HostOf(*c.Window());
    EXPECT_NE(host, nullptr);
    return *host;
  }
  // A client point of `c` on its window's surface.
  static Point SurfacePoint(const Control& c, Point client) {
    Point screen = c.ClientToScreen(client);
    Point s = c.Window()->SurfaceScreenPos();
    return {screen.x - s.x, screen.y - s.y};
  }
  static void Move(const Control& c, Point p, ShiftState shift = 0) {
    c.Window()->HostMouseMove(shift, SurfacePoint(c, p));
  }
  static void Press(const Control& c, Point p, MouseButton b = mbLeft, ShiftState shift = 0) {
    c.Window()->HostMouseButton(MouseAction::Press, b, shift | ButtonFlag(b), SurfacePoint(c, p));
  }
  static void Release(const Control& c, Point p, MouseButton b = mbLeft, ShiftState shift = 0) {
    c.Window()->HostMouseButton(MouseAction::Release, b, shift, SurfacePoint(c, p));
  }
  static void Click(const Control& c, Point p, MouseButton b = mbLeft) {
    Move(c, p);
    Press(c, p, b);
    Release(c, p, b);
  }
  // A key press and release in `c`'s window, with the text the key types.
  static void Key(const Control& c, int key, ShiftState shift = 0, std::u16string_view typed = u"") {
    c.Window()->HostKeyDown(key, shift, false, typed);
    c.Window()->HostKeyUp(key, shift);
  }
  static ShiftState ButtonFlag(MouseButton b) { return b == mbLeft ? ssLeft : b == mbRight ? ssRight : ssMiddle; }
};

}  // namespace gui::testing
