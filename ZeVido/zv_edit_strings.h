#pragma once
// TZvEditStrings: the text store of the editor, published as its Lines. The strings of the list
// are the paragraphs; each paragraph holds its display pieces, wrapped with the editor's font
// when the editor is multi-line with WordWrap and has a measurer.
//
// Invariants after every operation: in multi-line mode no paragraph holds CR or LF; paragraph
// 0 starts at display line 0 and every other one right after the lines of the one before it;
// the display line count is the sum of the piece counts; no piece ends inside a surrogate pair,
// and every piece of a wrapped paragraph but the last holds at least one character.
//
// A single-line editor keeps its text, line breaks included, in paragraph 0 and never wraps it.
//
// Changes announce themselves through OnChanging and OnChange (once, at the end, inside
// BeginUpdate and EndUpdate) and tell the editor, which takes a change it did not make itself as
// a new text: its undo list is emptied and its caret kept inside the text.

#include "ZeVido/zv_edit_positions.h"
#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_paragraph_list.h"
#include "ZeVido/zv_wide_strings.h"

#include <string_view>
#include <vector>

class TZvEditModel;

// A display line's place: its paragraph and the index of its piece there.
struct TZvLineRef {
  int Paragraph = 0;
  int Piece = 0;
  friend bool operator==(const TZvLineRef&, const TZvLineRef&) = default;
};

class TZvEditStrings : public TZvWideStringList {
 public:
  static constexpr char16_t kLineBreak[] = u"\r\n";

  explicit TZvEditStrings(TZvEditModel& editor);

  // --- The list of paragraphs -------------------------------------------------------------------
  // Paragraph index's text. Asking an empty store for paragraph 0 creates it.
  TZvFString Get(int index) const override;
  int GetCount() const override;
  TZvObject* GetObject(int index) const override { return nullptr; }
  // Every paragraph followed by CR LF, the last one too.
  TZvFString GetTextStr() const override;
  // Replaces paragraph index; a text with line breaks becomes several paragraphs (multi-line).
  void Put(int index, const TZvFString& s) override;
  void PutObject(int index, TZvObject* object) override {}
  // Replaces the whole text, unless it equals GetTextStr. Multi-line: cut at CR LF, lone CR and
  // lone LF, with one more empty paragraph when the text ends in CR LF (not for a final lone CR
  // or LF); an empty text leaves no paragraph. Single-line: the whole text in paragraph 0. The
  // editor's caret goes to the start in every case.
  void SetTextStr(std::u16string_view text) override;
  // SetTextStr even for an equal text.
  void ResetText(std::u16string_view text);
  // Inserts at the paragraph count; returns that index.
  int Add(const TZvFString& s) override;
  int AddObject(const TZvFString& s, TZvObject* object) override { return Add(s); }
  void AddStrings(const TZvWideStrings& strings) override;
  void Clear() override;
  void Delete(int index) override;
  void Exchange(int index1, int index2) override;
  // Multi-line: the text cut as by SetTextStr becomes paragraphs index, index + 1, ...; an empty
  // text inserts nothing. Single-line: nothing is inserted.
  void Insert(int index, const TZvFString& s) override;
  int IndexOf(std::u16string_view s) const override { return TZvWideStrings::IndexOf(s); }
  // The editor's lines keep their order.
  void Sort() override {}

  int ParagraphCount() const { return m_paragraphs.Count(); }
  // Empty for an index outside the paragraphs.
  const TZvFString& ParagraphText(int paragraph) const;
  int ParagraphLength(int paragraph) const { return static_cast<int>(ParagraphText(paragraph).size()); }
  int FirstLine(int paragraph) const { return Paragraph(paragraph).FirstLine; }
  int PieceCount(int paragraph) const { return Paragraph(paragraph).PieceCount(); }

  // --- Display lines ----------------------------------------------------------------------------
  int DisplayLineCount() const;
  // The paragraph and piece of a display line; (0, 0) for a line no paragraph holds.
  TZvLineRef FindParagraph(int line) const;
  // A display position's paragraph position; the offset is kept within the paragraph, a line
  // outside the text counts as the nearest line.
  TZvParaPos DisplayToParagraph(TZvCaretPos pos) const;
  // A paragraph position's display position. An offset on the boundary of two pieces maps to
  // the end of the earlier piece.
  TZvCaretPos ParagraphToDisplay(TZvParaPos pos) const;
  // The piece of a display line; empty for a line outside the text.
  TZvFString GetDisplayLine(int line) const;
  // Replaces a display line's piece and wraps its paragraph anew. Without paragraphs line 0 (or
  // below) goes into a new paragraph 0; any other line outside the text raises EZvEditorError
  // "List index outbound (%d)".
  void SetDisplayLine(int line, std::u16string_view text);

