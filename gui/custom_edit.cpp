/*
 * Turns keys, mouse moves, clipboard commands and window messages into edits and caret moves on
 * one line of text, and draws it. The selection is the span between m_anchor and m_caret, both
 * code-unit offsets into Text(), and m_scroll is how many pixels the text is shifted left. Edits
 * run through ReplaceSelection or DeleteRange to ApplyEdit, which saves the undo state and raises
 * m_userChange, so that the CM_TEXTCHANGED handler can tell them from a SetText by the program.
 * The scroll has to be settled before UpdateCaret, which computes the caret's x from it.
 */
#include "gui/custom_edit.h"

#include <algorithm>

#include "gui/application.h"
#include "gui/system_metrics.h"
#include "gui/text_engine.h"
#include "gui/virtual_keys.h"

namespace gui {
namespace {

constexpr int kMargin = 1;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsWordChar(char16_t c) {
  // Every unit from 0x00C0 up counts as part of a word, so Cyrillic letters do, and so do both
  // halves of a surrogate pair; a word move therefore does not stop between the halves.
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c >= 0x00C0;
}

// The first line of a text (what a single line takes of a pasted text).
std::u16string_view FirstLine(std::u16string_view text) {
  size_t end = text.find_first_of(u"\r\n");
  return end == std::u16string_view::npos ? text : text.substr(0, end);
}

}  // namespace

CustomEdit::CustomEdit(Component* owner) : CustomControl(owner) {
  SetControlStyle(csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csFixedHeight);
  SetTabStop(true);
  SetParentColor(false);
  SetColor(clWindow);
  SetCursor(crIBeam);
  SetBounds(0, 0, 121, 21);
  // The height of 21 above is only a start: m_autoSize is on by default, so the font decides here
  // unless the control is loading.
  AdjustHeight();
}

CustomEdit::~CustomEdit() {
  Destroying();
  // The caret belongs to the application and may still name this control as its owner.
  Application::Current().GetCaret().Destroy(this);
}

// --- Properties ----------------------------------------------------------------------------------

void CustomEdit::SetText(const std::u16string& text) { CustomControl::SetText(text); }

void CustomEdit::SetPasswordChar(char16_t value) {
  if (value == m_passwordChar) return;
  m_passwordChar = value;
  // The mask changes the width of the text, so the scroll is worked out again before the caret is
  // placed.
  ScrollToCaret();
  Invalidate();
  UpdateCaret();
}

void CustomEdit::SetAutoSize(bool value) {
  if (value == m_autoSize) return;
  m_autoSize = value;
  AdjustHeight();
}

void CustomEdit::SetBorderStyle(FormBorderStyle style) {
  // All framed styles collapse to bsSingle before the comparison, so asking for bsDialog on an
  // edit that has bsSingle does not recreate the window.
  style = style == bsNone ? bsNone : bsSingle;
  if (style == m_borderStyle) return;
  m_borderStyle = style;
  RecreateWnd();
  AdjustHeight();
  Invalidate();
}

void CustomEdit::SetHideSelection(bool value) {
  if (value == m_hideSelection) return;
  m_hideSelection = value;
  Invalidate();
}

void CustomEdit::CreateParams(WindowParams& params) {
  CustomControl::CreateParams(params);
  params.className = u"Edit";
  if (m_borderStyle == bsSingle) {
    if (Ctl3D())
      params.exStyle |= WS_EX_CLIENTEDGE;
    else
      params.style |= WS_BORDER;
  }
}

void CustomEdit::CreateWnd() {
  CustomControl::CreateWnd();
  AdjustHeight();
}

void CustomEdit::Loaded() {
  CustomControl::Loaded();
  // AdjustHeight does nothing while Loading(), so the height has to be caught up here.
  AdjustHeight();
}

void CustomEdit::AdjustHeight() {
  if (!m_autoSize || Loading()) return;
  // With SM_CYBORDER at 1 the frame is 8 in 3-D and 6 when flat, so a 13-pixel line gives a height
  // of 21 or 19.
  int frame = m_borderStyle == bsSingle ? (Ctl3D() ? 8 : 6) * GetSystemMetrics(SM_CYBORDER) : 0;
  SetHeight(CurrentTextEngine().Metrics(GetFont()).height + frame);
}

// --- Selection -----------------------------------------------------------------------------------

void CustomEdit::SetSelStart(int pos) {
  // Both ends go to pos, which drops the selection; to select a range, call this before
  // SetSelLength, which measures from SelStart().
  pos = std::clamp(pos, 0, static_cast<int>(Text().size()));
  m_anchor = m_caret = pos;
  ScrollToCaret();
  Invalidate();
  UpdateCaret();
}

void CustomEdit::SetSelLength(int length) {
  // After selecting leftwards the anchor is the right end, so it is first moved to the left one.
  m_anchor = SelStart();
  // A negative length selects backwards: start 5 and length -2 leave the anchor at 5 and the caret
  // at 3, and SelStart() is then 3.
  m_caret = std::clamp(m_anchor + length, 0, static_cast<int>(Text().size()));
  ScrollToCaret();
  Invalidate();
  UpdateCaret();
}

std::u16string CustomEdit::SelText() const { return Text().substr(SelStart(), SelLength()); }

void CustomEdit::SetSelText(std::u16string_view text) { ReplaceSelection(text, false); }

void CustomEdit::SelectAll() {
  m_anchor = 0;
  m_caret = static_cast<int>(Text().size());
  ScrollToCaret();
  Invalidate();
  UpdateCaret();
}

// --- Editing -------------------------------------------------------------------------------------

void CustomEdit::ApplyEdit(std::u16string text, int caret) {
  // The state is saved before anything changes. Undo comes through here as well, so it saves the
  // text it replaces, and a second undo brings that back.
  m_undoText = Text();
  m_undoAnchor = m_anchor;
  m_undoCaret = m_caret;
  m_canUndo = true;
  // Set before SetText, because OnChange runs from within it and a handler may ask for SelStart()
  // or CaretPos().
  m_anchor = m_caret = caret;
  m_modified = true;
  m_userChange = true;
  // A handler may throw out of SetText. If m_userChange stayed true, a later SetText by the
  // program would keep the old caret and undo state, which may not fit the new text.
  try {
    CustomControl::SetText(text);
  } catch (...) {
    m_userChange = false;
    throw;
  }
  m_userChange = false;
  ScrollToCaret();
  Invalidate();
  UpdateCaret();
}

void CustomEdit::ReplaceSelection(std::u16string_view text, bool beepWhenFull) {
  if (m_readOnly) {
    Application::Current().Beep();
    return;
  }
  std::u16string insert(FirstLine(text));
  const std::u16string& current = Text();
  int start = SelStart();
  int length = SelLength();
  if (m_maxLength > 0) {
    // The selected units are about to go, so they count as room: with a limit of 10 and 9 units of
    // which 3 are selected, room is 10 - (9 - 3) = 4.
    int room = m_maxLength - (static_cast<int>(current.size()) - length);
    if (room < static_cast<int>(insert.size())) {
      // room is negative when the text is already over the limit, since SetMaxLength does not
      // shorten it.
      int keep = std::max(0, room);
      if (keep > 0 && IsHighSurrogate(insert[keep - 1])) --keep;  // never half a pair
      insert.resize(keep);
      if (insert.empty() && beepWhenFull) Application::Current().Beep();
    }
  }
  // An empty insert still goes on when something is selected, so putting in an empty text deletes
  // the selection.
  if (insert.empty() && length == 0) return;
  std::u16string result = current;
  result.replace(start, length, insert);
  ApplyEdit(std::move(result), start + static_cast<int>(insert.size()));
}

void CustomEdit::DeleteRange(int from, int to) {
  if (m_readOnly) {
    Application::Current().Beep();
    return;
  }
  // Delete at the end of the text arrives with from equal to to; returning here keeps the saved
  // undo step and runs no OnChange.
  if (from >= to) return;
  std::u16string result = Text();
  result.erase(from, to - from);
  ApplyEdit(std::move(result), from);
}

void CustomEdit::Change() {
  if (m_onChange) m_onChange();
}

// --- Positions -----------------------------------------------------------------------------------

int CustomEdit::PrevPos(int pos) const {
  // Steps over a surrogate pair as one character: for a letter followed by a pair, PrevPos(3) is 1
  // and NextPos(1) is 3.
  const std::u16string& t = Text();
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && IsLowSurrogate(t[pos]) && IsHighSurrogate(t[pos - 1])) --pos;
  return pos;
}

