#pragma once
// TCustomZvEdit and TZvEdit: the library's Unicode editor, single- or multi-line, as a window.
// The editing itself is its model's (TZvEditModel: text store, caret, selection, commands, undo,
// scrolling); this control gives the model a window and turns input into its calls:
// - the font measures through the layer's text engine (TZvFontMeasurer), so what wraps and where
//   the caret stands match what is drawn;
// - keys arrive as virtual keys whose letters follow the physical key (Ctrl+C is Ctrl+C under a
//   Cyrillic layout too); OnKeyDown runs once per key; typed and input-method text arrives as
//   characters (a surrogate pair is put in whole);
// - the mouse selects; a lost capture or focus ends a drag selection, so the keys never go deaf;
// - the caret is the application's caret; the clipboard is the window system's;
// - two TZvScrollBar children follow the model's scroll information (multi-line, ScrollBars)
//   and scroll it; the wheel scrolls too;
// - painting (zv_edit_painter.h) fills the client area from the model; the frame is flat or
//   sunken on the chosen sides (the active look while focused or under the mouse), or the
//   "EDIT" theme's.
//
// The window system has no scroll bars of its own: UseCustomScrollBars is kept as a property, but
// the children serve either way. Text is the model's text; the control's own caption text
// follows it, for code that holds the editor as a plain control.
//
// Construction: single-line, 200 x 100 (the single-line height then follows the font: 21 pixels
// with the default font and a 3D single border), margins 1 and 5, TabSpaces 4, unlimited undo,
// AutoSize, a single border on all sides, window colour, I-beam cursor, a tab stop, HideSelection.

#include "ZeVido/zv_caret_sink.h"
#include "ZeVido/zv_clipboard.h"
#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_edit_notifier.h"
#include "ZeVido/zv_flat_border.h"
#include "ZeVido/zv_font_measurer.h"
#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_wide_hint.h"
#include "ZeVido/zv_wide_strings.h"
#include "ZeVido/zv_xp_themed_control.h"
#include "gui/bitmap.h"
#include "gui/border_style.h"

#include <functional>
#include <memory>

namespace zv {

class TCustomZvScrollBar;
class TZvScrollBarStyles;

class TCustomZvEdit : public TZvXPThemedControl, private TZvEditNotifier, private TZvCaretSink {
 public:
  explicit TCustomZvEdit(gui::Component* owner = nullptr);
  ~TCustomZvEdit() override;

  // The editor without its window: positions, commands and the queries of the platform's edit
  // messages (LineCount, LineIndex, PosFromChar, GetSel, SetSel, Scroll, ...).
  TZvEditModel& Model() { return m_model; }
  const TZvEditModel& Model() const { return m_model; }

  // --- Text ------------------------------------------------------------------------------------
  TZvFString Text() const { return m_model.Text(); }
  // A programmatic change: nothing for an equal text; the caret goes to the start and the undo
  // memory is emptied (an undo never brings back or doubles a text set this way).
  void SetText(const std::u16string& text) override;
  TZvEditStrings& Lines() { return m_model.Lines(); }
  void SetLines(const TZvWideStrings& lines);

  int SelStart() const { return m_model.SelStart(); }
  void SetSelStart(int index) { m_model.SetSelStart(index); }
  int SelLength() const { return m_model.SelLength(); }
  void SetSelLength(int length) { m_model.SetSelLength(length); }
  TZvFString SelText() const { return m_model.SelText(); }
  void SetSelText(std::u16string_view text) { m_model.SetSelText(text); }
  void SelectAll() { m_model.SelectAll(); }
  void ClearSelection() { m_model.ClearSelection(); }
  bool CanUndo() const { return m_model.CanUndo(); }
  void Undo() { Perform(gui::WM_UNDO); }
  void CopyToClipboard() { Perform(gui::WM_COPY); }
  void CutToClipboard() { Perform(gui::WM_CUT); }
  void PasteFromClipboard() { Perform(gui::WM_PASTE); }

