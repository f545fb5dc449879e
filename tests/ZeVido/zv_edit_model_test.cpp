// The editor model's text, character indexes, selection, layout and the mapping between
// positions and pixels.

#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_editor_error.h"
#include "zv_edit_fakes.h"

#include <gtest/gtest.h>

namespace {

TEST(EditModel, CharacterIndexesCountEachBreakAsTwo) {
  TEditorFixture f(true, 20, 5);
  f.model.SetText(u"ab\r\ncd\r\ne\U0001F600f");
  struct Case {
    int index;
    TZvCaretPos caret;
  } cases[] = {
      {0, {0, 0}}, {2, {2, 0}},
      // Inside a break: the end of its paragraph.
      {3, {2, 0}}, {4, {0, 1}}, {6, {2, 1}}, {9, {1, 2}},
      // Inside a surrogate pair: before the pair.
      {10, {1, 2}}, {11, {3, 2}},
      // Past the text: its end, not its start.
      {12, {4, 2}}, {1000, {4, 2}}, {-5, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(f.model.CharIndexToCaret(c.index), c.caret) << c.index;
  EXPECT_EQ(f.model.CaretToCharIndex({1, 1}), 5);
  EXPECT_EQ(f.model.LineIndex(2), 8);
  EXPECT_EQ(f.model.LineIndex(3), -1);
  EXPECT_EQ(f.model.LineFromChar(7), 1);
  EXPECT_EQ(f.model.Line(1), u"cd");
  EXPECT_EQ(f.model.LineCount(), 3);
}

TEST(EditModel, SelectionByIndexes) {
  TEditorFixture f(true, 20, 5);
  f.model.SetText(u"ab\r\ncd");
  f.model.SetSelStart(1);
  f.model.SetSelLength(4);
  EXPECT_EQ(f.model.SelText(), u"b\r\nc");
  int first = 0, last = 0;
  f.model.GetSel(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 5);
  EXPECT_EQ(f.model.SelStart(), 5);

  // Anchor at the larger index, caret at the smaller.
  f.model.SetSel(5, 1);
  EXPECT_EQ(f.model.SelText(), u"b\r\nc");
  EXPECT_EQ(f.model.SelStart(), 1);
  f.model.SetSel(-1, 3);
  EXPECT_FALSE(f.model.HasSelection());
  f.model.SetSel(0, -1);
  EXPECT_EQ(f.model.SelText(), u"ab\r\ncd");
  f.model.SetSel(4, -1);
  EXPECT_EQ(f.model.SelText(), u"cd");
  f.model.SetSel(1, 1000);
  EXPECT_EQ(f.model.SelText(), u"b\r\ncd");

  f.model.SetSelStart(1);
  f.model.SetSelText(u"XY");
  EXPECT_EQ(f.model.Text(), u"aXYb\r\ncd");
  EXPECT_EQ(f.model.SelText(), u"XY");
  f.model.GetSel(first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
}

TEST(EditModel, SettingAnEqualTextChangesNothing) {
  TEditorFixture f(true, 20, 5);
  f.model.SetNotifyUserChangeOnly(false);
  f.model.SetText(u"one\r\ntwo");
  EXPECT_EQ(f.model.Lines().GetTextStr(), u"one\r\ntwo\r\n");
  f.model.SetSelStart(6);
  f.notifier.Reset();
  f.model.SetText(u"one\r\ntwo");
  EXPECT_EQ(f.model.SelStart(), 6);
  EXPECT_EQ(f.notifier.changes, 0);
  EXPECT_EQ(f.notifier.selectionChanges, 0);
  f.model.SetText(u"one\r\ntwo\r\n");
  EXPECT_EQ(f.model.Text(), u"one\r\ntwo\r\n");
  EXPECT_EQ(f.model.SelStart(), 0);
  EXPECT_EQ(f.notifier.changes, 1);
}

TEST(EditModel, ProgrammaticTextLeavesNothingToUndo) {
  // The password box: the user types, the program puts the stored password back; Ctrl+Z must
  // not bring the typing back nor double the password.
  TEditorFixture f;
  f.model.SetPasswordChar(u"*");
  f.Type(u"secret");
  EXPECT_TRUE(f.model.CanUndo());
  f.model.SetText(u"пароль");
  EXPECT_FALSE(f.model.CanUndo());
  f.Key('Z', zssCtrl);
  EXPECT_EQ(f.model.Text(), u"пароль");
  // Lines changed from outside count the same.
  f.Type(u"1");
  f.model.Lines().Put(0, u"x");
  EXPECT_FALSE(f.model.CanUndo());
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{1, 0}));
}

TEST(EditModel, SingleLineIsCentredWhateverTopMarginSays) {
  // The password box's font has characters 13 px high: 21 px with the 3D frame.
  EXPECT_EQ(TZvEditModel::AutoHeight(13, true, true), 21);
  EXPECT_EQ(TZvEditModel::AutoHeight(-13, true, false), 19);
  EXPECT_EQ(TZvEditModel::AutoHeight(13, false, true), 13);
  TEditorFixture f;
  // A 21 px box with a 2 px edge on each side leaves 17 px for a 13 px line.
  f.model.SetClientRect({0, 0, 120, 17});
  EXPECT_EQ(f.model.LineHeight(), 13);
  EXPECT_EQ(f.model.TopMargin(), 2);
  EXPECT_EQ(f.model.VisibleLines(), 1);
  f.model.SetTopMargin(7);
  EXPECT_EQ(f.model.TopMargin(), 2);
  f.model.SetAlignBottom(false);
  f.model.SetTopMargin(7);
  EXPECT_EQ(f.model.TopMargin(), 7);
  // A multi-line editor is never centred.
  TEditorFixture g(true, 10, 4);
  EXPECT_FALSE(g.model.AlignBottom());
  EXPECT_EQ(g.model.TopMargin(), 1);
  EXPECT_EQ(g.model.VisibleLines(), 4);
}

TEST(EditModel, PixelsAndPositionsMapBothWays) {
  TEditorFixture f;
  f.model.SetPasswordChar(u"*");
  f.model.SetText(u"abc");
  int top = f.model.TopMargin();
  // Two asterisks of 6 px and the left margin.
  EXPECT_EQ(f.model.PosFromCaret({2, 0}), (gui::Point{13, top}));
  for (TAlignment alignment : {taLeftJustify, taCenter, taRightJustify}) {
    f.model.SetAlignment(alignment);
    for (int column = 0; column <= 3; ++column) {
      gui::Point point = f.model.PosFromCaret({column, 0});
      EXPECT_EQ(f.model.CaretFromPos(point), (TZvCaretPos{column, 0})) << alignment << " " << column;
      EXPECT_EQ(f.model.CaretFromPos({point.x + 2, point.y + 12}), (TZvCaretPos{column, 0}));
    }
  }
  f.model.SetAlignment(taRightJustify);
  // The area ends at 20 x 7 + 1 px; the line's end is 2 px before it, after the left margin.
  EXPECT_EQ(f.model.PosFromCaret({3, 0}).x, 141 - 2 + 1);
  EXPECT_EQ(f.model.CaretFromPos({-50, -50}), (TZvCaretPos{0, 0}));
  EXPECT_EQ(f.model.CaretFromPos({500, 500}), (TZvCaretPos{3, 0}));
}

TEST(EditModel, PositionsPastTheLastLineAreRefused) {
  TEditorFixture f(true, 10, 3);
  f.model.SetText(u"a\r\nb");
  EXPECT_NO_THROW(f.model.PosFromCaret({0, 1}));
  try {
    f.model.PosFromCaret({0, 2});
    FAIL();
  } catch (const EZvEditorError& e) {
    EXPECT_STREQ(e.what(), "Invalid Y position (2)");
  }
  EXPECT_THROW(f.model.PosFromCaret({0, -1}), EZvEditorError);
  // An empty editor still has a line for its caret.
  TEditorFixture g;
  EXPECT_EQ(g.model.PosFromCaret({0, 0}).x, 1);
  // Lines below the view are parked below it, columns left of LeftChar left of it.
  f.model.SetText(u"1\r\n2\r\n3\r\n4\r\n5");
  EXPECT_EQ(f.model.PosFromCaret({0, 4}).y, 4 * 13 + 1 + f.model.TextRect().bottom);
}

TEST(EditModel, CaretCrossesWrappedLineEnds) {
  TEditorFixture f(true, 10, 5);
  f.model.SetWordWrap(true);
  f.model.SetText(u"aaaaa bbbbb ccccc\r\nxy");
  f.model.SetSelStart(5);
  // Right onto the end of a wrapped line continues at the start of the next one...
  f.Key(VK_RIGHT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{0, 1}));
  f.Key(VK_RIGHT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{1, 1}));
  // ... Left from a continuation's start ends one character before the line above's end ...
  f.model.SetCaretX(0);
  f.Key(VK_LEFT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{5, 0}));
  // ... End stays at the end of the wrapped line ...
  f.Key(VK_END);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{6, 0}));
  // ... and a paragraph's end is a place of its own.
  f.model.SetCaretY(2);
  f.Key(VK_END);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{5, 2}));
  f.Key(VK_RIGHT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{0, 3}));
  f.Key(VK_LEFT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{5, 2}));
  // Up and Down keep the column where the line allows it.
  f.model.SetCaretY(3);
  f.model.SetCaretX(2);
  f.Key(VK_UP);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{2, 2}));
  f.Key(VK_END);
  f.Key(VK_DOWN);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{2, 3}));
  // A surrogate pair is one step.
  f.model.SetText(u"a\U0001F600b");
  f.model.SetSelStart(1);
  f.Key(VK_RIGHT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{3, 0}));
  f.Key(VK_LEFT);
  EXPECT_EQ(f.model.Caret(), (TZvCaretPos{1, 0}));
}

TEST(EditModel, FocusCreatesTheCaretWhereTheTextIs) {
  TEditorFixture f;
  f.model.SetText(u"abc");
  f.model.SetAutoSelect(true);
  f.model.FocusIn();
  EXPECT_TRUE(f.caret.Visible());
  EXPECT_EQ(f.caret.width, 1);
  EXPECT_EQ(f.caret.height, 13);
  EXPECT_EQ(f.model.SelText(), u"abc");
  EXPECT_EQ(f.caret.at, f.model.PosFromCaret({3, 0}));
  f.model.SetEnabled(false);
  EXPECT_FALSE(f.caret.exists);
  f.model.SetEnabled(true);
  EXPECT_TRUE(f.caret.Visible());
  f.model.FocusOut();
  EXPECT_FALSE(f.caret.exists);
  // Without a window there is no caret to show.
  TZvEditModel bare;
  TRecordingCaret caret;
  bare.SetCaretSink(&caret);
  bare.FocusIn();
  EXPECT_FALSE(caret.exists);
}

}  // namespace
