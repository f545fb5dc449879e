// The editor's text store: cutting text into paragraphs, wrapping, the three kinds of position,
// insertion, and the list interface through which others change it.

#include "ZeVido/zv_edit_strings.h"
#include "ZeVido/zv_editor_error.h"
#include "zv_edit_fakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::u16string> Paragraphs(const TZvEditStrings& lines) {
  std::vector<std::u16string> out;
  for (int p = 0; p < lines.ParagraphCount(); ++p) out.push_back(lines.ParagraphText(p));
  return out;
}

std::vector<std::u16string> DisplayLines(const TZvEditStrings& lines) {
  std::vector<std::u16string> out;
  for (int l = 0; l < lines.DisplayLineCount(); ++l) out.push_back(lines.GetDisplayLine(l));
  return out;
}

TEST(EditStrings, SetTextStrCutsAtEveryLineBreak) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> paragraphs;
  } cases[] = {
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\r\n", {u"a", u""}},
      {u"a\n", {u"a"}},
      {u"\r\n", {u"", u""}},
      {u"", {}},
      {u"a\r\rb", {u"a", u"", u"b"}},
      {u"a\nb\rc", {u"a", u"b", u"c"}},
  };
  for (const Case& c : cases) {
    TZvEditModel model;
    model.SetMultiline(true);
    model.Lines().SetTextStr(c.text);
    EXPECT_EQ(Paragraphs(model.Lines()), c.paragraphs) << Utf8(c.text);
  }
  TZvEditModel model;
  model.SetMultiline(true);
  model.Lines().SetTextStr(u"a\r\nb");
  EXPECT_EQ(model.Lines().GetTextStr(), u"a\r\nb\r\n");
  EXPECT_EQ(model.Text(), u"a\r\nb");
}

TEST(EditStrings, SingleLineKeepsItsBreaksInOneParagraph) {
  TZvEditModel model;
  model.Lines().SetTextStr(u"a\r\nb");
  EXPECT_EQ(Paragraphs(model.Lines()), std::vector<std::u16string>{u"a\r\nb"});
  EXPECT_EQ(model.Lines().DisplayLineCount(), 1);
  // The list interface cannot add lines to a single-line editor.
  model.Lines().Add(u"c");
  EXPECT_EQ(model.Lines().GetCount(), 1);
}

TEST(EditStrings, AskingForParagraphZeroOfAnEmptyStoreCreatesIt) {
  TZvEditModel model;
  model.SetMultiline(true);
  EXPECT_EQ(model.Lines().GetCount(), 0);
  EXPECT_EQ(model.Lines().Get(0), u"");
  EXPECT_EQ(model.Lines().GetCount(), 1);
  EXPECT_EQ(model.Lines().DisplayLineCount(), 1);
  EXPECT_THROW(model.Lines().Get(1), EZvListError);
}

// Ten characters fit in the wrapping width.
struct WrapFixture : TEditorFixture {
  WrapFixture() : TEditorFixture(true, 10, 5) { model.SetWordWrap(true); }
};

TEST(EditStrings, WordWrapBreaksAfterTheLastSpaceThatFits) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"aaaaa bbbbb ccccc", {u"aaaaa ", u"bbbbb ", u"ccccc"}},
      {u"abcdefghijklmno", {u"abcdefghij", u"klmno"}},
      // A line exactly as wide as the area leaves its last character for the next line.
      {u"abcdefghij", {u"abcdefghi", u"j"}},
      {u"short", {u"short"}},
      {u"", {}},
      // A TAB is four spaces wide: "\t\t\t" does not fit, two of them do.
      {u"\t\t\tx", {u"\t\t", u"\tx"}},
      // A pair is one character and is never cut in two.
      {u"abcdefghi\U0001F600xyz", {u"abcdefghi", u"\U0001F600xyz"}},
  };
  for (const Case& c : cases) {
    WrapFixture f;
    f.model.SetText(c.text);
    EXPECT_EQ(DisplayLines(f.model.Lines()), c.lines) << Utf8(c.text);
  }
}

TEST(EditStrings, WrappingEndsWhenNothingFits) {
  // Areas narrower than one character, of no width at all and of a negative width: every piece
  // takes at least one character, or nothing wraps.
  for (int columns : {0, 1}) {
    for (int extra : {-20, 0, 3}) {
      TEditorFixture f(true, columns, 5);
      f.model.SetClientRect({0, 0, columns * 7 + 6 + extra, 80});
      f.model.SetWordWrap(true);
      f.model.SetText(u"abc de\U0001F600");
      const TZvEditStrings& lines = f.model.Lines();
      std::u16string joined;
      for (const std::u16string& line : DisplayLines(lines)) {
        EXPECT_FALSE(line.empty());
        joined += line;
      }
      EXPECT_EQ(joined, u"abc de\U0001F600");
      EXPECT_LE(lines.DisplayLineCount(), 7);
    }
  }
  // Without a window nothing wraps at all.
  TZvEditModel model;
  model.SetMultiline(true);
  model.SetWordWrap(true);
  model.SetText(u"aaaaa bbbbb ccccc");
  EXPECT_EQ(model.Lines().DisplayLineCount(), 1);
}