int CustomEdit::NextPos(int pos) const {
  const std::u16string& t = Text();
  int n = static_cast<int>(t.size());
  if (pos >= n) return n;
  ++pos;
  if (pos < n && IsLowSurrogate(t[pos]) && IsHighSurrogate(t[pos - 1])) ++pos;
  return pos;
}

int CustomEdit::WordLeft(int pos) const {
  // Skips the gap first and then the word, to land on a word's first unit: in "one two", 7 goes to
  // 4 and 4 goes to 0.
  const std::u16string& t = Text();
  while (pos > 0 && !IsWordChar(t[pos - 1])) --pos;
  while (pos > 0 && IsWordChar(t[pos - 1])) --pos;
  return pos;
}

int CustomEdit::WordRight(int pos) const {
  // Takes the word first and then the gap, so it also lands on the start of a word: in "one two",
  // 0 goes to 4, and 4 goes to the end, 7.
  const std::u16string& t = Text();
  int n = static_cast<int>(t.size());
  while (pos < n && IsWordChar(t[pos])) ++pos;
  while (pos < n && !IsWordChar(t[pos])) ++pos;
  return pos;
}

void CustomEdit::MoveCaret(int pos, bool extend) {
  m_caret = std::clamp(pos, 0, static_cast<int>(Text().size()));
  // An anchor left in place is what extends the selection; moving it along empties the selection.
  if (!extend) m_anchor = m_caret;
  ScrollToCaret();
  Invalidate();
  UpdateCaret();
}

