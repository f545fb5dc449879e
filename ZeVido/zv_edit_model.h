#pragma once
// TZvEditModel: the Unicode editor without its window. It holds the text store, the caret, the
// selection, the scroll position and the undo list, and carries out every editing command; the
// editor control only turns input into calls of this class and this class's state into pixels.
//
// What the window would give it comes through ports: a measurer (the font: with none the editor
// counts as having no window, so nothing wraps and widths are 0), a clipboard, a caret and a
// notifier (change, selection change, repaint, scroll bars, focus request). Any port may be
// null. Keys enter as (virtual key, shift state), typed text as UTF-16, mouse positions as
// points of the client area.
//
// Positions: the caret, the anchor and the selection are display positions (column, line); a
// character index counts every paragraph break as two characters (CR LF). Whatever the commands
// do, these stay valid: a line that exists (line 0 in an empty editor), a column within it, and
// never between the halves of a surrogate pair.
//
// Undo records paragraph positions and every change made through this class is recorded, so an
// undo always takes back exactly the change it names, also after the text was wrapped anew. A
// change of the text from outside the commands (Text, Lines, Multiline) empties the undo list.

#include "ZeVido/zv_action_list.h"
#include "ZeVido/zv_display_form.h"
#include "ZeVido/zv_edit_positions.h"
#include "ZeVido/zv_edit_scroll_info.h"
#include "ZeVido/zv_edit_strings.h"
#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_input_codes.h"
#include "gui/rect.h"

#include <memory>
#include <string_view>

class TZvCaretSink;
class TZvClipboard;
class TZvEditNotifier;
class TZvTextMeasurer;

// The toolkit's text alignment and scroll-bar choice.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TZvEditCharCase { eecNormal, eecUpperCase, eecLowerCase };

// Requests of the platform's scroll messages, with its numbering (horizontal: left for up).
enum class TZvScrollRequest : int {
  LineUp = 0,
  LineDown = 1,
  PageUp = 2,
  PageDown = 3,
  ThumbPosition = 4,
  ThumbTrack = 5,
  Top = 6,
  Bottom = 7,
  EndScroll = 8,
};

class TZvEditModel {
 public:
  TZvEditModel();
  ~TZvEditModel();
  TZvEditModel(const TZvEditModel&) = delete;
  TZvEditModel& operator=(const TZvEditModel&) = delete;

  // --- Ports ------------------------------------------------------------------------------------
  // Giving a measurer is the window's creation: the text is wrapped anew and the layout computed.
  void SetMeasurer(const TZvTextMeasurer* measurer);
  bool HasWindow() const { return m_form.Measurer() != nullptr; }
  void SetClipboard(TZvClipboard* clipboard) { m_clipboard = clipboard; }
  void SetCaretSink(TZvCaretSink* caret) { m_caretSink = caret; }
  void SetNotifier(TZvEditNotifier* notifier) { m_notifier = notifier; }

  // --- Text -------------------------------------------------------------------------------------
  // The text without the final line break the store adds.
  TZvFString Text() const;
  // A programmatic change: nothing for an equal text (after CharCase); otherwise the store takes
  // it as it is (a single-line editor keeps its line breaks), the caret and selection go to the
  // start, and the undo list is emptied.
  void SetText(std::u16string_view text);
  // The store, as the editor's Lines.
  TZvEditStrings& Lines() { return *m_strings; }
  const TZvEditStrings& Lines() const { return *m_strings; }
  // Length of Text.
  int TextLength() const;