TEST(EditStrings, BoundaryOffsetsMapToTheEndOfTheEarlierPiece) {
  WrapFixture f;
  f.model.SetText(u"x\r\naaaaa bbbbb ccccc");
  const TZvEditStrings& lines = f.model.Lines();
  ASSERT_EQ(lines.DisplayLineCount(), 4);
  struct Case {
    TZvParaPos para;
    TZvCaretPos display;
  } cases[] = {
      {{1, 0}, {0, 1}},  {{1, 6}, {6, 1}},  {{1, 7}, {1, 2}},
      {{1, 12}, {6, 2}}, {{1, 17}, {5, 3}}, {{0, 1}, {1, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines.ParagraphToDisplay(c.para), c.display) << c.para.Paragraph << "," << c.para.Offset;
    EXPECT_EQ(lines.DisplayToParagraph(c.display), c.para);
  }
  // The start of the second piece is the same place as the end of the first.
  EXPECT_EQ(lines.DisplayToParagraph({0, 2}), (TZvParaPos{1, 6}));
  EXPECT_EQ(lines.FindParagraph(3), (TZvLineRef{1, 2}));
  EXPECT_EQ(lines.FindParagraph(4), (TZvLineRef{0, 0}));
  EXPECT_EQ(lines.GetDisplayLine(4), u"");
}

TEST(EditStrings, InsertTextSplitsParagraphsAndKeepsTheTail) {
  struct Case {
    bool multiline;
    std::u16string before;
    TZvParaPos at;
    std::u16string text;
    std::u16string after;
    TZvParaPos behind;
  } cases[] = {
      {true, u"abcd", {0, 2}, u"x\r\ny", u"abx\r\nycd", {1, 1}},
      {true, u"ab", {0, 2}, u"x\r\n", u"abx\r\n", {1, 0}},
      // A lone LF or CR at the end breaks the line as CR LF does (the usual clipboard text).
      {true, u"ab", {0, 2}, u"x\n", u"abx\r\n", {1, 0}},
      {true, u"ab", {0, 1}, u"x\r", u"ax\r\nb", {1, 0}},
      {true, u"ab", {0, 1}, u"1\n2\r3\r\n4", u"a1\r\n2\r\n3\r\n4b", {3, 1}},
      {true, u"", {0, 0}, u"x\r\ny", u"x\r\ny", {1, 1}},
      {true, u"ab\r\ncd", {1, 1}, u"", u"ab\r\ncd", {1, 1}},
      // A single line drops the breaks and keeps what followed the caret.
      {false, u"abcd", {0, 2}, u"x\r\ny", u"abxycd", {0, 4}},
      {false, u"abcd", {0, 4}, u"\n", u"abcd", {0, 4}},
  };
  for (const Case& c : cases) {
    TZvEditModel model;
    model.SetMultiline(c.multiline);
    model.SetText(c.before);
    TZvParaPos behind = model.Lines().InsertTextAt(c.at, c.text);
    EXPECT_EQ(model.Text(), c.after) << Utf8(c.before) << " + " << Utf8(c.text);
    EXPECT_EQ(behind, c.behind) << Utf8(c.before) << " + " << Utf8(c.text);
  }
  // The display form of the call gives the display position behind the text.
  TZvEditModel model;
  model.SetMultiline(true);
  model.SetText(u"abcd");
  EXPECT_EQ(model.Lines().InsertText({2, 0}, u"x\r\ny"), (TZvCaretPos{1, 1}));
}

TEST(EditStrings, SetDisplayLineOutsideTheTextIsRefused) {
  TZvEditModel model;
  model.SetMultiline(true);
  try {
    model.Lines().SetDisplayLine(1, u"x");
    FAIL();
  } catch (const EZvEditorError& e) {
    EXPECT_STREQ(e.what(), "List index outbound (1)");
  }
  EXPECT_EQ(model.Lines().GetCount(), 0);
  model.Lines().SetDisplayLine(0, u"x");
  EXPECT_EQ(model.Text(), u"x");
  EXPECT_THROW(model.Lines().SetDisplayLine(1, u"y"), EZvEditorError);
  model.Lines().SetDisplayLine(0, u"a\r\nb");
  EXPECT_EQ(model.Text(), u"a\r\nb");
}

TEST(EditStrings, LongestParagraphFollowsShorteningAndRemoval) {
  TZvEditModel model;
  model.SetMultiline(true);
  model.SetText(u"aaaa\r\nbb\r\nccc");
  EXPECT_EQ(model.Lines().LongestLength(), 4);
  model.Lines().Put(0, u"a");
  EXPECT_EQ(model.Lines().LongestIndex(), 2);
  EXPECT_EQ(model.Lines().LongestText(), u"ccc");
  model.Lines().Delete(2);
  EXPECT_EQ(model.Lines().LongestText(), u"bb");
  model.Lines().Clear();
  EXPECT_EQ(model.Lines().LongestLength(), 0);
}

TEST(EditStrings, ListChangesKeepNumberingAndNoParagraphHoldsABreak) {
  WrapFixture f;
  TZvEditStrings& lines = f.model.Lines();
  f.model.SetText(u"aaaaa bbbbb ccccc\r\nx\r\ny");
  lines.Put(1, u"p\r\nq");
  EXPECT_EQ(f.model.Text(), u"aaaaa bbbbb ccccc\r\np\r\nq\r\ny");
  lines.Exchange(0, 3);
  lines.Insert(1, u"r\r\n");
  lines.Delete(0);
  EXPECT_EQ(f.model.Text(), u"r\r\n\r\np\r\nq\r\naaaaa bbbbb ccccc");
  int line = 0;
  for (int p = 0; p < lines.ParagraphCount(); ++p) {
    EXPECT_EQ(lines.FirstLine(p), line);
    EXPECT_EQ(lines.ParagraphText(p).find_first_of(u"\r\n"), std::u16string::npos);
    line += lines.PieceCount(p);
  }
  EXPECT_EQ(lines.DisplayLineCount(), line);
  EXPECT_EQ(line, 7);
  int index = -1;
  lines.Sort();
  EXPECT_EQ(lines.IndexOf(u"q"), 3);
  EXPECT_FALSE(lines.Find(u"zz", index));
}

}  // namespace