  // --- Properties ------------------------------------------------------------------------------
  bool Multiline() const { return m_model.Multiline(); }
  void SetMultiline(bool on);
  bool WordWrap() const { return m_model.WordWrap(); }
  void SetWordWrap(bool on) { m_model.SetWordWrap(on); }
  TScrollStyle ScrollBars() const { return m_model.ScrollBars(); }
  void SetScrollBars(TScrollStyle bars);
  bool UseCustomScrollBars() const { return m_useCustomScrollBars; }
  void SetUseCustomScrollBars(bool on) { m_useCustomScrollBars = on; }
  TAlignment Alignment() const { return m_model.Alignment(); }
  void SetAlignment(TAlignment alignment) { m_model.SetAlignment(alignment); }
  bool AlignBottom() const { return m_model.AlignBottom(); }
  void SetAlignBottom(bool on) { m_model.SetAlignBottom(on); }
  int LeftMargin() const { return m_model.LeftMargin(); }
  void SetLeftMargin(int margin) { m_model.SetLeftMargin(margin); }
  int RightMargin() const { return m_model.RightMargin(); }
  void SetRightMargin(int margin) { m_model.SetRightMargin(margin); }
  int TopMargin() const { return m_model.TopMargin(); }
  void SetTopMargin(int margin) { m_model.SetTopMargin(margin); }
  const TZvFString& PasswordChar() const { return m_model.PasswordChar(); }
  void SetPasswordChar(std::u16string_view passwordChar) { m_model.SetPasswordChar(passwordChar); }
  int MaxLength() const { return m_model.MaxLength(); }
  void SetMaxLength(int length) { m_model.SetMaxLength(length); }
  bool ReadOnly() const { return m_model.ReadOnly(); }
  void SetReadOnly(bool on) { m_model.SetReadOnly(on); }
  TZvEditCharCase CharCase() const { return m_model.CharCase(); }
  void SetCharCase(TZvEditCharCase charCase) { m_model.SetCharCase(charCase); }
  int TabSpaces() const { return m_model.TabSpaces(); }
  void SetTabSpaces(int spaces) { m_model.SetTabSpaces(spaces); }
  bool WantTabs() const { return m_wantTabs; }
  void SetWantTabs(bool on) { m_wantTabs = on; }
  bool HandleDialogKeys() const { return m_handleDialogKeys; }
  void SetHandleDialogKeys(bool on) { m_handleDialogKeys = on; }
  bool AutoSelect() const { return m_model.AutoSelect(); }
  void SetAutoSelect(bool on) { m_model.SetAutoSelect(on); }
  bool HideSelection() const { return m_model.HideSelection(); }
  void SetHideSelection(bool on) { m_model.SetHideSelection(on); }
  // 0: unlimited.
  int MaxUndoLevel() const { return m_model.MaxUndoLevel(); }
  void SetMaxUndoLevel(int levels) { m_model.SetMaxUndoLevel(levels); }
  // Keeps no undo history at all (a password box: nothing typed stays behind in the undo memory).
  bool NoUndo() const { return m_model.UndoList().Locked(); }
  void SetNoUndo(bool on);
  bool AutoSize() const { return m_autoSize; }
  void SetAutoSize(bool on);
  gui::FormBorderStyle BorderStyle() const { return m_borderStyle; }
  void SetBorderStyle(gui::FormBorderStyle style);
  TZvBorderSides BorderSides() const { return m_borderSides; }
  void SetBorderSides(TZvBorderSides sides);
  bool Flat() const { return m_flat; }
  virtual void SetFlat(bool on);
  TZvFlatBorderType ActiveBorderType() const { return m_activeBorderType; }
  virtual void SetActiveBorderType(TZvFlatBorderType type);
  TZvFlatBorderType InactiveBorderType() const { return m_inactiveBorderType; }
  virtual void SetInactiveBorderType(TZvFlatBorderType type);
  gui::Color LineBorderActiveColor() const { return m_lineBorderActiveColor; }
  virtual void SetLineBorderActiveColor(gui::Color color);
  gui::Color LineBorderInactiveColor() const { return m_lineBorderInactiveColor; }
  virtual void SetLineBorderInactiveColor(gui::Color color);
  bool FlatFocusedScrollBars() const { return m_flatFocusedScrollBars; }
  void SetFlatFocusedScrollBars(bool on) { m_flatFocusedScrollBars = on; }
  bool Transparent() const { return m_transparent; }
  void SetTransparent(bool on);
  const gui::Bitmap& Background() const { return m_background; }
  void SetBackground(const gui::Bitmap& bitmap);
  bool UseBackground() const { return m_useBackground; }
  void SetUseBackground(bool on);
  bool ChangeDisabledText() const { return m_changeDisabledText; }
  void SetChangeDisabledText(bool on);
  bool RTLContent() const { return m_model.RTLContent(); }
  void SetRTLContent(bool on) { m_model.SetRTLContent(on); }
  bool NotifyUserChangeOnly() const { return m_model.NotifyUserChangeOnly(); }
  void SetNotifyUserChangeOnly(bool on) { m_model.SetNotifyUserChangeOnly(on); }
  const TZvFString& Hint() const { return m_hint.Get(); }
  void SetHint(const TZvFString& hint) { m_hint.Set(*this, hint); }

