// Scrolling of TZvEditModel: the caret kept in view, the first visible line and character, the
// scroll requests, the wheel and what the scroll bars show.

#include "ZeVido/zv_edit_model.h"

#include "ZeVido/zv_edit_notifier.h"

#include <algorithm>

// Adjusts only m_leftChar, measuring the caret's own display line; m_topLine is left alone. When
// the column changes, the scroll bars are brought up to date and a repaint is requested.
void TZvEditModel::KeepCaretVisible() {
  if (!HasWindow()) return;
  TZvFString s = m_strings->GetDisplayLine(m_caret.Line);
  std::u16string_view view(s);
  int width = m_form.Width(s);
  int area = TextAreaWidth();
  // The caret's column may lie beyond the line's text, so it is capped before it is used to cut
  // and measure s.
  int column = std::min(m_caret.Column, static_cast<int>(s.size()));
  // Set on every call that gets past the window check, even when nothing scrolls, and it speaks
  // for the caret's line alone. A line wider than the area is handled by the left-aligned branch
  // below whatever its alignment.
  m_overflow = area < width;
  int left = m_leftChar;
  if (m_alignment == taCenter && !m_overflow && width < area) {
    left = 0;
  } else if (m_alignment == taLeftJustify || m_overflow) {
    // The character count is a first test; the measured width from the first shown column to the
    // caret must also reach the area before the view moves. With m_leftChar 10, fit 30 and the
    // caret at 45, 40 < 45 leads to that measurement.
    int fit = m_form.CharsThatFit(area, s, std::min(m_leftChar, static_cast<int>(s.size())));
    if (m_leftChar + fit < column &&
        m_form.Width(view.substr(std::min(m_leftChar, column), column - std::min(m_leftChar, column))) >= area) {
      // Past the right edge: the caret ends three quarters across.
      if (!m_wordWrap) left = column - m_form.CharsBeforeThatFit(area / 4 * 3, s, column);
    } else if (m_leftChar >= column && m_leftChar > 0) {
      // At or past the left edge: the caret ends a quarter across.
      if (!m_wordWrap) left = std::max(column - m_form.CharsBeforeThatFit(area / 4, s, column), 0);
    }
  } else if (m_alignment == taRightJustify && !m_overflow) {
    left = 0;
  }
  if (left == m_leftChar) return;
  // Stored before UpdateScrollBars, which reads m_leftChar and may itself lower it.
  m_leftChar = left;
  UpdateScrollBars();
  Invalidate();
}

// Limits the line so that the last page stays full: with 100 lines and 20 visible, a request for
// 95 gives 80. If all lines fit, lines - visible is not positive and the result is 0.
void TZvEditModel::SetTopLine(int line) {
  if (line == m_topLine) return;
  int lines = m_strings->DisplayLineCount();
  // A view too low for one whole line still shows one.
  int visible = std::max(m_visibleLines, 1);
  int top = line;
  if (line < 0)
    top = 0;
  else if (line + visible > lines)
    top = std::max(std::min(line, lines - visible), 0);
  // Compared again after limiting, so that a request past the end while already there costs no
  // repaint.
  if (top == m_topLine) return;
  m_topLine = top;
  PlaceCaret();
  Invalidate();
  UpdateScrollBars();
}

// Under word wrap the first column cannot be changed here. Otherwise it may go as far as the
// longest line's length, and HorzBarScrolled applies the tighter page limit first.
void TZvEditModel::SetLeftChar(int column) {
  if (column == m_leftChar || m_wordWrap) return;
  column = std::clamp(column, 0, m_strings->LongestLength());
  if (column == m_leftChar) return;
  m_leftChar = column;
  PlaceCaret();
  Invalidate();
  UpdateScrollBars();
}

void TZvEditModel::VScroll(TZvScrollRequest request, int position) {
  int lines = m_strings->DisplayLineCount();
  int line = m_topLine;
  switch (request) {
    case TZvScrollRequest::LineUp:
      line = m_topLine - 1;
      break;
    case TZvScrollRequest::LineDown:
      line = m_topLine + 1;
      break;
    case TZvScrollRequest::PageUp:
      line = m_topLine - m_visibleLines;
      break;
    case TZvScrollRequest::PageDown:
      // With 100 lines, 20 visible and the top at 75, this gives 95, which passes the check below
      // and is then pulled back to 80 by SetTopLine.
      line = m_topLine + m_visibleLines;
      break;
    case TZvScrollRequest::ThumbPosition:
    case TZvScrollRequest::ThumbTrack:
      line = position;
      break;
    case TZvScrollRequest::Top:
      line = 0;
      break;
    case TZvScrollRequest::Bottom:
      // Negative when there are fewer lines than the view holds; the check below then drops the
      // request.
      line = lines - m_visibleLines;
      break;
    case TZvScrollRequest::EndScroll:
      break;
  }
  // A step that would pass either end is not taken at all.
  if (line < 0 || line > lines - 1) return;
  VertBarScrolled(line);
}