  // --- Properties -------------------------------------------------------------------------------
  bool Multiline() const { return m_multiline; }
  void SetMultiline(bool on);
  bool WordWrap() const { return m_wordWrap; }
  void SetWordWrap(bool on);
  TScrollStyle ScrollBars() const { return m_scrollBars; }
  // Forced to ssNone while single-line.
  void SetScrollBars(TScrollStyle bars);
  bool UseCustomScrollBars() const { return m_useCustomScrollBars; }
  void SetUseCustomScrollBars(bool on);
  TAlignment Alignment() const { return m_alignment; }
  // A non-left alignment turns WordWrap on (unless RTLContent).
  void SetAlignment(TAlignment alignment);
  bool AlignBottom() const { return m_alignBottom; }
  void SetAlignBottom(bool on);
  int LeftMargin() const { return m_leftMargin; }
  void SetLeftMargin(int margin);
  int RightMargin() const { return m_rightMargin; }
  void SetRightMargin(int margin);
  int TopMargin() const { return m_topMargin; }
  // Ignored while AlignBottom.
  void SetTopMargin(int margin);
  // Empty for none; else its first character masks every character but CR and LF.
  const TZvFString& PasswordChar() const { return m_form.Mask(); }
  void SetPasswordChar(std::u16string_view passwordChar);
  int MaxLength() const { return m_maxLength; }
  // 0: no limit.
  void SetMaxLength(int length) { m_maxLength = length < 0 ? 0 : length; }
  bool ReadOnly() const { return m_readOnly; }
  void SetReadOnly(bool on) { m_readOnly = on; }
  TZvEditCharCase CharCase() const { return m_charCase; }
  // Upper or lower case converts the current text through SetText.
  void SetCharCase(TZvEditCharCase charCase);
  int TabSpaces() const { return m_form.TabSpaces(); }
  // Values of 0 or less are ignored.
  void SetTabSpaces(int spaces);
  bool AutoSelect() const { return m_autoSelect; }
  void SetAutoSelect(bool on) { m_autoSelect = on; }
  bool HideSelection() const { return m_hideSelection; }
  void SetHideSelection(bool on);
  // 0: unlimited.
  int MaxUndoLevel() const { return m_undo.MaxLevel(); }
  void SetMaxUndoLevel(int levels) { m_undo.SetMaxLevel(levels); }
  bool RTLContent() const { return m_rtlContent; }
  void SetRTLContent(bool on) { m_rtlContent = on; }
  // OnChange only for changes the user makes (see the commands).
  bool NotifyUserChangeOnly() const { return m_notifyUserChangeOnly; }
  void SetNotifyUserChangeOnly(bool on) { m_notifyUserChangeOnly = on; }
  // The undo memory; a password box locks it so that it keeps nothing.
  TZvActionList& UndoList() { return m_undo; }
  const TZvActionList& UndoList() const { return m_undo; }
  bool CanUndo() const { return m_undo.CanUndo(); }

  // --- Layout -----------------------------------------------------------------------------------
  // The client rectangle changed (a resize): the text is wrapped anew with the caret kept on its
  // character, and the text rectangle set from the client rectangle less the visible bars.
  void SetClientRect(const gui::Rect& client);
  const gui::Rect& ClientRect() const { return m_clientRect; }
  // The sizes of the two scroll-bar children (their styles' widths).
  void SetScrollBarSizes(int verticalWidth, int horizontalHeight);
  // Sets the text rectangle as given (the platform's set-rectangle request).
  void SetTextRect(const gui::Rect& rect);
  const gui::Rect& TextRect() const { return m_textRect; }
  // The measurer's font changed: line height, wrapping and the caret follow.
  void FontChanged();
  // The height of a single-line editor that follows its font: the character height and the
  // frame (four system edges with the 3D look, six borders without it, nothing without a border).
  static int AutoHeight(int charHeight, bool border, bool ctl3d);
  int LineHeight() const { return m_lineHeight; }
  int VisibleLines() const { return m_visibleLines; }
  // The text area's width: TextRect less both margins.
  int TextAreaWidth() const;
  // The caret's line is wider than the text area.
  bool Overflow() const { return m_overflow; }
  // Measuring in the display form (mask, tab expansion) with the editor's font.
  const TZvDisplayForm& DisplayForm() const { return m_form; }

  // --- Caret and selection ----------------------------------------------------------------------
  TZvCaretPos Caret() const { return m_caret; }
  TZvCaretPos Anchor() const { return m_anchor; }
  bool HasSelection() const { return m_hasSelection; }
  // The selection's ordered ends (both at the anchor without a selection).
  TZvCaretPos SelFirst() const { return m_selFirst; }
  TZvCaretPos SelLast() const { return m_selLast; }
  // The caret's character index.
  int SelStart() const;
  // Caret (and anchor) to the index; the selection goes.
  void SetSelStart(int index);
  // The selection's length in characters (0 without one).
  int SelLength() const;
  // Selects from the anchor to SelStart + n and moves the caret there.
  void SetSelLength(int n);
  TZvFString SelText() const { return SelectedText(); }
  // Replaces the selection by the text (line breaks dropped while single-line) and leaves the
  // inserted text selected; records the deletion and the insertion.
  void SetSelText(std::u16string_view text);
  // The selection runs from the anchor to pos.
  void SelectTo(TZvCaretPos pos);
  void ClearSelection();
  void SelectAll();
  // Paragraphs joined by CR LF.
  TZvFString SelectedText() const;
  // The selection's first and last character index (the caret's twice without a selection).
  void GetSel(int& first, int& last) const;
  // start -1 clears the selection; (0, -1) selects all; an end below 0 means the text's end;
  // otherwise the anchor goes to the larger index and the caret to the smaller.
  void SetSel(int start, int end);

