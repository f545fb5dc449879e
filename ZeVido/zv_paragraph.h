#pragma once
// TZvParagraph: one paragraph of the editor's text (the run between two line breaks), held as
// its display pieces, one per line on screen; joined, the pieces give the paragraph's text.
// A paragraph always has at least one piece (an empty paragraph has one empty piece). Only the
// editor's store cuts a paragraph into pieces.

#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_wide_strings.h"

#include <string_view>
#include <vector>

class TZvParagraph : public TZvWideStringList {
 public:
  explicit TZvParagraph(std::u16string_view text = {});

  // The pieces joined.
  const TZvFString& Text() const { return m_text; }
  int Length() const { return static_cast<int>(m_text.size()); }
  TZvFString GetTextStr() const override { return m_text; }
  // The whole text as one piece, line breaks included (a single-line editor keeps them).
  void SetTextStr(std::u16string_view text) override;
  // Cuts the text into pieces of these lengths, which sum to the text's length. The first `kept`
  // pieces stay as they are: the caller knows them unchanged (as long as before, their text too).
  void SetPieces(const std::vector<int>& lengths, int kept = 0);
  // A new text and its pieces at once, wrapped to `wrapWidth`; `kept` as for SetPieces.
  void SetText(TZvFString text, const std::vector<int>& lengths, int wrapWidth, int kept = 0);
  int PieceCount() const { return GetCount(); }
  // The pieces' lengths, in order.
  const std::vector<int>& PieceLengths() const { return m_pieceLengths; }
  int PieceLength(int piece) const { return m_pieceLengths[piece]; }

  // The width the pieces were wrapped to; -1 when they are no wrap.
  int WrapWidth = -1;

  // The number of the paragraph's first display line in the whole text.
  int FirstLine = 0;

 private:
  TZvFString m_text;
  std::vector<int> m_pieceLengths;
};
