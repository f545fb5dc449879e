#include "ZeVido/zv_display_form.h"

#include "ZeVido/zv_text_measurer.h"
#include "ZeVido/zv_utf16.h"

#include <algorithm>
#include <vector>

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

// Widths add up (the measurer's contract), so a character is measured on its own, which the
// text engine answers from its table, and a TAB is as wide as its spaces.
int TZvDisplayForm::CharWidth(std::u16string_view text, int i) const {
  if (!m_measurer) return 0;
  const char16_t c = text[i];
  if (!m_mask.empty() && c != u'\r' && c != u'\n') return m_measurer->TextWidth(m_mask);
  if (c == u'\t') return m_tabSpaces * m_measurer->TextWidth(u" ");
  return m_measurer->TextWidth(text.substr(i, zv_utf16::CharLength(text, i)));
}

int TZvDisplayForm::CharsThatFit(int width, std::u16string_view text, int start, int* used) const {
  if (used) *used = 0;
  if (!m_measurer || width < 0) return 0;
  const int n = static_cast<int>(text.size());
  start = std::max(start, 0);
  int x = 0;
  int i = start;
  // A TAB fits only with all of its spaces, a masked pair only as a whole.
  for (; i < n; i = zv_utf16::NextChar(text, i)) {
    const int next = x + CharWidth(text, i);
    if (next > width) break;
    x = next;
  }
  if (used) *used = x;
  return std::max(i - start, 0);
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