  // --- Wrapping ---------------------------------------------------------------------------------
  // Each piece but the last is the most of the rest that a line of the text area takes, broken
  // after its last blank that fits (or within the word when none does); the last piece is
  // narrower than the area.
  void ReformatParagraph(int paragraph);
  void ReformatAll();
  // Numbers the display lines from paragraph `from` on and refreshes the editor's scroll bars.
  void Renumber(int from);
  // The longest paragraph (by length), which gives the horizontal scroll range.
  int LongestLength() const;
  int LongestIndex() const;
  const TZvFString& LongestText() const;

  // --- Editing ----------------------------------------------------------------------------------
  // Inserts text at a display position and returns the position behind it. Multi-line: every CR
  // LF, lone CR or lone LF breaks the paragraph, a final one too. Single-line: line breaks are
  // dropped and the rest of the line stays.
  TZvCaretPos InsertText(TZvCaretPos pos, std::u16string_view text);
  // The same at a paragraph position. `verbatim` keeps line breaks in a single-line editor
  // (the undo of a deletion puts back what was there).
  TZvParaPos InsertTextAt(TZvParaPos pos, std::u16string_view text, bool verbatim = false);
  // Removes the text between two paragraph positions (from before to).
  void DeleteRange(TZvParaPos from, TZvParaPos to);

 protected:
  void Changed() override;

 private:
  // Lines of a paragraph as they were before an edit, for the wrap after it to take over: its
  // pieces, the width they were wrapped to, and where its text now lies: the edited paragraph's
  // text from `From` on is the old text from `From - Shift` on.
  struct TOldLines {
    std::vector<int> Pieces;
    int WrapWidth = -1;
    int From = 0;
    int Shift = 0;
  };
  static TOldLines OldLines(const TZvParagraph& paragraph, int from = 0, int shift = 0);

  TZvParagraph& Paragraph(int paragraph) const { return m_paragraphs.Paragraph(paragraph); }
  bool LocateLine(int line, TZvLineRef& ref) const;
  void ClearParagraphs();
  // Inserts paragraphs with these texts at index, wraps them; the last one, when it ends with
  // text of an old paragraph, takes over that paragraph's lines where it can.
  void InsertParagraphs(int index, std::vector<TZvFString> texts, const TOldLines* lastFrom = nullptr);
  // Gives a paragraph its text after an edit that left the first `from` code units as they were
  // (wrapped as `head` says) and the text after the change as `tail` says, and wraps it: only
  // the lines from the change to where a new line starts where an old one did are wrapped anew,
  // so that an edit in a long paragraph costs a few lines' measuring where its text breaks at
  // blanks. In text without blanks every break after the edit may move; that rest is measured a
  // character at a time, each width an addition. `head` is the paragraph's own old lines, or
  // none.
  void ReplaceText(int paragraph, TZvFString text, const TOldLines& head, int from, const TOldLines& tail);
  void FillFrom(std::u16string_view text);
  void UpdateLongest() const;
  // The text area's width when paragraphs wrap, else -1.
  int WrapWidth() const;
  // The length of the piece a line takes from the start of `rest`, or -1 when the rest is
  // narrower than the line (the last piece).
  int NextPiece(std::u16string_view rest, int width) const;
  // Appends the pieces of a paragraph's text from `start` on. With the old lines of an edit it
  // stops wrapping once a line past the change starts where an old one started, and appends the
  // old ones from there: the same text wraps the same way.
  void WrapFrom(std::u16string_view text, int start, int width, std::vector<int>& pieces,
                const TOldLines* old = nullptr) const;
  // The pieces of a paragraph's text for a wrap width (-1: one piece).
  std::vector<int> Wrap(std::u16string_view text, int width) const;

  TZvEditModel& m_editor;
  // Reading paragraph 0 of an empty store creates it, also through a const reference.
  mutable TZvParagraphList m_paragraphs;
  mutable bool m_longestKnown = false;
  mutable int m_longestIndex = 0;
};
