#include "ZeVido/zv_display_form.h"

#include "ZeVido/zv_text_measurer.h"
#include "ZeVido/zv_utf16.h"

#include <vector>

size_t TZvDisplayForm::WindowEnd(std::u16string_view text, size_t units) {
  if (units >= text.size()) return text.size();
  return zv_utf16::InsidePair(text, static_cast<int>(units)) ? units + 1 : units;
}

void TZvDisplayForm::SetMask(std::u16string_view passwordChar) {
  m_mask = passwordChar.empty() ? TZvFString() : TZvFString(passwordChar.substr(0, zv_utf16::CharLength(passwordChar, 0)));
}

void TZvDisplayForm::SetTabSpaces(int spaces) {
  if (spaces > 0) m_tabSpaces = spaces;
}

int TZvDisplayForm::FormLength(std::u16string_view text, int i) const {
  char16_t c = text[i];
  if (!m_mask.empty() && c != u'\r' && c != u'\n') return static_cast<int>(m_mask.size());
  if (c == u'\t') return m_tabSpaces;
  return zv_utf16::CharLength(text, i);
}

TZvFString TZvDisplayForm::Form(std::u16string_view text) const {
  TZvFString out;
  out.reserve(text.size());
  int n = static_cast<int>(text.size());
  for (int i = 0; i < n; i = zv_utf16::NextChar(text, i)) {
    char16_t c = text[i];
    if (!m_mask.empty() && c != u'\r' && c != u'\n')
      out += m_mask;
    else if (c == u'\t')
      out.append(m_tabSpaces, u' ');
    else
      out.append(text.substr(i, zv_utf16::CharLength(text, i)));
  }
  return out;
}

int TZvDisplayForm::Width(std::u16string_view text) const {
  if (!m_measurer || text.empty()) return 0;
  return m_measurer->TextWidth(Form(text));
}

int TZvDisplayForm::CharsThatFit(int width, std::u16string_view text, int start) const {
  int n = static_cast<int>(text.size());
  if (!m_measurer || start >= n || width < 0) return 0;
  text = text.substr(start);
  // Only a head of the text as long as it takes to pass the width is measured (doubled until it
  // does), so that a long paragraph costs each of its lines about that line's length.
  for (size_t units = kWindow; units < text.size(); units *= 2) {
    const std::u16string_view head = text.substr(0, WindowEnd(text, units));
    if (head.size() < text.size() && Width(head) > width) {
      text = head;
      break;
    }
  }
  // Map the count of display units that fit back onto whole source characters: a TAB fits only
  // with all of its spaces.
  int room = m_measurer->CharsThatFit(Form(text), width);
  int units = 0;
  for (int i = 0, used = 0; i < static_cast<int>(text.size()); i = zv_utf16::NextChar(text, i)) {
    used += FormLength(text, i);
    if (used > room) break;
    units = zv_utf16::NextChar(text, i);
  }
  return units;
}

int TZvDisplayForm::CharsBeforeThatFit(int width, std::u16string_view text, int column) const {
  if (!m_measurer || column <= 0 || width < 0) return 0;
  if (column > static_cast<int>(text.size())) column = static_cast<int>(text.size());
  column = zv_utf16::SnapBack(text, column);
  // Character starts before the column, nearest first.
  std::vector<int> starts;
  for (int i = column; i > 0;) {
    i = zv_utf16::PrevChar(text, i);
    starts.push_back(i);
  }
  // The most characters whose run up to the column fits.
  int low = 0;
  int high = static_cast<int>(starts.size());
  while (low < high) {
    int mid = low + (high - low + 1) / 2;
    int from = starts[mid - 1];
    if (Width(text.substr(from, column - from)) <= width)
      low = mid;
    else
      high = mid - 1;
  }
  return low == 0 ? 0 : column - starts[low - 1];
}
