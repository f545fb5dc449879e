/*
 * Turns positions and settings into a caret, a selection and a scroll offset over the paragraph
 * store, and back. Display positions (line, column) hold only for the current wrapping, so code
 * that wraps anew first turns them into paragraph positions and afterwards back. Setters that
 * affect the geometry run Layout before Rewrap, because wrapping needs the new text width and the
 * scroll limits need the new line count. Changes this code makes to the store run inside a
 * TCommand, whose depth count lets StoreChanged tell them from changes made elsewhere.
 */
#include "ZeVido/zv_edit_model.h"

#include "ZeVido/zv_caret_sink.h"
#include "ZeVido/zv_clipboard.h"
#include "ZeVido/zv_edit_notifier.h"
#include "ZeVido/zv_editor_error.h"
#include "ZeVido/zv_text_measurer.h"
#include "ZeVido/zv_utf16.h"
#include "gui/system_metrics.h"

#include <algorithm>
#include <cstdlib>

// The store is the first member declared, so it is built while the rest of the model is still
// uninitialized; its constructor may keep the reference but must not read the model through it.
// The bar sizes start from the system's and hold until SetScrollBarSizes.
TZvEditModel::TZvEditModel()
    : m_strings(std::make_unique<TZvEditStrings>(*this)),
      m_vertBarWidth(gui::GetSystemMetrics(gui::SM_CXHTHUMB)),
      m_horzBarHeight(gui::GetSystemMetrics(gui::SM_CYVTHUMB)) {}

TZvEditModel::~TZvEditModel() = default;

// --- Ports ---------------------------------------------------------------------------------------

void TZvEditModel::SetMeasurer(const TZvTextMeasurer* measurer) {
  if (measurer == m_form.Measurer()) return;
  // The caret goes before the measurer is taken away, while the old font can still be asked.
  if (!measurer) DestroyCaret();
  m_form.SetMeasurer(measurer);
  m_scrollInfoSent = false;
  FontChanged();
  // FontChanged rebuilds only a caret that exists already, so the first one for a new window is
  // made here, and only with focus and while enabled.
  if (measurer && m_focused && m_enabled) CreateCaret();
}

// --- Text ----------------------------------------------------------------------------------------

TZvFString TZvEditModel::Text() const {
  TZvFString text = m_strings->GetTextStr();
  // The store ends its text with CR LF, so one paragraph "ab" comes back as four characters and is
  // cut to two. The size test lets an empty store through.
  if (text.size() >= 2) text.resize(text.size() - 2);
  return text;
}

int TZvEditModel::TextLength() const {
  int count = m_strings->ParagraphCount();
  if (count == 0) return 0;
  // Breaks count only between paragraphs: lengths 2, 0 and 3 give 2 * 2 + 5 = 9. Without the
  // return above, an empty store would count as -2.
  int length = 2 * (count - 1);
  for (int p = 0; p < count; ++p) length += m_strings->ParagraphLength(p);
  return length;
}

void TZvEditModel::SetText(std::u16string_view text) {
  TZvFString value = ApplyCharCase(text);
  // Compared after the case conversion, so setting "abc" on an upper-case editor that holds "ABC"
  // keeps the undo list, caret and selection.
  if (value == Text()) return;
  m_undo.Clear();
  {
    // The command ends with this block, before the notifications. A store change made by a
    // notification handler therefore counts as one from outside.
    TCommand command(*this);
    m_strings->ResetText(value);
  }
  if (!m_notifyUserChangeOnly) DoChange();
  DoSelectionChange();
  Invalidate();
  UpdateScrollBars();
}

// --- Properties ----------------------------------------------------------------------------------

void TZvEditModel::SetMultiline(bool on) {
  if (on == m_multiline) return;
  // Read before the mode flips, while the store still holds the paragraphs of the old mode.
  TZvFString text = Text();
  m_multiline = on;
  if (on) {
    // Vertical centring is for a single line only; many lines start at the top with a margin of 1.
    m_alignBottom = false;
    m_topMargin = 1;
  } else {
    m_scrollBars = ssNone;
  }
  // The text is cut anew for the new mode, so no recorded position holds any more.
  m_undo.Clear();
  Layout();
  {
    TCommand command(*this);
    m_strings->ResetText(text);
  }
  Rewrap();
}

