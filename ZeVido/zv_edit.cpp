/*
 * Connects the edit model to a window. Messages, keys and mouse events become calls on the model,
 * and the model answers through the notifier and caret overrides near the end, which invalidate,
 * place the scroll bars and move the caret. The constructor wires these ports and builds the bars,
 * but the model gets its measurer only in CreateWnd, so resizing and automatic height wait for a
 * handle. Changes to the frame's size go through FrameChanged, which recreates the window. The
 * flags m_adjustingHeight and m_applyingBars keep height and scroll bar updates from feeding back
 * into themselves.
 */
#include "ZeVido/zv_edit.h"

#include "ZeVido/zv_edit_painter.h"
#include "ZeVido/zv_scroll_bar.h"
#include "ZeVido/zv_scroll_bar_styles.h"
#include "gui/application.h"
#include "gui/cursor.h"
#include "gui/message.h"
#include "gui/system_metrics.h"
#include "gui/theme_provider.h"
#include "gui/window_params.h"

namespace zv {
namespace {

// U+1F600, for example, arrives as D83D and then DE00: the first unit passes this test, the second
// the next one.
bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Shows a scroll-bar child as the editor's model wants it.
void ApplyBar(TCustomZvScrollBar& bar, const TZvEditScrollBarInfo& info) {
  // A hidden bar keeps its old bounds and range; they are set again before it is next shown.
  if (!info.Visible) {
    bar.SetVisible(false);
    return;
  }
  // Place, range and enabled state come before visibility, so the bar never appears with stale
  // values.
  bar.SetBoundsRect(info.Bounds);
  bar.SetScrollInfo({SIF_ALL, info.Min, info.Max, info.Page, info.Position}, true);
  bar.SetEnabled(info.Enabled);
  bar.SetVisible(true);
}

}  // namespace

TCustomZvEdit::TCustomZvEdit(gui::Component* owner) : TZvXPThemedControl(owner, u"EDIT") {
  m_measurer.SetFont(GetFont());
  m_model.SetNotifier(this);
  m_model.SetCaretSink(this);
  m_model.SetClipboard(&m_clipboard);
  // The bars and their styles are still null here. Should this reach Resize, the missing handle
  // makes it return before UpdateClientRect uses them.
  SetBounds(Left(), Top(), 200, 100);
  SetColor(gui::clWindow);
  SetParentColor(false);  // the window colour, never the parent's
  SetCursor(gui::crIBeam);
  SetTabStop(true);

  // The editor owns each bar as a component, so the raw pointers are never deleted by hand. A bar
  // is hidden before it gets its parent and stays so until the model asks for it.
  auto makeBar = [this](TScrollBarKind kind) {
    TCustomZvScrollBar* bar = new TZvScrollBar(this);
    bar->SetVisible(false);
    bar->SetParent(this);
    bar->SetKind(kind);
    bar->SetCtl3D(false);
    bar->SetTabStop(false);
    return bar;
  };
  m_vertBar = makeBar(sbVertical);
  m_vertBar->SetWidth(gui::GetSystemMetrics(gui::SM_CXHTHUMB));
  m_horzBar = makeBar(sbHorizontal);
  m_horzBar->SetHeight(gui::GetSystemMetrics(gui::SM_CYVTHUMB));
  m_vertStyles = std::make_unique<TZvScrollBarStyles>(m_vertBar, this);
  m_horzStyles = std::make_unique<TZvScrollBarStyles>(m_horzBar, this);
  m_vertStyles->SetThumbMode(etmAuto);
  m_horzStyles->SetThumbMode(etmAuto);
  // The bar moves the text, and then shows where the text really went.
  m_vertBar->SetOnScroll([this](TZvScrollCode, int& position, bool&) {
    m_model.VertBarScrolled(position);
    position = m_model.TopLine();
  });
  m_horzBar->SetOnScroll([this](TZvScrollCode, int& position, bool&) {
    m_model.HorzBarScrolled(position);
    position = m_model.LeftChar();
  });
  // Connected only after both styles exist and have their thumb mode, because StylesChanged reads
  // both of them.
  m_vertStyles->SetOnChange([this] { StylesChanged(); });
  m_horzStyles->SetOnChange([this] { StylesChanged(); });
  // The set-up above ran without the change handlers, so the model gets the bars' thickness here.
  m_model.SetScrollBarSizes(m_vertStyles->Width(), m_horzStyles->Width());
}

TCustomZvEdit::~TCustomZvEdit() {
  // The model is cut off first, so that nothing done during the teardown calls back into an editor
  // that is going.
  m_model.SetNotifier(nullptr);
  m_model.SetCaretSink(nullptr);
  gui::Application::Current().GetCaret().Destroy(this);
  // The bars call back into this editor while they go.
  DestroyComponents();
}

// --- Text ----------------------------------------------------------------------------------------

void TCustomZvEdit::SetText(const std::u16string& text) { m_model.SetText(text); }

void TCustomZvEdit::SetLines(const TZvWideStrings& lines) { m_model.Lines().SetTextStr(lines.GetTextStr()); }

// --- Properties ----------------------------------------------------------------------------------

void TCustomZvEdit::SetMultiline(bool on) {
  // AdjustHeight does nothing for a multi-line editor: turning this on keeps the present height,
  // turning it off with AutoSize shrinks the control to one line.
  if (on == m_model.Multiline()) return;
  m_model.SetMultiline(on);
  UpdateClientRect();
  AdjustHeight();
  m_model.UpdateScrollBars();
  Invalidate();
}

// There is no test for an equal value, so assigning the same style again still refreshes the bars.
void TCustomZvEdit::SetScrollBars(TScrollStyle bars) {
  m_model.SetScrollBars(bars);
  m_model.UpdateScrollBars();
  Invalidate();
}

void TCustomZvEdit::SetNoUndo(bool on) {
  TZvActionList& undo = m_model.UndoList();
  // The list's lock is the property's only state. Returning on an equal value keeps Lock and
  // Unlock paired.
  if (on == undo.Locked()) return;
  if (on) {
    // Emptied before locking, so that text typed earlier does not stay in memory either; after
    // unlocking, the history starts from nothing.
    undo.Clear();
    undo.Lock();
  } else {
    undo.Unlock();
  }
}

void TCustomZvEdit::SetAutoSize(bool on) {
  if (on == m_autoSize) return;
  m_autoSize = on;
  AdjustHeight();
}

void TCustomZvEdit::SetBorderStyle(gui::FormBorderStyle style) {
  if (style == m_borderStyle) return;
  m_borderStyle = style;
  FrameChanged();
}

void TCustomZvEdit::SetBorderSides(TZvBorderSides sides) {
  if (sides == m_borderSides) return;
  m_borderSides = sides;
  FrameChanged();
}

// Without 3D and themes, Flat changes the insets from border to edge thickness, so a repaint is
// not enough and the window is recreated.
void TCustomZvEdit::SetFlat(bool on) {
  if (on == m_flat) return;
  m_flat = on;
  FrameChanged();
  m_model.UpdateScrollBars();
}

void TCustomZvEdit::SetActiveBorderType(TZvFlatBorderType type) {
  if (type == m_activeBorderType) return;
  m_activeBorderType = type;
  // Only the look now on screen is redrawn; otherwise the new type shows when the look next
  // changes.
  if (ActiveLook()) RedrawBorder();
}

void TCustomZvEdit::SetInactiveBorderType(TZvFlatBorderType type) {
  if (type == m_inactiveBorderType) return;
  m_inactiveBorderType = type;
  if (!ActiveLook()) RedrawBorder();
}

void TCustomZvEdit::SetLineBorderActiveColor(gui::Color color) {
  if (color == m_lineBorderActiveColor) return;
  m_lineBorderActiveColor = color;
  if (m_flat && ActiveLook()) RedrawBorder();
}

void TCustomZvEdit::SetLineBorderInactiveColor(gui::Color color) {
  if (color == m_lineBorderInactiveColor) return;
  m_lineBorderInactiveColor = color;
  if (m_flat && !ActiveLook()) RedrawBorder();
}

void TCustomZvEdit::SetTransparent(bool on) {
  if (on == m_transparent) return;
  m_transparent = on;
  // CreateParams turns this property into a window style, which takes effect only on a new window.
  RecreateWnd();
  Invalidate();
}

void TCustomZvEdit::SetBackground(const gui::Bitmap& bitmap) {
  m_background = bitmap;
  Invalidate();
}

void TCustomZvEdit::SetUseBackground(bool on) {
  if (on == m_useBackground) return;
  m_useBackground = on;
  Invalidate();
}

void TCustomZvEdit::SetChangeDisabledText(bool on) {
  if (on == m_changeDisabledText) return;
  m_changeDisabledText = on;
  if (!Enabled()) Invalidate();
}

// --- Events --------------------------------------------------------------------------------------

void TCustomZvEdit::DoChange() {
  if (m_onChange) m_onChange();
}

void TCustomZvEdit::DoSelectionChange() {
  if (m_onSelectionChange) m_onSelectionChange();
}

void TCustomZvEdit::DoMouseEnter() {
  if (m_onMouseEnter) m_onMouseEnter();
}

void TCustomZvEdit::DoMouseLeave() {
  if (m_onMouseLeave) m_onMouseLeave();
}

// --- Frame and layout ----------------------------------------------------------------------------

gui::FrameInsets TCustomZvEdit::GetFrameInsets() const {
  if (m_borderStyle != gui::bsSingle) return {};
  // An edge on every side the border has: two pixels, one for a plain border without 3D.
  bool edge = Ctl3D() || m_flat || Themed();
  // With system metrics of 2 for an edge and 1 for a border, a flat, 3D or themed frame takes 2
  // pixels and a plain one takes 1.
  int cx = gui::GetSystemMetrics(edge ? gui::SM_CXEDGE : gui::SM_CXBORDER);
  int cy = gui::GetSystemMetrics(edge ? gui::SM_CYEDGE : gui::SM_CYBORDER);
  // A side without a border gives its pixels to the client area: left and top alone, with an edge
  // of 2, give {2, 2, 0, 0}.
  return {m_borderSides & ebsLeft ? cx : 0, m_borderSides & ebsTop ? cy : 0, m_borderSides & ebsRight ? cx : 0,
          m_borderSides & ebsBottom ? cy : 0};
}

void TCustomZvEdit::CreateParams(gui::WindowParams& params) {
  TZvXPThemedControl::CreateParams(params);
  if (m_transparent) params.exStyle |= gui::WS_EX_TRANSPARENT;
}

void TCustomZvEdit::CreateWnd() {
  TZvXPThemedControl::CreateWnd();
  m_model.SetMeasurer(&m_measurer);
  // AdjustHeight updates the client rectangle only when the height really changes, so the call
  // after it is needed for the other cases.
  AdjustHeight();
  UpdateClientRect();
}

void TCustomZvEdit::Loaded() {
  TZvXPThemedControl::Loaded();
  // AdjustHeight refuses to work while the control is loading, so the height is caught up here.
  // Without a handle, CreateWnd does it later.
  if (!HandleAllocated()) return;
  AdjustHeight();
  UpdateClientRect();
}

void TCustomZvEdit::Resize() {
  TZvXPThemedControl::Resize();
  if (!HandleAllocated()) return;
  UpdateClientRect();
  AdjustHeight();
}

void TCustomZvEdit::UpdateClientRect() {
  // The thicknesses go first, so that any layout set off by the new rectangle already counts with
  // them.
  m_model.SetScrollBarSizes(m_vertStyles->Width(), m_horzStyles->Width());
  m_model.SetClientRect(ClientRect());
}

void TCustomZvEdit::AdjustHeight() {
  // Multi-line editors keep the height they were given. The m_adjustingHeight test ends the inner
  // call when SetHeight comes back through Resize.
  if (!m_autoSize || m_model.Multiline() || Loading() || m_adjustingHeight || !HandleAllocated()) return;
  int height = TZvEditModel::AutoHeight(m_measurer.CharHeight(), m_borderStyle == gui::bsSingle, Ctl3D());
  // With the default font and a 3D single border, a height of 100 becomes 21; a control already at
  // 21 stops here, without another resize.
  if (height == Height()) return;
  m_adjustingHeight = true;
  SetHeight(height);
  m_adjustingHeight = false;
  UpdateClientRect();
}

void TCustomZvEdit::FrameChanged() {
  // The frame's insets come from the properties: a new window takes them.
  RecreateWnd();
  // The automatic height depends on the border and on 3D, so it is worked out again.
  AdjustHeight();
}

void TCustomZvEdit::RedrawBorder() {
  if (HandleAllocated()) RedrawFrame(false);
}

void TCustomZvEdit::StylesChanged() {
  // The model shows and hides the bars itself through ScrollBarsChanged. Without this test, a bar
  // hidden by the model would be read below as a changed setting and overwrite ScrollBars.
  if (m_applyingBars) return;
  m_model.SetScrollBarSizes(m_vertStyles->Width(), m_horzStyles->Width());
  bool vertical = m_vertBar->Visible();
  bool horizontal = m_horzBar->Visible();
  // Here the bars' visibility decides the setting: only the vertical bar visible gives ssVertical,
  // neither gives ssNone.
  m_model.SetScrollBars(vertical && horizontal ? ssBoth : vertical ? ssVertical : horizontal ? ssHorizontal : ssNone);
  m_model.UpdateScrollBars();
  Invalidate();
}

// --- Painting ------------------------------------------------------------------------------------

void TCustomZvEdit::Paint() {
  gui::Canvas& canvas = GetCanvas();
  TZvEditLook look;
  look.font = GetFont();
  look.color = GetColor();
  look.changeDisabledText = m_changeDisabledText;
  // A theme wins over transparency: a themed editor paints its own background even with
  // Transparent set.
  look.transparent = m_transparent && !Themed();
  // The look only borrows the bitmap, so it must not outlive this call; null means no bitmap.
  look.background = m_useBackground ? &m_background : nullptr;
  look.cornerColor = m_vertBar->GetColor();
  if (look.transparent) PaintParentBackground(canvas);
  PaintEdit(canvas, m_model, look);
}

void TCustomZvEdit::PaintFrame(gui::Canvas& canvas) {
  if (m_borderStyle != gui::bsSingle) return;
  const gui::Rect window{0, 0, Width(), Height()};
  if (Themed()) {
    const gui::FrameInsets in = GetFrameInsets();
    gui::Canvas::StateSaver saver(canvas);
    // Leaves only the ring of the frame to draw on: at 200 x 100 with insets of 2, {2, 2, 198, 98}
    // is cut out. A side without a border has inset 0, so no themed edge appears there. The saver
    // restores the clip on return.
    canvas.ExcludeClipRect({in.left, in.top, Width() - in.right, Height() - in.bottom});
    gui::CurrentThemeProvider().DrawBackground(Theme(), canvas, 0, 0, window, nullptr);
    return;
  }
  TZvEditFrame frame;
  frame.flat = m_flat;
  frame.activeType = m_activeBorderType;
  frame.inactiveType = m_inactiveBorderType;
  frame.lineActiveColor = m_lineBorderActiveColor;
  frame.lineInactiveColor = m_lineBorderInactiveColor;
  frame.sides = m_borderSides;
  DrawEditBorder(canvas, window, frame, ActiveLook(), Enabled(), GetColor());
}

// --- Messages ------------------------------------------------------------------------------------

void TCustomZvEdit::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::WM_GETDLGCODE:
      m.result = gui::DLGC_WANTARROWS | gui::DLGC_WANTCHARS | gui::DLGC_HASSETSEL;
      if (m_wantTabs) m.result |= gui::DLGC_WANTTAB;
      // Makes a dialog leave keys such as Enter, Escape and Tab to the editor instead of acting on
      // them.
      if (m_handleDialogKeys) m.result |= gui::DLGC_WANTALLKEYS;
      return;
    case gui::WM_SETFOCUS:
      TZvXPThemedControl::Dispatch(m);
      SetImeFont(GetFont());
      m_model.FocusIn();
      if (m_flat || Themed()) RedrawBorder();
      return;
    case gui::WM_KILLFOCUS:
      TZvXPThemedControl::Dispatch(m);
      // A half pair left from before must not join a low surrogate typed after the focus returns.
      m_pendingHighSurrogate = 0;
      m_model.FocusOut();
      if (m_flat || Themed()) RedrawBorder();
      return;
    case gui::WM_ENABLE:
      TZvXPThemedControl::Dispatch(m);
      // An editor that is enabled itself still counts as disabled inside a disabled parent.
      m_model.SetEnabled(Enabled() && !ParentDisabled());
      Invalidate();
      return;
    case gui::WM_CAPTURECHANGED:
    case gui::WM_CANCELMODE:
      TZvXPThemedControl::Dispatch(m);
      m_model.CaptureLost();
      return;
    case gui::CM_MOUSEENTER:
      TZvXPThemedControl::Dispatch(m);
      // Set before the event runs, so that a handler asking for ActiveLook gets the new state.
      m_mouseOver = true;
      DoMouseEnter();
      // A focused editor already has its active look, so the mouse changes nothing in its frame.
      if (m_flat && !Focused() && !Themed()) RedrawBorder();
      return;
    case gui::CM_MOUSELEAVE:
      TZvXPThemedControl::Dispatch(m);
      m_mouseOver = false;
      DoMouseLeave();
      if (m_flat && !Focused() && !Themed()) RedrawBorder();
      return;
    case gui::WM_NCPAINT:
      if (m_borderStyle == gui::bsSingle && m.canvas) {
        PaintFrame(*m.canvas);
        return;
      }
      break;
    case gui::WM_ERASEBKGND:
      // Paint covers the whole client area.
      m.result = 1;
      return;
    case gui::WM_VSCROLL:
      m_model.VScroll(static_cast<TZvScrollRequest>(m.wParam), static_cast<int>(m.lParam));
      return;
    case gui::WM_HSCROLL:
      m_model.HScroll(static_cast<TZvScrollRequest>(m.wParam), static_cast<int>(m.lParam));
      return;
    // CopyToClipboard and its siblings send these messages too, so a descendant's Dispatch sees
    // both the program's and the system's requests.
    case gui::WM_COPY:
      m_model.Copy();
      return;
    case gui::WM_CUT:
      m_model.Cut();
      return;
    case gui::WM_PASTE:
      m_model.Paste();
      return;
    case gui::WM_CLEAR:
      m_model.Clear();
      return;
    case gui::WM_UNDO:
      // Asked before undoing, because the undo itself can change the answer.
      m.result = m_model.CanUndo() ? 1 : 0;
      m_model.Undo();
      return;
    case gui::CM_FONTCHANGED:
      TZvXPThemedControl::Dispatch(m);
      // The measurer takes the font before the model hears of it; in the other order the text
      // would be measured with the old font. Without a handle the model is not told.
      m_measurer.SetFont(GetFont());
      if (HandleAllocated()) m_model.FontChanged();
      AdjustHeight();
      return;
    case gui::CM_CTL3DCHANGED:
      TZvXPThemedControl::Dispatch(m);
      FrameChanged();
      return;
    case gui::CM_HINTSHOW:
      TZvXPThemedControl::Dispatch(m);
      m_hint.HintShow(*this, m);
      return;
    default:
      break;
  }
  TZvXPThemedControl::Dispatch(m);
}

