// The editing commands of TZvEditModel: keys, typed text, mouse, clipboard and undo.

#include "ZeVido/zv_edit_model.h"

#include "ZeVido/zv_caret_sink.h"
#include "ZeVido/zv_clipboard.h"
#include "ZeVido/zv_edit_notifier.h"
#include "ZeVido/zv_str_utils.h"
#include "ZeVido/zv_text_measurer.h"
#include "ZeVido/zv_utf16.h"
#include "gui/system_metrics.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsNavigationKey(int key) {
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
      return true;
    default:
      return false;
  }
}

// The longest head of text that is at most `room` code units and ends neither inside a surrogate
// pair nor between the CR and LF of a line break.
TZvFString CutToRoom(TZvFString text, int room) {
  if (room >= static_cast<int>(text.size())) return text;
  int cut = zv_utf16::SnapBack(text, std::max(room, 0));
  if (cut > 0 && text[cut - 1] == u'\r' && text[cut] == u'\n') --cut;
  text.resize(cut);
  return text;
}

}  // namespace

// --- Words ---------------------------------------------------------------------------------------

// The start of the word before pos.Offset + 1: the run of the character at pos.Offset (a blank
// run takes the word before it along). An offset below 0 gives the previous paragraph's end.
TZvParaPos TZvEditModel::WordStart(TZvParaPos pos) const {
  if (pos.Offset < 0)
    return pos.Paragraph > 0 ? TZvParaPos{pos.Paragraph - 1, m_strings->ParagraphLength(pos.Paragraph - 1)}
                             : TZvParaPos{};
  const TZvFString& text = m_strings->ParagraphText(pos.Paragraph);
  int length = static_cast<int>(text.size());
  if (length == 0) return {pos.Paragraph, 0};
  int i = zv_utf16::SnapBack(text, std::min(pos.Offset, length - 1));
  bool blank = IsBlank(text[i]);
  while (i > 0 && IsBlank(text[i - 1]) == blank) --i;
  if (blank)
    while (i > 0 && !IsBlank(text[i - 1])) --i;
  return {pos.Paragraph, i};
}

// The start of the next word: past the run at pos and the blanks after it. At a paragraph's end:
// the next paragraph's start (or the position itself at the end of the text).
TZvParaPos TZvEditModel::NextWordStart(TZvParaPos pos) const {
  const TZvFString& text = m_strings->ParagraphText(pos.Paragraph);
  int length = static_cast<int>(text.size());
  if (pos.Offset >= length)
    return pos.Paragraph + 1 < m_strings->ParagraphCount() ? TZvParaPos{pos.Paragraph + 1, 0}
                                                           : TZvParaPos{pos.Paragraph, length};
  int i = pos.Offset;
  bool blank = IsBlank(text[i]);
  while (i < length && IsBlank(text[i]) == blank) ++i;
  while (i < length && IsBlank(text[i])) ++i;
  return {pos.Paragraph, i};
}

// --- Edits ---------------------------------------------------------------------------------------

TZvFString TZvEditModel::ApplyCharCase(std::u16string_view text) const {
  switch (m_charCase) {
    case eecUpperCase:
      return zv::WideToUpper(text);
    case eecLowerCase:
      return zv::WideToLower(text);
    default:
      return TZvFString(text);
  }
}

// Text from the user, as the store will hold it: a single line takes no line break (the rest
// of the text stays); several lines take every break as CR LF, so that its length is the length
// it will have.
TZvFString TZvEditModel::CleanInsertion(std::u16string_view text) const {
  TZvFString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'\r' && c != u'\n') {
      out += c;
      continue;
    }
    if (m_multiline) out += TZvEditStrings::kLineBreak;
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
  }
  return out;
}

// How many characters MaxLength still admits, counting the selection that an insertion replaces.
int TZvEditModel::Room() const {
  if (m_maxLength == 0) return INT_MAX;
  return m_maxLength - TextLength() + SelLength();
}