void TZvEditModel::SetWordWrap(bool on) {
  if (on == m_wordWrap) return;
  m_wordWrap = on;
  Rewrap();
}

void TZvEditModel::SetScrollBars(TScrollStyle bars) {
  // Forced before the comparison, so a single-line editor that has no bars returns on the next
  // line without a new layout.
  if (!m_multiline) bars = ssNone;
  if (bars == m_scrollBars) return;
  m_scrollBars = bars;
  Layout();
  Rewrap();
}

void TZvEditModel::SetUseCustomScrollBars(bool on) {
  if (on == m_useCustomScrollBars) return;
  m_useCustomScrollBars = on;
  Layout();
  Rewrap();
}

void TZvEditModel::SetAlignment(TAlignment alignment) {
  if (alignment == m_alignment) return;
  m_alignment = alignment;
  // Returning to left alignment does not turn the wrapping off again.
  if (alignment != taLeftJustify && !m_rtlContent) m_wordWrap = true;
  Rewrap();
}

void TZvEditModel::SetAlignBottom(bool on) {
  if (on == m_alignBottom) return;
  m_alignBottom = on;
  // The remaining case, a single line with AlignBottom on, gets its margin from ApplyTextRect
  // through the Layout call below.
  if (!on || m_multiline) m_topMargin = 1;
  Layout();
  PlaceCaret();
}

void TZvEditModel::SetLeftMargin(int margin) {
  if (margin == m_leftMargin) return;
  m_leftMargin = margin;
  Rewrap();
}

void TZvEditModel::SetRightMargin(int margin) {
  if (margin == m_rightMargin) return;
  m_rightMargin = margin;
  Rewrap();
}

void TZvEditModel::SetTopMargin(int margin) {
  if (m_alignBottom || margin == m_topMargin) return;
  m_topMargin = margin;
  Layout();
  Invalidate();
  PlaceCaret();
}

void TZvEditModel::SetPasswordChar(std::u16string_view passwordChar) {
  TZvFString before = m_form.Mask();
  m_form.SetMask(passwordChar);
  // The stored masks are compared, not the argument, since SetMask may keep only part of what it
  // is given.
  if (m_form.Mask() == before) return;
  // Widths change with the mask, and so does the wrapping.
  Rewrap();
}

void TZvEditModel::SetCharCase(TZvEditCharCase charCase) {
  if (charCase == m_charCase) return;
  m_charCase = charCase;
  // Going back to eecNormal leaves the text as converted; the earlier case is not kept.
  if (charCase != eecNormal) SetText(Text());
}

void TZvEditModel::SetTabSpaces(int spaces) {
  if (spaces <= 0 || spaces == m_form.TabSpaces()) return;
  m_form.SetTabSpaces(spaces);
  Rewrap();
}

void TZvEditModel::SetHideSelection(bool on) {
  if (on == m_hideSelection) return;
  m_hideSelection = on;
  if (!m_focused) Invalidate();
}

// --- Layout --------------------------------------------------------------------------------------

void TZvEditModel::SetClientRect(const gui::Rect& client) {
  if (client == m_clientRect) return;
  m_clientRect = client;
  // The rectangle first: the text wraps to the new width, not to the old one.
  Layout();
  Rewrap();
}

void TZvEditModel::SetScrollBarSizes(int verticalWidth, int horizontalHeight) {
  if (verticalWidth == m_vertBarWidth && horizontalHeight == m_horzBarHeight) return;
  m_vertBarWidth = verticalWidth;
  m_horzBarHeight = horizontalHeight;
  Layout();
  Rewrap();
}

void TZvEditModel::SetTextRect(const gui::Rect& rect) {
  // Leaves m_clientRect alone, so the given rectangle lasts only until the next Layout, which
  // computes it from the client rectangle again.
  ApplyTextRect(rect);
  Rewrap();
}