  int CaretToCharIndex(TZvCaretPos pos) const;
  // An index past the text maps to its end, one inside a paragraph break to the end of that
  // paragraph, one inside a surrogate pair to the pair's start.
  TZvCaretPos CharIndexToCaret(int index) const;
  // The caret's top-left pixel for a display position: x is -2 left of LeftChar or past the right
  // margin; a line below the view is parked below it. Raises EZvEditorError "Invalid Y position"
  // for a line past the last one.
  gui::Point PosFromCaret(TZvCaretPos pos) const;
  // The display position nearest to a client point.
  TZvCaretPos CaretFromPos(gui::Point point) const;
  // Caret moves with the wrapped-line rules: moving right past a wrapped line's end continues on
  // the next line of the paragraph; moving left past a line's start ends on the line above.
  void SetCaretX(int column);
  void SetCaretY(int line);
  // Hands the caret's position to the caret sink.
  void PlaceCaret();

  // --- Queries of the platform's edit messages --------------------------------------------------
  int LineCount() const { return m_strings->ParagraphCount(); }
  TZvFString Line(int paragraph) const;
  // -1: the caret's paragraph; an index past the paragraphs gives -1.
  int LineIndex(int paragraph) const;
  int LineFromChar(int index) const;
  gui::Point PosFromChar(int index) const { return PosFromCaret(CharIndexToCaret(index)); }
  int FirstVisibleLine() const { return m_topLine; }

  // --- Focus, enabling, mouse -------------------------------------------------------------------
  void FocusIn();
  void FocusOut();
  bool Focused() const { return m_focused; }
  void SetEnabled(bool enabled);
  bool Enabled() const { return m_enabled; }
  void MouseDown(TZvMouseButton button, int shift, gui::Point point, bool doubleClick);
  void MouseMove(int shift, gui::Point point);
  void MouseUp(TZvMouseButton button);
  // The mouse capture went elsewhere: a button-up will not come.
  void CaptureLost();
  bool MouseSelecting() const { return m_mouseSelecting; }

  // --- Keyboard and commands --------------------------------------------------------------------
  // A key with the shift state (zssShift | zssAlt | zssCtrl). True when the key is consumed and
  // must produce no character (Ctrl with C, X, Z, V, A or Insert).
  bool KeyDown(int key, int shift);
  // Text typed or committed by an input method: control characters are dropped; nothing in a
  // read-only editor; cut to what MaxLength leaves room for.
  void InputText(std::u16string_view text);
  void Copy();
  void Cut();
  void Paste();
  // Deletes the selection.
  void Clear();
  // Takes back the newest recorded change; false when there was none.
  bool Undo();

  // --- Scrolling --------------------------------------------------------------------------------
  int TopLine() const { return m_topLine; }
  void SetTopLine(int line);
  int LeftChar() const { return m_leftChar; }
  // Ignored with WordWrap; limited to 0..LongestLength.
  void SetLeftChar(int column);
  // Scrolls horizontally so that the caret can be seen.
  void KeepCaretVisible();
  // The platform's vertical and horizontal scroll messages.
  void VScroll(TZvScrollRequest request, int position);
  void HScroll(TZvScrollRequest request, int position);
  // A scroll bar child moved to this position.
  void VertBarScrolled(int position);
  void HorzBarScrolled(int position);
  // The platform's scroll request by line or page (other requests are ignored).
  void Scroll(TZvScrollRequest request);
  void LineScroll(int lines) { SetTopLine(m_topLine + lines); }
  void ScrollCaret() { PlaceCaret(); }
  // delta in 1/120 notches; linesPerNotch as the system gives it (0 counts as 1; above 120, or
  // -1 for a page at a time, scroll a page or 120 lines at most).
  void MouseWheel(int delta, int linesPerNotch);
  // What the scroll bars show now.
  const TZvEditScrollInfo& ScrollInfo() const { return m_scrollInfo; }
  void UpdateScrollBars();