bool TZvEditModel::DeleteSelection() {
  if (!m_hasSelection) return false;
  TZvParaPos first = ToPara(m_selFirst);
  TZvParaPos last = ToPara(m_selLast);
  if (first == last) {
    // An empty range deletes nothing and records nothing.
    ClearSelection();
    m_anchor = m_caret;
    return false;
  }
  TZvParaPos caret = ToPara(m_caret);
  TZvFString text = SelectedText();
  {
    TCommand command(*this);
    m_strings->DeleteRange(first, last);
  }
  m_undo.AddAction(akDeleteSelection, caret, text, first);
  MoveCaretTo(first);
  m_anchor = m_caret;
  ClearSelection();
  return true;
}

// Inserts text that is already clean at the caret and records it; the caret and the anchor go
// behind it.
TZvParaPos TZvEditModel::InsertAtCaret(const TZvFString& text) {
  TZvParaPos from = ToPara(m_caret);
  TZvParaPos to;
  {
    TCommand command(*this);
    to = m_strings->InsertTextAt(from, text, true);
  }
  m_undo.AddAction(akInsert, from, text, to);
  m_endOfLine = false;
  MoveCaretTo(to);
  m_anchor = m_caret;
  return to;
}

void TZvEditModel::TopLineToZeroWhenAllFit() {
  if (m_topLine == 0 || m_strings->DisplayLineCount() > m_visibleLines) return;
  m_topLine = 0;
  Invalidate();
  UpdateScrollBars();
  PlaceCaret();
}

void TZvEditModel::Backspace() {
  if (DeleteSelection()) return;
  TZvParaPos caret = ToPara(m_caret);
  TZvParaPos from;
  TZvFString removed;
  if (caret.Offset > 0) {
    const TZvFString& text = m_strings->ParagraphText(caret.Paragraph);
    from = {caret.Paragraph, zv_utf16::PrevChar(text, caret.Offset)};
    removed = text.substr(from.Offset, caret.Offset - from.Offset);
  } else if (caret.Paragraph > 0) {
    from = {caret.Paragraph - 1, m_strings->ParagraphLength(caret.Paragraph - 1)};
    removed = TZvEditStrings::kLineBreak;
  } else {
    // At the very start there is nothing before the caret to remove.
    return;
  }
  {
    TCommand command(*this);
    m_strings->DeleteRange(from, caret);
  }
  m_undo.AddAction(akDeleteBack, caret, removed, from);
  MoveCaretTo(from);
  m_anchor = m_caret;
  TopLineToZeroWhenAllFit();
}

void TZvEditModel::DeleteChar() {
  if (DeleteSelection()) return;
  TZvParaPos caret = ToPara(m_caret);
  const TZvFString& text = m_strings->ParagraphText(caret.Paragraph);
  TZvParaPos to;
  TZvFString removed;
  if (caret.Offset < static_cast<int>(text.size())) {
    to = {caret.Paragraph, zv_utf16::NextChar(text, caret.Offset)};
    removed = text.substr(caret.Offset, to.Offset - caret.Offset);
  } else if (caret.Paragraph + 1 < m_strings->ParagraphCount()) {
    to = {caret.Paragraph + 1, 0};
    removed = TZvEditStrings::kLineBreak;
  } else {
    return;
  }
  {
    TCommand command(*this);
    m_strings->DeleteRange(caret, to);
  }
  m_undo.AddAction(akDelete, caret, removed, caret);
  MoveCaretTo(caret);
  m_anchor = m_caret;
  TopLineToZeroWhenAllFit();
}

void TZvEditModel::Enter() {
  TZvFString text = TZvEditStrings::kLineBreak;
  if (Room() < static_cast<int>(text.size())) return;
  DeleteSelection();
  // At the start of a wrapped line's continuation one break would change nothing on screen, so
  // Enter leaves an empty line there.
  if (m_caret.Column == 0 && ToPara(m_caret).Offset > 0 && Room() >= 2 * static_cast<int>(text.size()))
    text += TZvEditStrings::kLineBreak;
  InsertAtCaret(text);
}