void TZvEditModel::Layout() {
  gui::Rect rect = m_clientRect;
  bool custom = m_useCustomScrollBars && m_multiline;
  // With a client area of 200 by 100 at the origin, both bars on and 17 pixels each, the text
  // rectangle ends at 183 and 83. Bars that are not custom take nothing off here.
  if (custom && (m_scrollBars == ssVertical || m_scrollBars == ssBoth)) rect.right -= m_vertBarWidth;
  if (custom && (m_scrollBars == ssHorizontal || m_scrollBars == ssBoth)) rect.bottom -= m_horzBarHeight;
  ApplyTextRect(rect);
}

void TZvEditModel::ApplyTextRect(const gui::Rect& rect) {
  m_textRect = rect;
  // A single line sits in the middle of its box, whatever TopMargin was.
  if (m_alignBottom && !m_multiline) m_topMargin = (m_textRect.Height() - m_lineHeight) / 2 + m_textRect.top;
  // Counts whole lines only: a bottom of 100, a margin of 1 and a line height of 16 give 99 / 16 =
  // 6. The margin must be final by now, hence the order.
  m_visibleLines = std::max(0, (m_textRect.bottom - m_topMargin) / m_lineHeight);
  UpdateScrollBars();
}

void TZvEditModel::FontChanged() {
  const TZvTextMeasurer* measurer = m_form.Measurer();
  // The added 2 also keeps the line height above zero without a measurer, and ApplyTextRect and
  // CaretFromPos divide by it. It must be set before Layout runs.
  m_lineHeight = (measurer ? std::abs(measurer->FontHeight()) : 0) + 2;
  Layout();
  Rewrap();
  if (m_caretExists) {
    DestroyCaret();
    CreateCaret();
  }
}

int TZvEditModel::AutoHeight(int charHeight, bool border, bool ctl3d) {
  int frame = 0;
  if (border) frame = ctl3d ? 4 * gui::GetSystemMetrics(gui::SM_CYEDGE) : 6 * gui::GetSystemMetrics(gui::SM_CYBORDER);
  return std::abs(charHeight) + frame;
}

int TZvEditModel::TextAreaWidth() const {
  return m_textRect.right - m_rightMargin - m_textRect.left - m_leftMargin;
}

// Wraps every paragraph anew. The caret, the anchor and the selection keep their characters.
void TZvEditModel::Rewrap() {
  // Wrapping moves line ends but not paragraph offsets, so the four positions are saved in that
  // form before the display lines change.
  TZvParaPos caret = ToPara(m_caret);
  TZvParaPos anchor = ToPara(m_anchor);
  TZvParaPos first = ToPara(m_selFirst);
  TZvParaPos last = ToPara(m_selLast);
  {
    // Keeps StoreChanged from emptying the undo list and dropping the selection in the middle of
    // the wrapping, before the line numbers are right again.
    TCommand command(*this);
    m_strings->ReformatAll();
    m_strings->Renumber(0);
  }
  m_anchor = ToDisplay(anchor);
  m_selFirst = ToDisplay(first);
  m_selLast = ToDisplay(last);
  int lines = m_strings->DisplayLineCount();
  // Keeps the last page full: 10 lines with 4 visible allow a top line of 6 at most.
  m_topLine = std::clamp(m_topLine, 0, std::max(0, lines - std::max(m_visibleLines, 1)));
  if (m_wordWrap) m_leftChar = 0;
  m_caret = ValidPos(m_caret);
  // The caret comes last because it may scroll, which must start from a top line and left column
  // that already fit the new lines.
  MoveCaret(ToDisplay(caret));
  Invalidate();
  UpdateScrollBars();
}

// --- Positions -----------------------------------------------------------------------------------

int TZvEditModel::LineLength(int line) const {
  return static_cast<int>(m_strings->GetDisplayLine(line).size());
}