// --- Input ---------------------------------------------------------------------------------------

void TCustomZvEdit::KeyDown(int& key, gui::ShiftState shift) {
  // OnKeyDown, once for every key whatever the modifiers.
  TZvXPThemedControl::KeyDown(key, shift);
  // The base call can set the key to 0, which keeps it from the model. A key the model handles is
  // zeroed in turn, so the caller sees it as used.
  if (key != 0 && m_model.KeyDown(key, shift & gui::kModifierKeys)) key = 0;
}

void TCustomZvEdit::KeyPress(char16_t& key) {
  TZvXPThemedControl::KeyPress(key);
  // Read after the base call, so that a character replaced or zeroed there counts.
  char16_t unit = key;
  if (unit == 0) return;
  // D83D is only stored; when DE00 follows, both go to the model in one call, so no half character
  // enters the text.
  if (IsHighSurrogate(unit)) {
    m_pendingHighSurrogate = unit;
    return;
  }
  std::u16string text;
  if (IsLowSurrogate(unit)) {
    // A low surrogate with no first half waiting is dropped.
    if (m_pendingHighSurrogate == 0) return;
    text = {m_pendingHighSurrogate, unit};
  } else {
    text.assign(1, unit);
  }
  // Any other character also discards a waiting half: D83D followed by "a" enters just "a".
  m_pendingHighSurrogate = 0;
  m_model.InputText(text);
}