void TZvEditModel::Tab() {
  if (Room() < 1) return;
  DeleteSelection();
  InsertAtCaret(u"\t");
}

void TZvEditModel::AfterEdit() {
  Invalidate();
  if (m_maxLength != 0 && TextLength() > m_maxLength) return;
  DoChange();
  DoSelectionChange();
  UpdateScrollBars();
}

void TZvEditModel::InputText(std::u16string_view text) {
  if (m_mouseSelecting || m_readOnly) return;
  TZvFString clean;
  for (char16_t c : text)
    if (c >= 32 && c != 127) clean += c;
  if (clean.empty()) return;
  clean = CutToRoom(ApplyCharCase(clean), Room());
  if (clean.empty()) return;
  DeleteSelection();
  InsertAtCaret(clean);
  DoChange();
  DoSelectionChange();
  Invalidate();
}

// --- Keys ----------------------------------------------------------------------------------------

bool TZvEditModel::KeyDown(int key, int shift) {
  // A drag selection owns the keyboard until the button comes up (or the capture goes).
  if (m_mouseSelecting) return false;
  if (!m_multiline) {
    switch (key) {
      case VK_RETURN:
        return false;
      case VK_PRIOR:
        key = VK_HOME;
        break;
      case VK_NEXT:
        key = VK_END;
        break;
      case VK_UP:
        key = VK_LEFT;
        break;
      case VK_DOWN:
        key = VK_RIGHT;
        break;
    }
  }
  if (m_rtlContent) {
    switch (key) {
      case VK_HOME:
        key = VK_END;
        break;
      case VK_END:
        key = VK_HOME;
        break;
      case VK_LEFT:
        key = VK_RIGHT;
        break;
      case VK_RIGHT:
        key = VK_LEFT;
        break;
    }
  }
  bool withShift = shift & zssShift;
  bool withCtrl = shift & zssCtrl;
  bool withAlt = shift & zssAlt;
  if (withAlt) return false;
  // Shift+Enter and Ctrl+Enter are Enter.
  if (key == VK_RETURN) {
    PlainKey(key);
    return false;
  }
  if (withShift) {
    ShiftKey(key, shift);
    return false;
  }
  if (withCtrl) return CtrlKey(key);
  PlainKey(key);
  return false;
}

void TZvEditModel::Navigate(int key, bool ctrl) {
  TZvCaretPos caret = m_caret;
  switch (key) {
    case VK_PRIOR:
      SetCaretY(caret.Line - m_visibleLines);
      break;
    case VK_NEXT:
      SetCaretY(caret.Line + m_visibleLines);
      break;
    case VK_UP:
      SetCaretY(caret.Line - 1);
      break;
    case VK_DOWN:
      SetCaretY(caret.Line + 1);
      break;
    case VK_HOME:
      MoveCaret(ctrl ? TZvCaretPos{} : TZvCaretPos{0, caret.Line});
      break;
    case VK_END:
      if (ctrl) {
        int last = std::max(m_strings->DisplayLineCount() - 1, 0);
        MoveCaret({LineLength(last), last});
      } else {
        // The end of a wrapped line, not the start of its continuation.
        m_endOfLine = true;
        MoveCaret({LineLength(caret.Line), caret.Line});
        m_endOfLine = false;
      }
      break;
    case VK_LEFT:
      if (ctrl) {
        TZvParaPos para = ToPara(caret);
        MoveCaretTo(WordStart({para.Paragraph, para.Offset - 1}));
      } else {
        TZvFString s = m_strings->GetDisplayLine(caret.Line);
        MoveCaret({caret.Column > 0 ? zv_utf16::PrevChar(s, caret.Column) : -1, caret.Line});
      }
      break;
    case VK_RIGHT:
      if (ctrl) {
        MoveCaretTo(NextWordStart(ToPara(caret)));
      } else {
        TZvFString s = m_strings->GetDisplayLine(caret.Line);
        int length = static_cast<int>(s.size());
        MoveCaret({caret.Column < length ? zv_utf16::NextChar(s, caret.Column) : caret.Column + 1, caret.Line});
      }
      break;
  }
}