bool TZvEditModel::SameParagraph(int line1, int line2) const {
  return m_strings->FindParagraph(line1).Paragraph == m_strings->FindParagraph(line2).Paragraph;
}

TZvCaretPos TZvEditModel::ValidPos(TZvCaretPos pos) const {
  int lines = m_strings->DisplayLineCount();
  pos.Line = std::clamp(pos.Line, 0, std::max(lines - 1, 0));
  TZvFString s = m_strings->GetDisplayLine(pos.Line);
  pos.Column = zv_utf16::SnapBack(s, std::clamp(pos.Column, 0, static_cast<int>(s.size())));
  return pos;
}

// After a change from outside: the caret stays where it can, and a selection (which named other
// text) goes.
void TZvEditModel::ClampPositions() {
  m_caret = ValidPos(m_caret);
  // The caret is made valid first, since the other three positions are copied from it.
  m_anchor = m_selFirst = m_selLast = m_caret;
  m_hasSelection = false;
  int lines = m_strings->DisplayLineCount();
  m_topLine = std::clamp(m_topLine, 0, std::max(lines - 1, 0));
  m_leftChar = std::clamp(m_leftChar, 0, m_strings->LongestLength());
}

void TZvEditModel::SetCaretLine(int line) {
  int lines = m_strings->DisplayLineCount();
  line = std::clamp(line, 0, std::max(lines - 1, 0));
  m_caret.Line = line;
  // A line left of the new line's end would be no position at all.
  m_caret = ValidPos(m_caret);
  int visible = std::max(m_visibleLines, 1);
  int top = m_topLine;
  if (line < top)
    top = line;
  else if (line >= top + visible)
    top = line - visible + 1;
  if (top != m_topLine) {
    m_topLine = top;
    Invalidate();
    UpdateScrollBars();
  }
}

void TZvEditModel::ApplyColumn(int column) {
  int line = m_caret.Line;
  int length = LineLength(line);
  int lastLine = m_strings->DisplayLineCount() - 1;
  // Callers pass columns outside the line on purpose, such as -1 or length + 1, to step across its
  // ends. While m_endOfLine is set, the caret may rest at the end of a wrapped line instead of
  // going to the next one.
  if (line < lastLine && column >= length && !m_endOfLine) {
    bool continues = SameParagraph(line, line + 1);
    if (continues) {
      // The end of a wrapped line and the start of the next are one place: moving right past it
      // takes one character of the next line.
      SetCaretLine(line + 1);
      TZvFString next = m_strings->GetDisplayLine(line + 1);
      // On a wrapped line of 10 characters, column 10 becomes column 0 of the next line and column
      // 11 becomes column 1, or 2 when that line starts with a surrogate pair.
      column = column > length && !next.empty() ? zv_utf16::CharLength(next, 0) : 0;
    } else if (column > length) {
      // A paragraph's end is a place of its own, so only a column beyond it crosses the break, and
      // crossing it uses up the whole step.
      SetCaretLine(line + 1);
      column = 0;
    } else {
      column = length;
    }
  } else if (column < 0) {
    if (line == 0) {
      column = 0;
    } else {
      bool same = SameParagraph(line, line - 1);
      SetCaretLine(line - 1);
      TZvFString previous = m_strings->GetDisplayLine(line - 1);
      int end = static_cast<int>(previous.size());
      // Within a paragraph the end above is the same place as the start just left, so the step
      // must also pass one character: column 9 for a line of 10. Across a break, the end itself is
      // the new place.
      column = same && end > 0 ? zv_utf16::PrevChar(previous, end) : end;
    }
  }
  m_caret.Column = column;
  // Also cuts a column past the end of the last line, which no branch above handles.
  m_caret = ValidPos(m_caret);
}

void TZvEditModel::MoveCaret(TZvCaretPos pos) {
  // The order matters: ApplyColumn reads the line set here, and KeepCaretVisible may scroll
  // sideways, which PlaceCaret needs to know to find the pixel.
  SetCaretLine(pos.Line);
  ApplyColumn(pos.Column);
  KeepCaretVisible();
  PlaceCaret();
}

