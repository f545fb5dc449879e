#pragma once
// The editor's two kinds of text position. A display position counts the characters before it
// within one line on screen; a paragraph position counts them from the start of the paragraph
// (the run of text between two line breaks). Wrapping changes display positions but never
// paragraph positions, so whatever must outlive a re-wrap (undo records, the caret across a
// resize) is kept as a paragraph position. Characters are UTF-16 code units.

#include <compare>

struct TZvCaretPos {
  int Column = 0;
  int Line = 0;
  // Ordered by line, then column.
  friend auto operator<=>(const TZvCaretPos& a, const TZvCaretPos& b) {
    if (auto c = a.Line <=> b.Line; c != 0) return c;
    return a.Column <=> b.Column;
  }
  friend bool operator==(const TZvCaretPos&, const TZvCaretPos&) = default;
};

struct TZvParaPos {
  int Paragraph = 0;
  int Offset = 0;
  friend auto operator<=>(const TZvParaPos& a, const TZvParaPos& b) {
    if (auto c = a.Paragraph <=> b.Paragraph; c != 0) return c;
    return a.Offset <=> b.Offset;
  }
  friend bool operator==(const TZvParaPos&, const TZvParaPos&) = default;
};