void TZvEditModel::ShiftKey(int key, int shift) {
  if (key == VK_DELETE) {
    Cut();
    if (m_notifyUserChangeOnly) DoChange();
    return;
  }
  if (key == VK_INSERT) {
    Paste();
    if (m_notifyUserChangeOnly) DoChange();
    return;
  }
  if (!IsNavigationKey(key)) return;
  if (!m_hasSelection) m_anchor = m_caret;
  Navigate(key, shift & zssCtrl);
  SelectTo(m_caret);
  DoSelectionChange();
  Invalidate();
}

bool TZvEditModel::CtrlKey(int key) {
  switch (key) {
    case 'C':
    case VK_INSERT:
      Copy();
      return true;
    case 'X':
      Cut();
      if (m_notifyUserChangeOnly) DoChange();
      return true;
    case 'V':
      Paste();
      if (m_notifyUserChangeOnly) DoChange();
      return true;
    case 'Z':
      if (!m_readOnly) {
        Undo();
        if (m_notifyUserChangeOnly) DoChange();
      }
      return true;
    case 'A':
      SelectAll();
      return true;
    case VK_BACK:
    case VK_DELETE: {
      if (m_readOnly) return false;
      DeleteSelection();
      m_anchor = m_caret;
      TZvParaPos caret = ToPara(m_caret);
      TZvParaPos target = key == VK_BACK ? WordStart({caret.Paragraph, caret.Offset - 1}) : NextWordStart(caret);
      SelectTo(ToDisplay(target));
      DeleteSelection();
      DoChange();
      return false;
    }
    case VK_HOME:
    case VK_END:
    case VK_LEFT:
    case VK_RIGHT:
      ClearSelection();
      Navigate(key, true);
      m_anchor = m_caret;
      DoSelectionChange();
      Invalidate();
      return false;
    default:
      return false;
  }
}

void TZvEditModel::PlainKey(int key) {
  if (IsNavigationKey(key)) {
    ClearSelection();
    Navigate(key, false);
    m_anchor = m_caret;
    DoSelectionChange();
    return;
  }
  if (m_readOnly) return;
  switch (key) {
    case VK_BACK:
      Backspace();
      break;
    case VK_DELETE:
      DeleteChar();
      break;
    case VK_RETURN:
      Enter();
      break;
    case VK_TAB:
      Tab();
      break;
    default:
      return;
  }
  AfterEdit();
}

// --- Clipboard -----------------------------------------------------------------------------------

void TZvEditModel::Copy() {
  // A masked text never leaves the editor.
  if (!PasswordChar().empty() || !m_clipboard) return;
  TZvFString text = SelectedText();
  if (!text.empty()) m_clipboard->SetText(text);
}

void TZvEditModel::Cut() {
  if (!PasswordChar().empty()) return;
  Copy();
  if (m_readOnly) return;
  DeleteSelection();
  if (!m_notifyUserChangeOnly) DoChange();
  DoSelectionChange();
}

void TZvEditModel::Paste() {
  if (m_readOnly || !m_clipboard) return;
  TZvFString text = m_clipboard->GetText();
  if (size_t end = text.find(u'\0'); end != TZvFString::npos) text.resize(end);
  text = CutToRoom(CleanInsertion(text), Room());
  if (text.empty()) return;
  DeleteSelection();
  InsertAtCaret(text);
  if (!m_notifyUserChangeOnly) DoChange();
  DoSelectionChange();
  Invalidate();
}

void TZvEditModel::Clear() {
  if (m_readOnly) return;
  SetSelText(u"");
}

// --- Undo ----------------------------------------------------------------------------------------