 private:
  friend class TZvEditStrings;
  // Marks the store changes a command makes as the editor's own: any other change of the store
  // comes from outside and empties the undo list.
  class TCommand {
   public:
    explicit TCommand(TZvEditModel& model) : m_model(model) { ++m_model.m_commandDepth; }
    ~TCommand() { --m_model.m_commandDepth; }
    TCommand(const TCommand&) = delete;
    TCommand& operator=(const TCommand&) = delete;

   private:
    TZvEditModel& m_model;
  };

  // Hooks of the store.
  void StoreTextReset();
  void StoreChanged();

  // Positions.
  TZvParaPos ToPara(TZvCaretPos pos) const { return m_strings->DisplayToParagraph(pos); }
  TZvCaretPos ToDisplay(TZvParaPos pos) const { return m_strings->ParagraphToDisplay(pos); }
  int LineLength(int line) const;
  bool SameParagraph(int line1, int line2) const;
  TZvCaretPos ValidPos(TZvCaretPos pos) const;
  void ClampPositions();
  // Caret to a position with the column rules; scrolls as needed.
  void MoveCaret(TZvCaretPos pos);
  void MoveCaretTo(TZvParaPos pos) { MoveCaret(ToDisplay(pos)); }
  void SetCaretLine(int line);
  void ApplyColumn(int column);
  void Rewrap();
  // The text rectangle from the client rectangle less the visible scroll-bar children.
  void Layout();
  void ApplyTextRect(const gui::Rect& rect);

  // Commands.
  TZvParaPos WordStart(TZvParaPos pos) const;
  TZvParaPos NextWordStart(TZvParaPos pos) const;
  TZvFString ApplyCharCase(std::u16string_view text) const;
  TZvFString CleanInsertion(std::u16string_view text) const;
  int Room() const;
  bool DeleteSelection();
  TZvParaPos InsertAtCaret(const TZvFString& text);
  void Navigate(int key, bool ctrl);
  void ShiftKey(int key, int shift);
  bool CtrlKey(int key);
  void PlainKey(int key);
  void Backspace();
  void DeleteChar();
  void Enter();
  void Tab();
  void AfterEdit();
  void CaretToPoint(gui::Point point);
  void CreateCaret();
  void DestroyCaret();
  void TopLineToZeroWhenAllFit();

  void DoChange();
  void DoSelectionChange();
  void Invalidate();

  std::unique_ptr<TZvEditStrings> m_strings;
  TZvActionList m_undo;
  TZvDisplayForm m_form;
  TZvClipboard* m_clipboard = nullptr;
  TZvCaretSink* m_caretSink = nullptr;
  TZvEditNotifier* m_notifier = nullptr;

  bool m_multiline = false;
  bool m_wordWrap = false;
  TScrollStyle m_scrollBars = ssNone;
  bool m_useCustomScrollBars = true;
  TAlignment m_alignment = taLeftJustify;
  bool m_alignBottom = true;
  int m_leftMargin = 1;
  int m_rightMargin = 5;
  int m_topMargin = 1;
  int m_maxLength = 0;
  bool m_readOnly = false;
  TZvEditCharCase m_charCase = eecNormal;
  bool m_autoSelect = false;
  bool m_hideSelection = true;
  bool m_rtlContent = false;
  bool m_notifyUserChangeOnly = true;

  TZvCaretPos m_caret;
  TZvCaretPos m_anchor;
  TZvCaretPos m_selFirst;
  TZvCaretPos m_selLast;
  bool m_hasSelection = false;
  int m_topLine = 0;
  int m_leftChar = 0;
  int m_lineHeight = 2;
  int m_visibleLines = 0;
  gui::Rect m_clientRect;
  gui::Rect m_textRect;
  int m_vertBarWidth;
  int m_horzBarHeight;
  bool m_caretExists = false;
  bool m_focused = false;
  bool m_enabled = true;
  bool m_mouseSelecting = false;
  bool m_endOfLine = false;
  bool m_overflow = false;
  // Above 0 while a command of this class changes the store.
  int m_commandDepth = 0;
  bool m_updatingScrollBars = false;
  TZvEditScrollInfo m_scrollInfo;
  bool m_scrollInfoSent = false;
};