void TZvEditModel::HScroll(TZvScrollRequest request, int position) {
  int column = m_leftChar;
  switch (request) {
    case TZvScrollRequest::LineUp:
      column = m_leftChar - 5;
      break;
    case TZvScrollRequest::LineDown:
      column = m_leftChar + 5;
      break;
    case TZvScrollRequest::PageUp:
      column = m_leftChar - m_clientRect.Width() / 2;
      break;
    case TZvScrollRequest::PageDown:
      column = m_leftChar + m_clientRect.Width() / 2;
      break;
    case TZvScrollRequest::ThumbPosition:
    case TZvScrollRequest::ThumbTrack:
      column = position;
      break;
    case TZvScrollRequest::Top:
      column = 0;
      break;
    case TZvScrollRequest::Bottom:
      // The page comes from the scroll info last stored by UpdateScrollBars, not from a fresh
      // measurement.
      column = m_strings->LongestLength() - m_scrollInfo.Horz.Page - 1;
      break;
    case TZvScrollRequest::EndScroll:
      break;
  }
  if (column < 0 || column > m_strings->LongestLength()) return;
  HorzBarScrolled(column);
}

void TZvEditModel::VertBarScrolled(int position) {
  if (position != m_topLine) SetTopLine(position);
}

void TZvEditModel::HorzBarScrolled(int position) {
  if (position == m_leftChar) return;
  int longest = m_strings->LongestLength();
  int page = m_scrollInfo.Horz.Page;
  // Leaves one column free behind the longest line: length 200 and page 40 turn a position of 170
  // into 161.
  if (position + page > longest) position = std::max(longest - page + 1, 0);
  SetLeftChar(position);
}

// Passes on the single steps and pages only. They ignore the position argument, so 0 will do;
// requests that need a position or jump to an end are dropped.
void TZvEditModel::Scroll(TZvScrollRequest request) {
  switch (request) {
    case TZvScrollRequest::LineUp:
    case TZvScrollRequest::LineDown:
    case TZvScrollRequest::PageUp:
    case TZvScrollRequest::PageDown:
      VScroll(request, 0);
      break;
    default:
      break;
  }
}

void TZvEditModel::MouseWheel(int delta, int linesPerNotch) {
  int lines = linesPerNotch;
  // The system's "a page at a time" (-1) and values above a notch's 120 units would divide by
  // zero or turn the direction round below.
  if (lines < 0) lines = std::max(m_visibleLines, 1);
  lines = std::clamp(lines, 1, 120);
  // At 3 lines a notch, 120 / 3 makes each 40 units one step, so a delta of 120 moves up 3 lines
  // and -120 moves down 3. A delta under 40 gives 0 and is not carried over to the next call.
  int steps = delta / (120 / lines);
  if (steps == 0) return;
  int last = std::max(m_strings->DisplayLineCount() - 1, 0);
  SetTopLine(std::clamp(m_topLine - steps, 0, last));
  Invalidate();
}

void TZvEditModel::UpdateScrollBars() {
  if (!HasWindow() || m_updatingScrollBars) return;
  // Blocks nested calls while info is being built, since the code below also moves the caret and
  // invalidates.
  m_updatingScrollBars = true;
  TZvEditScrollInfo info;
  bool custom = m_useCustomScrollBars;
  bool vertical = m_multiline && (m_scrollBars == ssVertical || m_scrollBars == ssBoth);
  bool horizontal = m_multiline && (m_scrollBars == ssHorizontal || m_scrollBars == ssBoth);
  const gui::Rect& client = m_clientRect;

  TZvEditScrollBarInfo& vert = info.Vert;
  vert.Visible = vertical;
  vert.Custom = custom;
  // When both bars are shown, each stops short of the other, leaving the corner free.
  vert.Bounds = {client.right - m_vertBarWidth, client.top, client.right,
                 client.bottom - (horizontal ? m_horzBarHeight : 0)};
  int lines = m_strings->DisplayLineCount();
  if (lines - m_visibleLines >= 1) {
    vert.Enabled = true;
    // The last line's index, not the count: 100 lines and a page of 20 give a highest top of 99 -
    // 20 + 1 = 80, the same limit as in SetTopLine.
    vert.Max = lines - 1;
    vert.Page = m_visibleLines;
    vert.Position = m_topLine;
  }

  TZvEditScrollBarInfo& horz = info.Horz;
  horz.Visible = horizontal;
  horz.Custom = custom;
  horz.Bounds = {client.left, client.bottom - m_horzBarHeight, client.right - (vertical ? m_vertBarWidth : 0),
                 client.bottom};
  int area = TextAreaWidth();
  const TZvFString& longest = m_strings->LongestText();
  // The longest line may have become shorter than the first column shown.
  if (m_leftChar > static_cast<int>(longest.size())) {
    // Assigned directly because SetLeftChar refuses to act under word wrap and would call back
    // into this method.
    m_leftChar = static_cast<int>(longest.size());
    PlaceCaret();
    Invalidate();
  }
  if (!m_wordWrap && m_form.Width(longest) > area) {
    horz.Enabled = true;
    horz.Max = m_strings->LongestLength();
    // A page the bar can show: never below 0 for a narrow editor.
    horz.Page = std::max(m_form.CharsThatFit(area, longest) - 4, 0);
    horz.Position = m_leftChar;
  } else if (m_leftChar != 0 && m_form.Width(m_strings->GetDisplayLine(m_caret.Line)) <= area) {
    // Everything fits: nothing may stay scrolled out at the left.
    m_leftChar = 0;
    PlaceCaret();
    Invalidate();
  }

  m_updatingScrollBars = false;
  if (m_scrollInfoSent && info == m_scrollInfo) return;
  // Stored before the notifier runs, so that a scroll request made from its handler already sees
  // the new page. An unchanged state is not reported again, but the first one always is.
  m_scrollInfo = info;
  m_scrollInfoSent = true;
  if (m_notifier) m_notifier->ScrollBarsChanged(info);
}