bool TZvEditModel::Undo() {
  if (!m_undo.CanUndo()) return false;
  std::unique_ptr<TZvAction> action = m_undo.PopAction();
  m_endOfLine = false;
  switch (action->Kind) {
    case akInsert:
      MoveCaretTo(action->Start);
      m_anchor = m_caret;
      SelectTo(ToDisplay(action->End));
      m_undo.Lock();
      DeleteSelection();
      m_undo.Unlock();
      break;
    case akDelete:
    case akDeleteBack:
    case akDeleteSelection: {
      TZvParaPos behind;
      {
        TCommand command(*this);
        // As it was: a single line may have held line breaks of its own.
        behind = m_strings->InsertTextAt(action->End, action->Text, true);
      }
      ClearSelection();
      MoveCaretTo(action->Start);
      m_anchor = m_caret;
      if (action->Kind == akDeleteSelection) {
        SelectTo(ToDisplay(behind <= action->Start ? action->End : behind));
        DoSelectionChange();
      }
      break;
    }
    case akMarker:
      break;
  }
  Invalidate();
  UpdateScrollBars();
  return true;
}

// --- Focus and mouse -----------------------------------------------------------------------------

void TZvEditModel::CreateCaret() {
  if (m_caretExists || !m_caretSink || !HasWindow()) return;
  const TZvTextMeasurer& measurer = *m_form.Measurer();
  // The caret is as wide as the system's border, twice that for a bold font.
  int width = gui::GetSystemMetrics(gui::SM_CXBORDER) * (measurer.FontBold() ? 2 : 1);
  m_caretSink->CreateCaret(width, std::abs(measurer.CharHeight()));
  m_caretExists = true;
  PlaceCaret();
  m_caretSink->ShowCaret();
}

void TZvEditModel::DestroyCaret() {
  if (!m_caretExists) return;
  m_caretExists = false;
  if (m_caretSink) m_caretSink->DestroyCaret();
}

void TZvEditModel::FocusIn() {
  if (m_focused) return;
  m_focused = true;
  if (m_enabled) CreateCaret();
  if (m_autoSelect) SelectAll();
  if (m_hideSelection) Invalidate();
}

void TZvEditModel::FocusOut() {
  if (!m_focused) return;
  m_focused = false;
  // A button-up after the focus went is not this editor's.
  m_mouseSelecting = false;
  DestroyCaret();
  if (m_hideSelection) Invalidate();
}

void TZvEditModel::SetEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  if (!enabled) {
    m_mouseSelecting = false;
    DestroyCaret();
  } else if (m_focused) {
    CreateCaret();
  }
}

void TZvEditModel::CaretToPoint(gui::Point point) {
  m_endOfLine = false;
  MoveCaret(CaretFromPos(point));
}

void TZvEditModel::MouseDown(TZvMouseButton button, int shift, gui::Point point, bool doubleClick) {
  if (!m_enabled) return;
  if (!m_focused) {
    CaretToPoint(point);
    m_anchor = m_caret;
    if (m_notifier) m_notifier->RequestFocus();
  }
  if (doubleClick) {
    CaretToPoint(point);
    TZvParaPos caret = ToPara(m_caret);
    TZvParaPos from = WordStart(caret);
    // A word at a paragraph's end ends there: the selection does not take the line break.
    TZvParaPos to = caret.Offset < m_strings->ParagraphLength(caret.Paragraph)
                        ? NextWordStart(caret)
                        : caret;
    ClearSelection();
    m_anchor = ToDisplay(from);
    MoveCaretTo(to);
    SelectTo(m_caret);
    DoSelectionChange();
    Invalidate();
  } else if (button == mbLeft) {
    CaretToPoint(point);
    if (shift & zssShift) {
      SelectTo(m_caret);
    } else {
      ClearSelection();
      m_anchor = m_caret;
    }
    DoSelectionChange();
    Invalidate();
    m_mouseSelecting = true;
  }
}

void TZvEditModel::MouseMove(int shift, gui::Point point) {
  if (!m_mouseSelecting) return;
  CaretToPoint(point);
  SelectTo(m_caret);
  DoSelectionChange();
  Invalidate();
}

void TZvEditModel::MouseUp(TZvMouseButton) { m_mouseSelecting = false; }

void TZvEditModel::CaptureLost() { m_mouseSelecting = false; }