std::u16string CustomEdit::DisplayText() const {
  // The mask has one character for each code unit, not for each visible character, so offsets into
  // the text also hold for the displayed string.
  return m_passwordChar ? std::u16string(Text().size(), m_passwordChar) : Text();
}

int CustomEdit::LineHeight() const { return CurrentTextEngine().Metrics(GetFont()).height; }

Rect CustomEdit::TextArea() const {
  Rect client = ClientRect();
  int top = std::max(0, (client.Height() - LineHeight()) / 2);
  // The right edge is held at or beyond the left one, so the width does not go negative in a very
  // narrow control.
  return {client.left + kMargin, top, std::max(client.left + kMargin, client.right - kMargin), top + LineHeight()};
}

int CustomEdit::TextWidthTo(int pos) const {
  // pos may equal the length but not exceed it, or substr throws std::out_of_range; this is why
  // the caret is clamped wherever it is set from a caller's number.
  return CurrentTextEngine().Width(std::u16string_view(DisplayText()).substr(0, pos), GetFont());
}

int CustomEdit::PosAt(int x) const {
  std::u16string display = DisplayText();
  // Turns x in the control into a distance from the start of the text, the reverse of what Paint
  // and UpdateCaret do.
  int tx = x - TextArea().left + m_scroll;
  std::vector<int> extents = CurrentTextEngine().PartialExtents(display, GetFont());
  int previous = 0;
  for (size_t i = 0; i < extents.size(); ++i) {
    // The middle of a character decides which side of it is meant: with extents 8 and 20 the
    // second middle is 14, so tx 13 gives position 1 and tx 14 gives 2.
    if (tx < (previous + extents[i]) / 2) return static_cast<int>(i);
    previous = extents[i];
  }
  return static_cast<int>(display.size());
}

void CustomEdit::ScrollToCaret() {
  int available = TextArea().Width();
  int x = TextWidthTo(m_caret);
  // The full width is needed after a deletion: with 100 pixels available, a text now 120 wide and
  // scrolled by 51 moves back to a scroll of 21.
  int total = TextWidthTo(static_cast<int>(Text().size()));
  // One pixel is kept for the caret at the right: with 100 available and the caret at 150, the
  // scroll becomes 51 and the caret stands at 99, the last visible pixel.
  if (x - m_scroll > available - 1) m_scroll = x - available + 1;
  if (x - m_scroll < 0) m_scroll = x;
  // No empty room at the right while text is scrolled out at the left.
  if (m_scroll > 0 && total - m_scroll < available - 1) m_scroll = std::max(0, total - available + 1);
  if (m_scroll < 0) m_scroll = 0;
}

void CustomEdit::UpdateCaret() {
  Rect area = TextArea();
  int x = area.left + TextWidthTo(m_caret) - m_scroll;
  Caret& caret = Application::Current().GetCaret();
  // The program may change the text of an edit without the focus, and another control's caret must
  // not move then.
  if (caret.Owner() == this) caret.SetPos(x, area.top);
  SetImeCompositionRect({x, area.top, x + 1, area.bottom});
}

