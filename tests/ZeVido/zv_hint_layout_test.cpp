/*
 * Checks the arithmetic that sizes a hint window for its text and keeps it on the desktop. Both
 * parts are table-driven and need no window: placement takes rectangles, and measuring runs on a
 * canvas with a fake text engine of fixed widths.
 */
#include "ZeVido/zv_hint_layout.h"

#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/fake_text_engine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gui;
using namespace zv;

TEST(ZvHintLayoutTest, PlacementKeepsTheWindowOnTheDesktop) {
  struct Case {
    const char* name;
    Rect desktop;
    Rect asked;
    Rect expected;
  };
  const Rect primary{0, 0, 1024, 768};
  // A monitor left of and reaching above the primary one.
  const Rect left{-1280, -200, 0, 824};
  // The height grows by 4 before the window is moved, so at the bottom edge 760..780 becomes
  // 760..784 and then 744..768. Left and top win over right and bottom when the window is too
  // large: the 1105 x 809 one starts at 0, 0.
  const std::vector<Case> cases = {
      {"inside: 4 px taller", primary, {100, 100, 200, 120}, {100, 100, 200, 124}},
      {"across the right edge", primary, {980, 100, 1080, 120}, {924, 100, 1024, 124}},
      {"across the bottom edge", primary, {100, 760, 200, 780}, {100, 744, 200, 768}},
      {"across the left edge", primary, {-30, 100, 70, 120}, {0, 100, 100, 124}},
      {"across the top edge", primary, {100, -10, 200, 10}, {100, 0, 200, 24}},
      {"bottom-right corner", primary, {1000, 760, 1100, 780}, {924, 744, 1024, 768}},
      {"larger than the desktop: its top-left shows", primary, {-5, -5, 1100, 800}, {0, 0, 1105, 809}},
      {"other origin: across its right edge", left, {-50, 100, 50, 120}, {-100, 100, 0, 124}},
      {"other origin: across its left edge", left, {-1300, 100, -1200, 120}, {-1280, 100, -1180, 124}},
      {"other origin: across its bottom edge", left, {-600, 810, -500, 830}, {-600, 800, -500, 824}},
      {"other origin: above its top edge", left, {-600, -250, -500, -230}, {-600, -200, -500, -176}},
  };
  for (const Case& c : cases) EXPECT_EQ(PlaceHintOnDesktop(c.asked, c.desktop), c.expected) << c.name;
}

TEST(ZvHintLayoutTest, SizeForPlainAndMeasuredText) {
  struct Case {
    const char16_t* text;
    int maxWidth;
    bool wordWrap;
    Rect expected;
  };
  // Fake engine: 7 px a code unit, lines 13 px.
  const std::vector<Case> cases = {
      {u"abc", 300, false, {0, 0, 27, 15}},
      {u"&Файл", 300, false, {0, 0, 41, 15}},  // no accelerators in hints
      {u"ab cd ef", 30, true, {0, 0, 20, 41}},
      {u"ab cd ef", 30, false, {0, 0, 62, 15}},
      {u"ab cd ef", 0, true, {0, 0, 62, 15}},  // no limit
      {u"a\nbb", 300, false, {0, 0, 20, 28}},
  };
  FakeTextEngine engine;
  Bitmap b(1, 1);
  Canvas canvas(b);
  canvas.SetTextEngine(&engine);
  // The margin adds 6 to the width and 2 to the height: abc gives 21 + 6 = 27 by 13 + 2 = 15.
  // Wrapped at 30, "ab cd" (35) does not fit, so three lines make 3 * 13 + 2 = 41.
  for (const Case& c : cases)
    EXPECT_EQ(CalcPlainHintRect(canvas, Font(), c.text, c.maxWidth, c.wordWrap), c.expected)
        << std::u16string(c.text).size() << " units, width " << c.maxWidth;
  // A size measured beforehand gets 4 extra rows, not the 2 of plain text.
  EXPECT_EQ(HintRectForTextSize({50, 30}), (Rect{0, 0, 56, 34}));
}

}  // namespace