void TZvEditModel::SetCaretX(int column) {
  if (column == m_caret.Column && m_alignment == taLeftJustify) return;
  ApplyColumn(column);
  KeepCaretVisible();
  PlaceCaret();
}

void TZvEditModel::SetCaretY(int line) {
  if (line == m_caret.Line) return;
  SetCaretLine(line);
  KeepCaretVisible();
  PlaceCaret();
}

void TZvEditModel::PlaceCaret() {
  if (!m_caretExists || !m_caretSink) return;
  // The store calls back while it is being changed, before the caret has moved to its new place.
  gui::Point point = PosFromCaret(ValidPos(m_caret));
  m_caretSink->HideCaret();
  m_caretSink->MoveCaret(point);
  m_caretSink->ShowCaret();
}

int TZvEditModel::CaretToCharIndex(TZvCaretPos pos) const {
  TZvParaPos para = ToPara(pos);
  int index = para.Offset;
  // With paragraphs "ab" and "cde", offset 1 in the second one gives 1 + 2 + 2 = 5.
  for (int p = 0; p < para.Paragraph && p < m_strings->ParagraphCount(); ++p)
    index += m_strings->ParagraphLength(p) + 2;
  return index;
}

TZvCaretPos TZvEditModel::CharIndexToCaret(int index) const {
  int count = m_strings->ParagraphCount();
  if (count == 0) return {};
  if (index < 0) index = 0;
  int start = 0;
  for (int p = 0; p < count; ++p) {
    const TZvFString& text = m_strings->ParagraphText(p);
    int length = static_cast<int>(text.size());
    // The reverse of CaretToCharIndex: with "ab" and "cde", index 5 passes the first paragraph,
    // start becomes 4, and the offset is 1. Index 3 lies inside the break and gives the end of
    // "ab".
    if (index <= start + length) return ToDisplay({p, zv_utf16::SnapBack(text, index - start)});
    // Inside the paragraph's CR LF.
    if (index < start + length + 2) return ToDisplay({p, length});
    start += length + 2;
  }
  return ToDisplay({count - 1, m_strings->ParagraphLength(count - 1)});
}

namespace {

int AlignOffset(TAlignment alignment, const gui::Rect& textRect, int rightMargin, int width) {
  switch (alignment) {
    case taCenter:
      return (textRect.right - rightMargin) / 2 - width / 2;
    case taRightJustify:
      return textRect.right - rightMargin - width - 2;
    default:
      return 0;
  }
}

}  // namespace

gui::Point TZvEditModel::PosFromCaret(TZvCaretPos pos) const {
  int lines = m_strings->DisplayLineCount();
  if (pos.Line < 0 || pos.Line >= std::max(lines, 1)) throw EZvEditorError::InvalidYPosition(pos.Line);
  TZvFString s = m_strings->GetDisplayLine(pos.Line);
  int length = static_cast<int>(s.size());
  gui::Point point;
  point.y = (pos.Line - m_topLine) * m_lineHeight + m_topMargin;
  if (pos.Column < m_leftChar) {
    point.x = -2;
  } else {
    int from = std::min(m_leftChar, length);
    int to = std::clamp(pos.Column, from, length);
    // The text is measured from LeftChar up to the column, but the alignment offset uses the whole
    // line's width, so the line does not shift as the column changes.
    point.x = m_form.Width(std::u16string_view(s).substr(from, to - from)) +
              AlignOffset(m_alignment, m_textRect, m_rightMargin, m_form.Width(s)) + m_leftMargin;
    if (point.x > m_textRect.right - m_rightMargin) point.x = -2;
  }
  if (pos.Line >= m_topLine + m_visibleLines) point.y += m_textRect.bottom;
  return point;
}