// --- Input ---------------------------------------------------------------------------------------

void CustomEdit::KeyDown(int& key, ShiftState shift) {
  // The base class runs first and may change key, which is passed by reference; the switch acts on
  // what is left in it.
  CustomControl::KeyDown(key, shift);
  bool extend = shift & ssShift;
  bool ctrl = shift & ssCtrl;
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      // A plain arrow with a selection only drops it, leaving the caret at the side the arrow
      // points to; with Ctrl the caret moves on by a word instead.
      if (!extend && SelLength() > 0 && !ctrl)
        MoveCaret(SelStart(), false);
      else
        MoveCaret(ctrl ? WordLeft(m_caret) : PrevPos(m_caret), extend);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      if (!extend && SelLength() > 0 && !ctrl)
        MoveCaret(SelStart() + SelLength(), false);
      else
        MoveCaret(ctrl ? WordRight(m_caret) : NextPos(m_caret), extend);
      break;
    case VK_HOME:
      MoveCaret(0, extend);
      break;
    case VK_END:
      MoveCaret(static_cast<int>(Text().size()), extend);
      break;
    case VK_DELETE:
      if (extend)
        Perform(WM_CUT);
      else if (SelLength() > 0)
        DeleteRange(SelStart(), SelStart() + SelLength());
      else
        DeleteRange(m_caret, NextPos(m_caret));
      break;
    case VK_INSERT:
      if (extend)
        Perform(WM_PASTE);
      else if (ctrl)
        Perform(WM_COPY);
      break;
    default:
      break;
  }
}

void CustomEdit::KeyPress(char16_t& key) {
  CustomControl::KeyPress(key);
  // Ctrl with a letter arrives as the letter's place in the alphabet, so C is 3 and Z is 26. A key
  // set to 0 by the base call is dropped.
  switch (key) {
    case 0:
      return;
    case 1:  // Ctrl+A
      SelectAll();
      return;
    case 3:  // Ctrl+C
      Perform(WM_COPY);
      return;
    case 22:  // Ctrl+V
      Perform(WM_PASTE);
      return;
    case 24:  // Ctrl+X
      Perform(WM_CUT);
      return;
    case 26:  // Ctrl+Z
      Perform(WM_UNDO);
      return;
    case 8:  // Backspace
      if (SelLength() > 0)
        DeleteRange(SelStart(), SelStart() + SelLength());
      else if (m_caret > 0)
        DeleteRange(PrevPos(m_caret), m_caret);
      return;
    default:
      // The control codes not handled above, such as Tab (9), Enter (13) and Escape (27), insert
      // nothing.
      if (key >= 0x20 && key != 0x7F) ReplaceSelection(std::u16string_view(&key, 1), true);
      return;
  }
}

void CustomEdit::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  CustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft) return;
  // Focus is taken before the caret is placed, so the position clicked has the last word over
  // anything done on entering.
  if (CanFocus() && !Focused()) SetFocus();
  if (shift & ssDouble) {
    // A double click selects the word under the pointer.
    const std::u16string& t = Text();
    int start = PosAt(x);
    int end = start;
    while (start > 0 && IsWordChar(t[start - 1])) --start;
    while (end < static_cast<int>(t.size()) && IsWordChar(t[end])) ++end;
    // The anchor is set by hand because MoveCaret leaves it alone when extending. m_selecting
    // stays off, so a small move of the mouse does not undo the word selection.
    m_anchor = start;
    MoveCaret(end, true);
    return;
  }
  m_selecting = true;
  MoveCaret(PosAt(x), (shift & ssShift) != 0);
}

void CustomEdit::MouseMove(ShiftState shift, int x, int y) {
  CustomControl::MouseMove(shift, x, y);
  if (m_selecting) MoveCaret(PosAt(x), true);
}

void CustomEdit::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  CustomControl::MouseUp(button, shift, x, y);
  if (button == mbLeft) m_selecting = false;
}

void CustomEdit::DoEnter() {
  CustomControl::DoEnter();
  if (m_autoSelect && !(ControlState() & csLButtonDown)) SelectAll();
}

