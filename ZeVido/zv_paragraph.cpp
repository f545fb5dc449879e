/*
 * Keeps a paragraph's text, its display pieces and their lengths in step; every change of text
 * ends in SetPieces, which rebuilds only the pieces after the kept ones.
 */
#include "ZeVido/zv_paragraph.h"

#include <algorithm>

TZvParagraph::TZvParagraph(std::u16string_view text) { SetTextStr(text); }

void TZvParagraph::SetTextStr(std::u16string_view text) {
  m_text = text;
  SetPieces({Length()});
  WrapWidth = -1;
}

void TZvParagraph::SetText(TZvFString text, const std::vector<int>& lengths, int wrapWidth, int kept) {
  // The text is replaced first because SetPieces cuts the new pieces from it.
  m_text = std::move(text);
  SetPieces(lengths, kept);
  WrapWidth = wrapWidth;
}

void TZvParagraph::SetPieces(const std::vector<int>& lengths, int kept) {
  BeginUpdate();
  kept = std::clamp(kept, 0, std::min(GetCount(), static_cast<int>(lengths.size())));
  // The first kept piece whose length differs lowers kept to its index, which also ends the loop.
  for (int i = 0; i < kept; ++i)
    if (m_pieceLengths[i] != lengths[i]) kept = i;
  // From the end, so that no piece moves.
  while (GetCount() > kept) TZvWideStringList::Delete(GetCount() - 1);
  m_pieceLengths.resize(kept);
  int start = 0;
  for (int i = 0; i < kept; ++i) start += m_pieceLengths[i];
  for (size_t i = kept; i < lengths.size(); ++i) {
    TZvWideStringList::Add(m_text.substr(start, lengths[i]));
    m_pieceLengths.push_back(lengths[i]);
    start += lengths[i];
  }
  if (GetCount() == 0) {
    TZvWideStringList::Add(TZvFString());
    m_pieceLengths.push_back(0);
  }
  EndUpdate();
}