  TZvScrollBarStyles& VertScrollBarStyles() { return *m_vertStyles; }
  TZvScrollBarStyles& HorzScrollBarStyles() { return *m_horzStyles; }
  TCustomZvScrollBar& VertScrollBar() { return *m_vertBar; }
  TCustomZvScrollBar& HorzScrollBar() { return *m_horzBar; }

  // The frame shows its active look: focused or under the mouse.
  bool ActiveLook() const { return Focused() || m_mouseOver; }

  // --- Events ----------------------------------------------------------------------------------
  void SetOnChange(gui::NotifyEvent handler) { m_onChange = std::move(handler); }
  void SetOnSelectionChange(gui::NotifyEvent handler) { m_onSelectionChange = std::move(handler); }
  void SetOnMouseEnter(gui::NotifyEvent handler) { m_onMouseEnter = std::move(handler); }
  void SetOnMouseLeave(gui::NotifyEvent handler) { m_onMouseLeave = std::move(handler); }
  virtual void DoChange();
  virtual void DoSelectionChange();
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();

  gui::FrameInsets GetFrameInsets() const override;

 protected:
  void CreateParams(gui::WindowParams& params) override;
  void CreateWnd() override;
  void Loaded() override;
  void Paint() override;
  void Dispatch(gui::Message& message) override;
  void KeyDown(int& key, gui::ShiftState shift) override;
  void KeyPress(char16_t& key) override;
  void MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  void MouseMove(gui::ShiftState shift, int x, int y) override;
  void MouseUp(gui::MouseButton button, gui::ShiftState shift, int x, int y) override;
  bool DoMouseWheel(gui::ShiftState shift, int wheelDelta, gui::Point mousePos) override;
  void Resize() override;

 private:
  // The model's notifier.
  void Change() override { DoChange(); }
  void SelectionChange() override { DoSelectionChange(); }
  // The control's own text (what code holding it as a plain control reads) follows the editor's.
  void TextChanged() override { gui::Control::SetText(m_model.Text()); }
  void InvalidateText() override;
  void ScrollBarsChanged(const TZvEditScrollInfo& info) override;
  void RequestFocus() override;
  // The model's caret.
  void CreateCaret(int width, int height) override;
  void DestroyCaret() override;
  void MoveCaret(gui::Point topLeft) override;
  void ShowCaret() override;
  void HideCaret() override;
  // The model's clipboard: the window system's.
  class TSystemClipboard : public TZvClipboard {
   public:
    TZvFString GetText() override;
    void SetText(const TZvFString& text) override;
  };

  void AdjustHeight();
  void UpdateClientRect();
  void StylesChanged();
  void FrameChanged();
  void RedrawBorder();
  bool Themed() const { return IsThemeApplied(); }
  void PaintFrame(gui::Canvas& canvas);

  TZvEditModel m_model;
  TZvFontMeasurer m_measurer;
  TSystemClipboard m_clipboard;
  TZvWideHint m_hint;
  TCustomZvScrollBar* m_vertBar = nullptr;
  TCustomZvScrollBar* m_horzBar = nullptr;
  std::unique_ptr<TZvScrollBarStyles> m_vertStyles;
  std::unique_ptr<TZvScrollBarStyles> m_horzStyles;

  bool m_useCustomScrollBars = true;
  bool m_wantTabs = false;
  bool m_handleDialogKeys = false;
  bool m_autoSize = true;
  gui::FormBorderStyle m_borderStyle = gui::bsSingle;
  TZvBorderSides m_borderSides = kZvAllBorderSides;
  bool m_flat = false;
  TZvFlatBorderType m_activeBorderType = fbtSunken;
  TZvFlatBorderType m_inactiveBorderType = fbtSunkenOuter;
  gui::Color m_lineBorderActiveColor = gui::clBlack;
  gui::Color m_lineBorderInactiveColor = gui::clBlack;
  bool m_flatFocusedScrollBars = false;
  bool m_transparent = false;
  gui::Bitmap m_background;
  bool m_useBackground = false;
  bool m_changeDisabledText = false;

  bool m_mouseOver = false;
  bool m_adjustingHeight = false;
  bool m_applyingBars = false;
  // The first half of a surrogate pair typed as two characters.
  char16_t m_pendingHighSurrogate = 0;

  gui::NotifyEvent m_onChange;
  gui::NotifyEvent m_onSelectionChange;
  gui::NotifyEvent m_onMouseEnter;
  gui::NotifyEvent m_onMouseLeave;
};

class TZvEdit : public TCustomZvEdit {
 public:
  explicit TZvEdit(gui::Component* owner = nullptr) : TCustomZvEdit(owner) {}
};

}  // namespace zv