void CustomEdit::Dispatch(Message& m) {
  Application& app = Application::Current();
  switch (m.msg) {
    case WM_GETDLGCODE:
      m.result = DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
      return;
    case WM_SETFOCUS:
      // Create comes first because UpdateCaret moves the caret only for its owner, and Show last
      // so that it appears in its place.
      app.GetCaret().Create(*this, GetSystemMetrics(SM_CXBORDER), LineHeight());
      UpdateCaret();
      app.GetCaret().Show();
      SetImeFont(GetFont());
      Invalidate();
      return;
    case WM_KILLFOCUS:
      app.GetCaret().Destroy(this);
      // The focus can go while the button is down; later mouse moves must not go on selecting.
      m_selecting = false;
      Invalidate();
      return;
    case WM_COPY:
      if (!m_passwordChar && SelLength() > 0) app.GetClipboard().SetText(SelText());
      return;
    case WM_CUT:
      if (m_passwordChar || SelLength() == 0) return;
      // Tested before the copy, so a refused cut leaves the clipboard as it was.
      if (m_readOnly) {
        app.Beep();
        return;
      }
      app.GetClipboard().SetText(SelText());
      DeleteRange(SelStart(), SelStart() + SelLength());
      return;
    case WM_PASTE:
      if (m_readOnly) {
        app.Beep();
        return;
      }
      if (auto text = app.GetClipboard().Text()) ReplaceSelection(*text, true);
      return;
    case WM_CLEAR:
      DeleteRange(SelStart(), SelStart() + SelLength());
      return;
    case WM_UNDO:
      if (m_canUndo && !m_readOnly) {
        // Copies are needed because ApplyEdit overwrites the saved undo state with the present
        // one.
        std::u16string text = m_undoText;
        int anchor = m_undoAnchor;
        int caret = m_undoCaret;
        ApplyEdit(std::move(text), caret);
        // ApplyEdit leaves both ends at the caret, so the old selection is restored after it.
        m_anchor = anchor;
        Invalidate();
        UpdateCaret();
      }
      m.result = 1;
      return;
    case CM_TEXTCHANGED:
      // After a SetText by the program the old offsets may lie past the end and the undo text
      // belongs to another value, so all are reset before OnChange runs. For an edit, ApplyEdit
      // has already set them.
      if (!m_userChange) {
        m_anchor = m_caret = 0;
        m_scroll = 0;
        m_canUndo = false;
        UpdateCaret();
      }
      Invalidate();
      Change();
      return;
    case CM_FONTCHANGED:
    case CM_CTL3DCHANGED:
      CustomControl::Dispatch(m);
      AdjustHeight();
      return;
    case CM_ENABLEDCHANGED:
      CustomControl::Dispatch(m);
      Invalidate();
      return;
    default:
      CustomControl::Dispatch(m);
      return;
  }
}

void CustomEdit::Paint() {
  Canvas& canvas = GetCanvas();
  Rect client = ClientRect();
  bool enabled = Enabled() && !ParentDisabled();
  // Fills the whole client area before the clip is narrowed, or the margins would stay unpainted.
  canvas.FillRect(client, enabled ? GetColor() : clBtnFace);
  std::u16string display = DisplayText();
  Rect area = TextArea();
  canvas.IntersectClipRect({area.left, client.top, area.right, client.bottom});
  canvas.SetTextAlign(TA_LEFT | TA_TOP);
  int x0 = area.left - m_scroll;
  Color textColor = enabled ? GetFont().color : clGrayText;
  bool showSelection = SelLength() > 0 && (Focused() || !m_hideSelection);
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextColor(textColor);
  if (!showSelection) {
    canvas.TextOut(x0, area.top, display);
    return;
  }
  int s = SelStart();
  int e = s + SelLength();
  std::u16string_view all(display);
  canvas.TextOut(x0, area.top, all.substr(0, s));
  // Each part is placed by the width of all the text before it, the measure UpdateCaret also uses,
  // so the highlight's edges line up with the caret.
  int selX = x0 + TextWidthTo(s);
  // OPAQUE makes TextOut fill the background behind the selected text; the mode and colour are put
  // back for the part after it.
  canvas.SetBkMode(OPAQUE);
  canvas.SetBkColor(clHighlight);
  canvas.SetTextColor(clHighlightText);
  canvas.TextOut(selX, area.top, all.substr(s, e - s));
  canvas.SetBkMode(TRANSPARENT);
  canvas.SetTextColor(textColor);
  canvas.TextOut(x0 + TextWidthTo(e), area.top, all.substr(e));
}

}  // namespace gui