TZvCaretPos TZvEditModel::CaretFromPos(gui::Point point) const {
  int lines = m_strings->DisplayLineCount();
  // Rows start at TopMargin, as PosFromCaret places them; floor division above the first row.
  int y = point.y - m_topMargin;
  // Plain division would round -1 to row 0. With a line height of 16 this gives -((1 + 15) / 16) =
  // -1, so a point just above the text picks the line above the view, if there is one.
  int row = y >= 0 ? y / m_lineHeight : -((-y + m_lineHeight - 1) / m_lineHeight);
  int line = std::clamp(row + m_topLine, 0, std::max(lines - 1, 0));
  TZvFString s = m_strings->GetDisplayLine(line);
  std::u16string_view view(s);
  int length = static_cast<int>(s.size());
  int from = zv_utf16::SnapBack(s, std::min(m_leftChar, length));
  // Takes off what PosFromCaret adds; the two must change together, or clicks and caret drift
  // apart.
  int x = point.x - m_leftMargin - AlignOffset(m_alignment, m_textRect, m_rightMargin, m_form.Width(s));
  int left = 0;
  for (int i = from; i < length;) {
    int next = zv_utf16::NextChar(s, i);
    int right = m_form.Width(view.substr(from, next - from));
    // The point belongs before the first character whose middle lies right of it.
    if (right - (right - left) / 2 > x) return {i, line};
    left = right;
    i = next;
  }
  return {length, line};
}

// --- Selection -----------------------------------------------------------------------------------

int TZvEditModel::SelStart() const { return CaretToCharIndex(m_caret); }

void TZvEditModel::SetSelStart(int index) {
  MoveCaret(CharIndexToCaret(index));
  ClearSelection();
  // SetSelLength selects from this anchor, so SetSel must call this method first.
  m_anchor = m_caret;
  Invalidate();
}

int TZvEditModel::SelLength() const {
  if (!m_hasSelection) return 0;
  return CaretToCharIndex(m_selLast) - CaretToCharIndex(m_selFirst);
}

void TZvEditModel::SetSelLength(int n) {
  // n counts from the caret, not from the anchor, and may be negative. The selection below then
  // takes the caret's real place after the column rules.
  MoveCaret(CharIndexToCaret(SelStart() + n));
  SelectTo(m_caret);
  DoSelectionChange();
  Invalidate();
}

void TZvEditModel::SetSelText(std::u16string_view text) {
  DeleteSelection();
  TZvFString clean = CleanInsertion(text);
  m_anchor = m_caret;
  if (!clean.empty()) {
    // Kept as a paragraph position because the insertion can wrap the paragraph anew and make a
    // display position stale.
    TZvParaPos start = ToPara(m_caret);
    InsertAtCaret(clean);
    m_anchor = ToDisplay(start);
    SelectTo(m_caret);
    if (!m_notifyUserChangeOnly) DoChange();
  }
  DoSelectionChange();
  Invalidate();
}

void TZvEditModel::SelectTo(TZvCaretPos pos) {
  // The anchor itself never moves here, so the selection can flip to its other side. Selecting to
  // the anchor leaves an empty selection with m_hasSelection still set.
  m_selFirst = std::min(m_anchor, pos);
  m_selLast = std::max(m_anchor, pos);
  m_hasSelection = true;
}

void TZvEditModel::ClearSelection() {
  if (!m_hasSelection) return;
  m_selFirst = m_selLast = m_anchor;
  m_hasSelection = false;
  DoSelectionChange();
  Invalidate();
}

void TZvEditModel::SelectAll() {
  int last = std::max(m_strings->DisplayLineCount() - 1, 0);
  TZvCaretPos end{LineLength(last), last};
  m_anchor = {};
  if (last >= m_topLine && last < m_topLine + m_visibleLines) {
    MoveCaret(end);
  } else {
    // Selecting does not scroll: the caret waits below the view.
    m_caret = end;
    PlaceCaret();
  }
  SelectTo(end);
  DoSelectionChange();
  Invalidate();
}

