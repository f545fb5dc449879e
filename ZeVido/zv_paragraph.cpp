#include "ZeVido/zv_paragraph.h"

TZvParagraph::TZvParagraph(std::u16string_view text) { SetTextStr(text); }

void TZvParagraph::SetTextStr(std::u16string_view text) {
  m_text = text;
  SetPieces({Length()});
  WrapWidth = -1;
}

void TZvParagraph::SetPieces(const std::vector<int>& lengths) {
  BeginUpdate();
  TZvWideStringList::Clear();
  m_pieceLengths.clear();
  int start = 0;
  for (int length : lengths) {
    TZvWideStringList::Add(m_text.substr(start, length));
    m_pieceLengths.push_back(length);
    start += length;
  }
  if (GetCount() == 0) {
    TZvWideStringList::Add(TZvFString());
    m_pieceLengths.push_back(0);
  }
  EndUpdate();
}
