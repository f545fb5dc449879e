// The editor's scrolling: the caret kept in view, scroll requests, the wheel and what the scroll
// bars are given.

#include "ZeVido/zv_edit_model.h"
#include "zv_edit_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Lines(int n) {
  std::u16string text;
  for (int i = 0; i < n; ++i) text += (i ? u"\r\n" : u"") + std::u16string(1, u'a' + i % 26);
  return text;
}

TEST(EditScroll, TypingPastTheEdgeLeavesTheCaretThreeQuartersAcross) {
  TEditorFixture f;  // 20 characters of 7 px: a 140 px area
  f.Type(std::u16string(20, u'x'));
  EXPECT_EQ(f.model.LeftChar(), 0);
  f.Type(u"y");
  EXPECT_EQ(f.model.LeftChar(), 6);
  EXPECT_EQ(f.model.PosFromCaret(f.model.Caret()).x, 15 * 7 + 1);
  EXPECT_TRUE(f.model.Overflow());
  // Back at the left edge the caret ends a quarter across.
  while (f.model.Caret().Column > 6) f.Key(VK_LEFT);
  EXPECT_EQ(f.model.LeftChar(), 1);
  EXPECT_EQ(f.model.PosFromCaret(f.model.Caret()).x, 5 * 7 + 1);
  f.Key(VK_HOME);
  EXPECT_EQ(f.model.LeftChar(), 0);
  // Columns left of the view park the caret.
  f.model.SetLeftChar(3);
  EXPECT_EQ(f.model.PosFromCaret({1, 0}).x, -2);
  // Deleting what did not fit scrolls back.
  f.Key(VK_END);
  f.Keys(VK_BACK, 15);
  EXPECT_EQ(f.model.LeftChar(), 0);
}

TEST(EditScroll, WithWordWrapTheCaretNeverScrollsSideways) {
  TEditorFixture f(true, 10, 3);
  f.model.SetWordWrap(true);
  f.model.SetText(std::u16string(25, u'x') + u"\r\n" + std::u16string(3, u'\t'));
  for (int key : {VK_END, VK_DOWN, VK_END, VK_RIGHT, VK_HOME}) {
    f.Key(key, zssCtrl);
    f.Key(key);
    EXPECT_EQ(f.model.LeftChar(), 0);
  }
  f.model.SetLeftChar(2);
  EXPECT_EQ(f.model.LeftChar(), 0);
  EXPECT_FALSE(f.model.ScrollInfo().Horz.Enabled);
}

TEST(EditScroll, VerticalRequests) {
  struct Case {
    int topBefore;
    TZvScrollRequest request;
    int position;
    int topAfter;
  } cases[] = {
      // A page up that would pass the first line does nothing; so does a line up at the top.
      {3, TZvScrollRequest::PageUp, 0, 3},
      {0, TZvScrollRequest::LineUp, 0, 0},
      {9, TZvScrollRequest::PageUp, 0, 9},
      {10, TZvScrollRequest::PageUp, 0, 0},
      {3, TZvScrollRequest::LineDown, 0, 4},
      {3, TZvScrollRequest::Bottom, 0, 10},
      {8, TZvScrollRequest::Top, 0, 0},
      {0, TZvScrollRequest::ThumbTrack, 7, 7},
      {0, TZvScrollRequest::ThumbPosition, 15, 10},
      {0, TZvScrollRequest::ThumbPosition, 20, 0},
      {5, TZvScrollRequest::EndScroll, 0, 5},
  };
  for (const Case& c : cases) {
    TEditorFixture f(true, 20, 10);
    f.model.SetText(Lines(20));
    f.model.SetTopLine(c.topBefore);
    f.model.VScroll(c.request, c.position);
    EXPECT_EQ(f.model.TopLine(), c.topAfter) << static_cast<int>(c.request) << " from " << c.topBefore;
  }
  TEditorFixture f(true, 20, 10);
  f.model.SetText(Lines(20));
  f.model.SetTopLine(50);
  EXPECT_EQ(f.model.TopLine(), 10);
  f.model.SetTopLine(-3);
  EXPECT_EQ(f.model.TopLine(), 0);
  f.model.Scroll(TZvScrollRequest::PageDown);
  EXPECT_EQ(f.model.TopLine(), 10);
  f.model.LineScroll(-4);
  EXPECT_EQ(f.model.TopLine(), 6);
  // Moving the caret below the view brings its line to the bottom.
  f.model.SetSelStart(0);
  EXPECT_EQ(f.model.TopLine(), 0);
  f.Keys(VK_DOWN, 12);
  EXPECT_EQ(f.model.TopLine(), 3);
  EXPECT_EQ(f.model.FirstVisibleLine(), 3);
}