TZvFString TZvEditModel::SelectedText() const {
  if (!m_hasSelection) return {};
  // Works on paragraphs, so the line ends that come from wrapping add no breaks to the text.
  TZvParaPos first = ToPara(m_selFirst);
  TZvParaPos last = ToPara(m_selLast);
  if (first.Paragraph == last.Paragraph) {
    const TZvFString& text = m_strings->ParagraphText(first.Paragraph);
    return text.substr(first.Offset, last.Offset - first.Offset);
  }
  TZvFString out = m_strings->ParagraphText(first.Paragraph).substr(first.Offset);
  out += TZvEditStrings::kLineBreak;
  for (int p = first.Paragraph + 1; p < last.Paragraph; ++p) {
    out += m_strings->ParagraphText(p);
    out += TZvEditStrings::kLineBreak;
  }
  out += m_strings->ParagraphText(last.Paragraph).substr(0, last.Offset);
  return out;
}

void TZvEditModel::GetSel(int& first, int& last) const {
  if (m_hasSelection) {
    first = CaretToCharIndex(m_selFirst);
    last = CaretToCharIndex(m_selLast);
  } else {
    first = last = SelStart();
  }
}

void TZvEditModel::SetSel(int start, int end) {
  if (start == -1) {
    ClearSelection();
    return;
  }
  // Must be tested before a negative end is replaced by the length: (0, -1) selects all through
  // SelectAll, while (5, -1) runs from 5 to the end.
  if (start == 0 && end == -1) {
    SelectAll();
    return;
  }
  // Indexes past the text count as its end, so that the difference below stays right.
  int length = TextLength();
  if (end < 0 || end > length) end = length;
  start = std::clamp(start, 0, length);
  // For 2 and 5, caret and anchor go to 5, then a length of -3 takes the caret back to 2.
  SetSelStart(std::max(start, end));
  SetSelLength(std::min(start, end) - std::max(start, end));
}

// --- Queries -------------------------------------------------------------------------------------

TZvFString TZvEditModel::Line(int paragraph) const {
  if (paragraph < 0 || paragraph >= m_strings->ParagraphCount()) return {};
  return m_strings->ParagraphText(paragraph);
}

int TZvEditModel::LineIndex(int paragraph) const {
  if (paragraph == -1) paragraph = ToPara(m_caret).Paragraph;
  // Paragraph 0 is accepted in an empty store and gives index 0.
  if (paragraph < 0 || paragraph >= std::max(m_strings->ParagraphCount(), 1)) return -1;
  int index = 0;
  for (int p = 0; p < paragraph; ++p) index += m_strings->ParagraphLength(p) + 2;
  return index;
}

int TZvEditModel::LineFromChar(int index) const { return ToPara(CharIndexToCaret(index)).Paragraph; }

// --- Store hooks ---------------------------------------------------------------------------------

void TZvEditModel::StoreTextReset() {
  // Positions in the old text mean nothing in the new one, so all of them and the scroll offsets
  // go to the start before the caret is placed.
  m_caret = m_anchor = m_selFirst = m_selLast = {};
  m_hasSelection = false;
  m_topLine = 0;
  m_leftChar = 0;
  m_endOfLine = false;
  PlaceCaret();
}

void TZvEditModel::StoreChanged() {
  if (m_notifier) m_notifier->TextChanged();
  // The notifier hears of each store change, but a command sets the positions, undo list and
  // scroll bars itself, so the rest is for changes from outside.
  if (m_commandDepth > 0) return;
  // Changed from outside the commands: no recorded position describes the text any more.
  m_undo.Clear();
  ClampPositions();
  KeepCaretVisible();
  PlaceCaret();
  Invalidate();
  UpdateScrollBars();
}

// --- Notifications -------------------------------------------------------------------------------

void TZvEditModel::DoChange() {
  // Does not look at m_notifyUserChangeOnly; callers making a programmatic change must test it
  // first, as SetText and SetSelText do.
  if (m_notifier) m_notifier->Change();
}

void TZvEditModel::DoSelectionChange() {
  if (m_notifier) m_notifier->SelectionChange();
}

void TZvEditModel::Invalidate() {
  if (m_notifier) m_notifier->InvalidateText();
}
