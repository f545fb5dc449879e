#pragma once
// The toolkit's single-line edit: the user types, selects and moves in one line of UTF-16 text,
// with the clipboard and one step of undo.
//
// Keys: Left, Right (Up and Down act as them), Home, End, with Shift extending the selection and
// Ctrl moving by words; Backspace, Delete; Ctrl+A selects all, Ctrl+C / Ctrl+Insert copy, Ctrl+X /
// Shift+Delete cut, Ctrl+V / Shift+Insert paste, Ctrl+Z undoes (undoing again redoes). The Ctrl
// combinations follow the physical keys, so they work under a Cyrillic layout too. The clipboard
// commands go through WM_COPY, WM_CUT, WM_PASTE, WM_CLEAR and WM_UNDO, so a subclass or a hook
// can change them.
//
// Text: typed and pasted text goes in at the caret in place of the selection, cut to MaxLength
// (0: no limit; a key that cannot go in beeps); pasting takes the clipboard's first line only.
// With a PasswordChar every character shows as it, and nothing can be copied or cut. ReadOnly
// refuses every change with a beep. Every change of the text, by the user or by SetText, runs
// OnChange; SetText puts the caret at the start.
//
// Focus: the caret shows while focused; AutoSelect selects all when the focus comes by the
// keyboard; HideSelection hides the selection while unfocused. AutoSize keeps the height at the
// font's line height plus 8 (a sunken single border).

#include "gui/border_style.h"
#include "gui/custom_control.h"

namespace gui {

class CustomEdit : public CustomControl {
 public:
  explicit CustomEdit(Component* owner = nullptr);
  ~CustomEdit() override;

  void SetText(const std::u16string& text) override;
  int MaxLength() const { return m_maxLength; }
  void SetMaxLength(int value) { m_maxLength = value < 0 ? 0 : value; }
  bool ReadOnly() const { return m_readOnly; }
  void SetReadOnly(bool value) { m_readOnly = value; }
  char16_t PasswordChar() const { return m_passwordChar; }
  void SetPasswordChar(char16_t value);
  bool AutoSelect() const { return m_autoSelect; }
  void SetAutoSelect(bool value) { m_autoSelect = value; }
  bool AutoSize() const { return m_autoSize; }
  void SetAutoSize(bool value);
  FormBorderStyle BorderStyle() const { return m_borderStyle; }
  void SetBorderStyle(FormBorderStyle style);
  bool HideSelection() const { return m_hideSelection; }
  void SetHideSelection(bool value);
  bool Modified() const { return m_modified; }
  void SetModified(bool value) { m_modified = value; }

  int SelStart() const { return m_anchor < m_caret ? m_anchor : m_caret; }
  void SetSelStart(int pos);
  int SelLength() const { return m_anchor < m_caret ? m_caret - m_anchor : m_anchor - m_caret; }
  void SetSelLength(int length);
  std::u16string SelText() const;
  // Puts `text` in place of the selection and the caret after it (runs OnChange).
  void SetSelText(std::u16string_view text);
  // The caret's position in code units.
  int CaretPos() const { return m_caret; }
  void SelectAll();
  void ClearSelection() { Perform(WM_CLEAR); }
  void CopyToClipboard() { Perform(WM_COPY); }
  void CutToClipboard() { Perform(WM_CUT); }
  void PasteFromClipboard() { Perform(WM_PASTE); }
  void Undo() { Perform(WM_UNDO); }
  bool CanUndo() const { return m_canUndo; }
  void ClearUndo() { m_canUndo = false; }

  void SetOnChange(NotifyEvent handler) { m_onChange = std::move(handler); }

 protected:
  virtual void Change();
  void CreateParams(WindowParams& params) override;
  void CreateWnd() override;
  void Paint() override;
  void Dispatch(Message& message) override;
  void KeyDown(int& key, ShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(MouseButton button, ShiftState shift, int x, int y) override;
  void MouseMove(ShiftState shift, int x, int y) override;
  void MouseUp(MouseButton button, ShiftState shift, int x, int y) override;
  void DoEnter() override;
  void Loaded() override;

 private:
  std::u16string DisplayText() const;
  int LineHeight() const;
  Rect TextArea() const;
  int TextWidthTo(int pos) const;
  int PosAt(int x) const;
  void MoveCaret(int pos, bool extend);
  void ReplaceSelection(std::u16string_view text, bool beepWhenFull);
  void DeleteRange(int from, int to);
  void ApplyEdit(std::u16string text, int caret);
  void ScrollToCaret();
  void UpdateCaret();
  void AdjustHeight();
  int PrevPos(int pos) const;
  int NextPos(int pos) const;
  int WordLeft(int pos) const;
  int WordRight(int pos) const;

  int m_maxLength = 0;
  bool m_readOnly = false;
  char16_t m_passwordChar = 0;
  bool m_autoSelect = true;
  bool m_autoSize = true;
  FormBorderStyle m_borderStyle = bsSingle;
  bool m_hideSelection = true;
  bool m_modified = false;
  int m_anchor = 0;
  int m_caret = 0;
  int m_scroll = 0;
  bool m_userChange = false;
  bool m_selecting = false;
  std::u16string m_undoText;
  int m_undoAnchor = 0;
  int m_undoCaret = 0;
  bool m_canUndo = false;
  NotifyEvent m_onChange;
};

class Edit : public CustomEdit {
 public:
  explicit Edit(Component* owner = nullptr) : CustomEdit(owner) {}
};

}  // namespace gui