TEST(EditScroll, ScrollBarsShowWhatThereIsToScroll) {
  TEditorFixture f(true, 20, 10);
  f.model.SetScrollBars(ssBoth);
  f.model.SetScrollBarSizes(17, 15);
  f.model.SetClientRect({0, 0, 200, 150});
  f.model.SetText(Lines(3));
  const TZvEditScrollInfo& info = f.model.ScrollInfo();
  EXPECT_EQ(f.notifier.info, info);
  EXPECT_TRUE(info.Vert.Visible);
  EXPECT_TRUE(info.Horz.Visible);
  EXPECT_FALSE(info.Vert.Enabled);
  EXPECT_EQ(info.Vert.Min, info.Vert.Max);
  EXPECT_EQ(info.Vert.Bounds, (gui::Rect{183, 0, 200, 135}));
  EXPECT_EQ(info.Horz.Bounds, (gui::Rect{0, 135, 183, 150}));
  // The text area leaves the bars out: (135 - 1) div 13 lines, 183 - 6 px.
  EXPECT_EQ(f.model.VisibleLines(), 10);
  EXPECT_EQ(f.model.TextAreaWidth(), 177);

  f.model.SetText(Lines(50));
  f.model.SetTopLine(7);
  EXPECT_TRUE(info.Vert.Enabled);
  EXPECT_EQ(info.Vert.Max, 49);
  EXPECT_EQ(info.Vert.Page, 10);
  EXPECT_EQ(info.Vert.Position, 7);

  // 30 characters do not fit in 177 px: the bar's page is what fits (25) less 4.
  f.model.SetText(std::u16string(30, u'w'));
  EXPECT_TRUE(info.Horz.Enabled);
  EXPECT_EQ(info.Horz.Max, 30);
  EXPECT_EQ(info.Horz.Page, 21);
  f.model.HScroll(TZvScrollRequest::LineDown, 0);
  EXPECT_EQ(f.model.LeftChar(), 5);
  EXPECT_EQ(info.Horz.Position, 5);
  f.model.HScroll(TZvScrollRequest::ThumbPosition, 31);
  EXPECT_EQ(f.model.LeftChar(), 5);
  f.model.HorzBarScrolled(28);
  EXPECT_EQ(f.model.LeftChar(), 10);
  // A narrow editor never gets a negative page.
  f.model.SetClientRect({0, 0, 40, 150});
  EXPECT_EQ(info.Horz.Page, 0);

  // Without ScrollBars nothing shows, and a single line has none.
  f.model.SetScrollBars(ssVertical);
  EXPECT_FALSE(info.Horz.Visible);
  f.model.SetMultiline(false);
  EXPECT_EQ(f.model.ScrollBars(), ssNone);
  EXPECT_FALSE(info.Vert.Visible);
}

TEST(EditScroll, WheelScrollsByNotches) {
  struct Case {
    int delta;
    int lines;
    int topAfter;
  } cases[] = {
      {120, 3, 17}, {240, 3, 14}, {-120, 3, 23}, {60, 3, 19}, {30, 3, 20},
      // 0 counts as 1; more than 120 lines per notch, or a page at a time, must not divide by 0.
      {120, 0, 19}, {120, 200, 0}, {-120, 200, 40}, {120, -1, 10},
  };
  for (const Case& c : cases) {
    TEditorFixture f(true, 20, 10);
    f.model.SetText(Lines(50));
    f.model.SetTopLine(20);
    f.model.MouseWheel(c.delta, c.lines);
    EXPECT_EQ(f.model.TopLine(), c.topAfter) << c.delta << " " << c.lines;
  }
}

}  // namespace
