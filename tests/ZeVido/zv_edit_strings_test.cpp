// The editor's text store: cutting text into paragraphs, wrapping, the three kinds of position,
// insertion, and the list interface through which others change it.

#include "ZeVido/zv_edit_strings.h"
#include "ZeVido/zv_editor_error.h"
#include "zv_edit_fakes.h"

#include <gtest/gtest.h>

#include <functional>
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

// Widths that differ from character to character, as a real font's do: narrow and wide Latin
// letters, wide CJK characters, narrow blanks.
class TVariedMeasurer : public TZvTextMeasurer {
 public:
  int TextWidth(std::u16string_view text) const override {
    int width = 0;
    for (char16_t c : text) width += Advance(c);
    return width;
  }
  int CharHeight() const override { return 13; }
  int FontHeight() const override { return 11; }

 private:
  static int Advance(char16_t c) {
    if (c >= 0x3000 && c < 0xA000) return 12;
    switch (c) {
      case u' ':
        return 4;
      case u'i':
      case u'l':
        return 3;
      case u'm':
      case u'w':
        return 10;
      default:
        return 7;
    }
  }
};

// A word of letters of every width, without a blank.
std::u16string MixedWord(int n) {
  std::u16string word;
  for (int i = 0; i < n; ++i) word += u"wilmabcw"[(i * 7 + i / 3) % 8];
  return word;
}