void TCustomZvEdit::MouseDown(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  // A right press over an editor with a menu is the menu's.
  if (!(button == gui::mbRight && GetPopupMenu()))
    m_model.MouseDown(static_cast<TZvMouseButton>(button), shift & gui::kModifierKeys, {x, y},
                      (shift & gui::ssDouble) != 0);
  // The model goes first, so code run by the base call finds the caret already moved.
  TZvXPThemedControl::MouseDown(button, shift, x, y);
}

void TCustomZvEdit::MouseMove(gui::ShiftState shift, int x, int y) {
  m_model.MouseMove(shift & gui::kModifierKeys, {x, y});
  TZvXPThemedControl::MouseMove(shift, x, y);
}

void TCustomZvEdit::MouseUp(gui::MouseButton button, gui::ShiftState shift, int x, int y) {
  // The cast needs both button enumerations to keep the same values; change them together.
  m_model.MouseUp(static_cast<TZvMouseButton>(button));
  TZvXPThemedControl::MouseUp(button, shift, x, y);
}

bool TCustomZvEdit::DoMouseWheel(gui::ShiftState, int wheelDelta, gui::Point) {
  m_model.MouseWheel(wheelDelta, gui::GetWheelScrollLines());
  // Reports the wheel as handled even when the text cannot scroll further.
  return true;
}

