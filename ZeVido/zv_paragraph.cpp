#include "ZeVido/zv_paragraph.h"

TZvParagraph::TZvParagraph(std::u16string_view text) { SetTextStr(text); }

void TZvParagraph::SetTextStr(std::u16string_view text) {
  m_text = text;
  SetPieces({Length()});
}

void TZvParagraph::SetPieces(const std::vector<int>& lengths) {
  BeginUpdate();
  TZvWideStringList::Clear();
  int start = 0;
  for (int length : lengths) {
    TZvWideStringList::Add(m_text.substr(start, length));
    start += length;
  }
  if (GetCount() == 0) TZvWideStringList::Add(TZvFString());
  EndUpdate();
}