std::u16string Repeated(std::u16string_view piece, int times) {
  std::u16string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// An edit of a long paragraph re-wraps only around the change, and the line after it takes
// over the old lines where it can: the lines (their breaks and what they show), the numbering
// and the caret must be those of the same text wrapped anew from its start, after the edit and
// after undoing it.
TEST(EditStrings, AnEditWrapsAsTheWholeTextWrappedAnew) {
  using TEdit = std::function<void(TEditorFixture&)>;
  auto at = [](int index, TEdit edit) {
    return [=](TEditorFixture& f) {
      f.model.SetSelStart(index);
      edit(f);
    };
  };
  auto type = [](std::u16string text) { return [=](TEditorFixture& f) { f.model.InputText(text); }; };
  auto key = [](int k) { return [=](TEditorFixture& f) { f.Key(k); }; };
  auto paste = [](std::u16string text) {
    return [=](TEditorFixture& f) {
      f.clipboard.text = text;
      f.model.Paste();
    };
  };
  auto select = [](int from, int to) { return [=](TEditorFixture& f) { f.model.SetSel(from, to); }; };
  auto then = [](TEdit a, TEdit b) {
    return [=](TEditorFixture& f) {
      a(f);
      b(f);
    };
  };
  // At the start of display line k: shortening a line's first word can pull it up to the end of
  // the line before.
  auto atLine = [](int k, TEdit edit) {
    return [=](TEditorFixture& f) {
      f.model.SetSelStart(static_cast<int>(f.model.Lines().GetDisplayLine(0).size()));
      for (int line = 1; line < k; ++line)
        f.model.SetSelStart(f.model.SelStart() + static_cast<int>(f.model.Lines().GetDisplayLine(line).size()));
      edit(f);
    };
  };
  auto deletes = [](int n) {
    return [=](TEditorFixture& f) {
      for (int i = 0; i < n; ++i) f.Key(VK_DELETE);
    };
  };
  const std::u16string word = Repeated(u"w", 300);
  const std::u16string mixed = MixedWord(400);
  const std::u16string cjk = Repeated(u"卫星互联网加速服务的客户端", 20);
  const std::u16string prose = Repeated(u"a dial-up modem or GPRS, ", 16);
  const std::u16string tabs = Repeated(u"ab\tcdefgh\t", 30);
  const std::u16string pairs = Repeated(u"x\U0001F600yz\U0001F601", 60);
  const std::u16string two = mixed + u"\r\n" + cjk;
  struct Case {
    const char* what;
    std::u16string text;
    TEdit edit;
    std::u16string mask = u"";
  } cases[] = {
      {"one letter, typed at the start", word, at(0, type(u"x"))},
      {"one letter, typed in the middle", word, at(150, type(u"x"))},
      {"one letter, typed at the end", word, at(300, type(u"x"))},
      {"one letter, Backspace in the middle", word, at(151, key(VK_BACK))},
      {"one letter, Delete at the start", word, at(0, key(VK_DELETE))},
      {"mixed letters, typed in the middle", mixed, at(200, type(u"mm"))},
      {"mixed letters, Backspace near the end", mixed, at(390, key(VK_BACK))},
      {"CJK, typed in the middle", cjk, at(130, type(u"网"))},
      {"CJK, Backspace in the middle", cjk, at(131, key(VK_BACK))},
      {"CJK, a Latin letter typed", cjk, at(7, type(u"i"))},
      {"prose, typed in a word", prose, at(200, type(u"x"))},
      {"prose, a blank typed into a word", prose, at(203, type(u" "))},
      {"prose, its blank removed", prose, at(202, key(VK_BACK))},
      {"mixed scripts and blanks", mixed.substr(0, 90) + u" " + cjk + u" " + prose, at(95, type(u"wwwww"))},
      {"tabs, one typed", tabs, at(101, key(VK_TAB))},
      {"tabs, one removed", tabs, at(13, key(VK_BACK))},
      {"surrogate pairs, one typed", pairs, at(120, type(u"\U0001F602"))},
      {"surrogate pairs, one removed", pairs, at(123, key(VK_BACK))},
      {"masked, typed in the middle", prose, at(100, type(u"z")), u"*"},
      {"Enter in one letter's middle", word, at(150, key(VK_RETURN))},
      {"Enter in mixed letters", mixed, at(201, key(VK_RETURN))},
      {"Enter in CJK", cjk, at(133, key(VK_RETURN))},
      {"Enter in prose", prose, at(222, key(VK_RETURN))},
      {"Enter at the start", cjk, at(0, key(VK_RETURN))},
      {"Enter at the end", cjk, at(260, key(VK_RETURN))},
      {"joining Backspace", two, at(402, key(VK_BACK))},
      {"joining Delete", two, at(400, key(VK_DELETE))},
      {"Backspace at the start of a continuation line", prose, at(25, key(VK_BACK))},
      {"a line's first word shortened by one", prose, atLine(1, deletes(1))},
      {"a line's first word shortened by two", prose, atLine(2, deletes(2))},
      {"a line's first word shortened by three", prose, atLine(3, deletes(3))},
      {"a line's first word shortened by five", prose, atLine(1, deletes(5))},
      {"a line's first word shortened by six", prose, atLine(2, deletes(6))},
      {"a line's first word shortened by seven", prose, atLine(3, deletes(7))},
      {"a selection across the break deleted", two, then(select(250, 420), key(VK_DELETE))},
      {"lines pasted into a long word", mixed, at(200, paste(u"ab\r\ncd\r\nwil"))},
      {"lines pasted into CJK", cjk, at(100, paste(u"网\r\n"))},
      {"a selection typed over", two, then(select(10, 390), type(u"q"))},
  };
  for (const Case& c : cases) {
    TVariedMeasurer measurer;
    TEditorFixture edited(true, 20, 5);
    TEditorFixture anew(true, 20, 5);
    for (TEditorFixture* f : {&edited, &anew}) {
      f->model.SetMeasurer(&measurer);
      f->model.SetWordWrap(true);
      f->model.SetPasswordChar(c.mask);
    }
    edited.model.SetText(c.text);
    auto expectAsAnew = [&](const std::string& when) {
      anew.model.SetText(edited.model.Text());
      anew.model.SetSelStart(edited.model.SelStart());
      const TZvEditStrings& lines = edited.model.Lines();
      const TZvEditStrings& expected = anew.model.Lines();
      ASSERT_EQ(lines.ParagraphCount(), expected.ParagraphCount()) << c.what << when;
      for (int p = 0; p < lines.ParagraphCount(); ++p) {
        EXPECT_EQ(lines.PieceCount(p), expected.PieceCount(p)) << c.what << when << " " << p;
        EXPECT_EQ(lines.FirstLine(p), expected.FirstLine(p)) << c.what << when << " " << p;
      }
      EXPECT_EQ(DisplayLines(lines), DisplayLines(expected)) << c.what << when;
      EXPECT_EQ(edited.model.Caret(), anew.model.Caret()) << c.what << when;
    };
    const int before = edited.model.Lines().DisplayLineCount();
    c.edit(edited);
    ASSERT_NE(edited.model.Text(), c.text) << c.what;
    expectAsAnew(", after the edit, paragraph");
    while (edited.model.Undo()) {
    }
    ASSERT_EQ(edited.model.Text(), c.text) << c.what;
    expectAsAnew(", undone, paragraph");
    EXPECT_EQ(edited.model.Lines().DisplayLineCount(), before) << c.what;
  }
}

}  // namespace