// --- The model's ports ---------------------------------------------------------------------------

void TCustomZvEdit::InvalidateText() { InvalidateRect(nullptr, m_transparent); }

void TCustomZvEdit::ScrollBarsChanged(const TZvEditScrollInfo& info) {
  // Covers both bars, since setting the first can raise a change while the second still shows its
  // old state.
  m_applyingBars = true;
  ApplyBar(*m_vertBar, info.Vert);
  ApplyBar(*m_horzBar, info.Horz);
  m_applyingBars = false;
  // The corner between the bars and the frame's look follow.
  InvalidateRect(nullptr, false);
  if (m_flat || Themed()) RedrawBorder();
}

void TCustomZvEdit::RequestFocus() {
  // CanFocus keeps a press on an editor that cannot take the focus from trying to set it.
  if (!Focused() && CanFocus()) SetFocus();
}

void TCustomZvEdit::CreateCaret(int width, int height) { gui::Application::Current().GetCaret().Create(*this, width, height); }

void TCustomZvEdit::DestroyCaret() { gui::Application::Current().GetCaret().Destroy(this); }

void TCustomZvEdit::MoveCaret(gui::Point topLeft) {
  gui::Caret& caret = gui::Application::Current().GetCaret();
  // The application has a single caret, so another control may own it by now; without the test
  // this would move that control's caret.
  if (caret.Owner() == this) caret.SetPos(topLeft.x, topLeft.y);
  // The input method composes where the caret stands.
  SetImeCompositionRect({topLeft.x, topLeft.y, topLeft.x + 1, topLeft.y + m_model.LineHeight()});
}

void TCustomZvEdit::ShowCaret() {
  gui::Caret& caret = gui::Application::Current().GetCaret();
  if (caret.Owner() == this) caret.Show();
}

void TCustomZvEdit::HideCaret() {
  gui::Caret& caret = gui::Application::Current().GetCaret();
  if (caret.Owner() == this) caret.Hide();
}

TZvFString TCustomZvEdit::TSystemClipboard::GetText() {
  // A clipboard that holds no text reads as an empty string.
  return gui::Application::Current().GetClipboard().Text().value_or(TZvFString());
}

void TCustomZvEdit::TSystemClipboard::SetText(const TZvFString& text) {
  gui::Application::Current().GetClipboard().SetText(text);
}

}  // namespace zv
