/*
 * Draws and drives a combo box whose messages arrive through three procedures: one for the box,
 * one for its edit part and one for its list. The edit and list procedures call their hook first,
 * and most messages end in the toolkit's own handling. Pointer messages from the box and the edit
 * part both lead to UpdateHot, whose flag, together with the focus, picks the border and button
 * look when painting. The list's extent is kept as a running maximum that the item notifications
 * adjust, so a full measuring pass is needed only when that maximum may have shrunk or the font
 * has changed.
 */
#include "ZeVido/zv_advanced_combo_box.h"

#include "ZeVido/zv_arrow.h"
#include "ZeVido/zv_frames.h"
#include "ZeVido/zv_themes.h"
#include "gui/application.h"
#include "gui/system_metrics.h"
#include "gui/theme_parts.h"
#include "gui/virtual_keys.h"

#include <algorithm>

namespace zv {

namespace {

// The drop-down button's theme states.
constexpr int kButtonNormal = 1;
constexpr int kButtonHot = 2;
constexpr int kButtonPressed = 3;
constexpr int kButtonDisabled = 4;

}  // namespace

TZvAdvancedComboBox::TZvAdvancedComboBox(gui::Component* owner) : gui::CustomComboBox(owner) {}

TZvAdvancedComboBox::~TZvAdvancedComboBox() = default;

// --- Setters -------------------------------------------------------------------------------------

void TZvAdvancedComboBox::SetFlat(bool value) {
  if (value == m_flat) return;
  m_flat = value;
  FrameChanged();
}

void TZvAdvancedComboBox::SetActiveBorderType(TZvFlatBorderType type) {
  if (type == m_activeBorderType) return;
  m_activeBorderType = type;
  // Only the look now on screen needs a repaint; the other border type is read when the box next
  // changes its look.
  if (m_flat && ActiveLook()) FrameChanged();
}

void TZvAdvancedComboBox::SetInactiveBorderType(TZvFlatBorderType type) {
  if (type == m_inactiveBorderType) return;
  m_inactiveBorderType = type;
  if (m_flat && !ActiveLook()) FrameChanged();
}

void TZvAdvancedComboBox::SetBtnFlat(bool value) {
  if (value == m_btnFlat) return;
  m_btnFlat = value;
  Invalidate();
}

void TZvAdvancedComboBox::SetBtnTransparent(bool value) {
  if (value == m_btnTransparent) return;
  m_btnTransparent = value;
  Invalidate();
}

void TZvAdvancedComboBox::SetBtnThinFrame(bool value) {
  if (value == m_btnThinFrame) return;
  m_btnThinFrame = value;
  Invalidate();
}

void TZvAdvancedComboBox::SetHorizontalScroll(bool value) {
  if (value == m_horizontalScroll) return;
  m_horizontalScroll = value;
  // Item notifications are ignored while scrolling is off, so the kept extent may be stale and
  // every item is measured again.
  if (value)
    RecalcExtent();
  else
    SetExtent(0);
}

void TZvAdvancedComboBox::SetUseXPThemes(bool value) {
  if (value == m_theme.UseXPThemes()) return;
  m_theme.SetUseXPThemes(value, HandleAllocated(), false);
  FrameChanged();
}

void TZvAdvancedComboBox::SetLineBorderActiveColor(gui::Color color) {
  if (color == m_lineBorderActiveColor) return;
  m_lineBorderActiveColor = color;
  if (m_flat && ActiveLook()) Invalidate();
}

void TZvAdvancedComboBox::SetLineBorderInactiveColor(gui::Color color) {
  if (color == m_lineBorderInactiveColor) return;
  m_lineBorderInactiveColor = color;
  if (m_flat && !ActiveLook()) Invalidate();
}

// --- Theme ---------------------------------------------------------------------------------------

void TZvAdvancedComboBox::CreateWnd() {
  // The base goes first here and last in DestroyWnd, so the theme object is told of the window
  // only while it exists.
  gui::CustomComboBox::CreateWnd();
  m_theme.WindowCreated();
}

void TZvAdvancedComboBox::DestroyWnd() {
  m_theme.WindowDestroyed();
  gui::CustomComboBox::DestroyWnd();
}

// --- The list's extent ---------------------------------------------------------------------------

int TZvAdvancedComboBox::ItemWidth(int index) {
  gui::Canvas& canvas = GetCanvas();
  // The font is set before each measurement, because the canvas may still hold the one from
  // earlier drawing.
  canvas.SetFont(GetFont());
  return canvas.TextWidth(Items()[index] + u"W");
}

void TZvAdvancedComboBox::SetExtent(int extent) {
  // The copy in m_extent is what later additions and deletions are compared with, so the list's
  // extent must be changed only through here.
  m_extent = extent;
  ListPart().SetHorizontalExtent(extent);
}

void TZvAdvancedComboBox::RecalcExtent() {
  int extent = 0;
  for (int i = 0; i < Items().Count(); ++i) extent = std::max(extent, ItemWidth(i));
  SetExtent(extent);
}

void TZvAdvancedComboBox::ItemAdded(int index) {
  // An addition can only widen the list: with an extent of 120, an item of 90 leaves it at 120 and
  // one of 140 raises it, with no other item measured.
  if (m_horizontalScroll) SetExtent(std::max(m_extent, ItemWidth(index)));
}

// The text is passed in because the item is being removed; it must be measured as ItemWidth does,
// with the same font and the extra "W", or the comparison with m_extent means nothing.
void TZvAdvancedComboBox::ItemDeleted(int, const std::u16string& text) {
  if (!m_horizontalScroll) return;
  gui::Canvas& canvas = GetCanvas();
  canvas.SetFont(GetFont());
  // Only the widest item's going can narrow the list.
  if (canvas.TextWidth(text + u"W") >= m_extent) RecalcExtent();
}

void TZvAdvancedComboBox::ItemsCleared() {
  if (m_horizontalScroll) SetExtent(0);
}

// --- Completion ----------------------------------------------------------------------------------

void TZvAdvancedComboBox::Complete() {
  const std::u16string text = Text();
  const int prefixLength = std::min<int>(SelStart(), static_cast<int>(text.size()));
  // With the caret at the start the prefix is empty and would match the first item whatever it is,
  // so nothing is completed.
  if (prefixLength <= 0) return;
  const std::u16string_view prefix(text.data(), static_cast<size_t>(prefixLength));
  // With items "Apple" and "Apricot", the text "Apr" and the caret at 3, "App" differs and
  // "Apricot" matches; the selection then starts at 3 and is 7 - 3 = 4 long, so the next typed
  // character replaces "icot".
  for (int i = 0; i < Items().Count(); ++i) {
    const std::u16string& item = Items()[i];
    if (item.size() < prefix.size() || std::u16string_view(item).substr(0, prefix.size()) != prefix) continue;
    // Compared with the copy taken on entry, since SetItemIndex replaces the box's text. An item
    // already typed in full is selected without a Change.
    const bool changed = item != text;
    SetItemIndex(i);
    // The selection comes after SetItemIndex, because setting the text would not keep a selection
    // made before it.
    EditPart().SetSelStart(prefixLength);
    EditPart().SetSelLength(static_cast<int>(item.size()) - prefixLength);
    if (changed) Change();
    return;
  }
}

// --- Messages ------------------------------------------------------------------------------------

void TZvAdvancedComboBox::EditWndProc(gui::Message& m) {
  if (EditHook) EditHook(m);
  switch (m.msg) {
    case gui::WM_CHAR: {
      // Read before the base call, which gets the message by reference and may alter the key.
      const int typed = m.key;
      gui::CustomComboBox::EditWndProc(m);
      // Completion needs the new character in the text, so it follows the base call. Backspace is
      // left out, or the part just deleted would come straight back.
      if (m_autoCompletion && typed != 0 && typed != gui::VK_BACK) Complete();
      return;
    }
    case gui::WM_KEYDOWN:
      // Here completion runs before the base handles the key, so the caret moves from the
      // completed text. Any modifier turns it off, which leaves Shift+End and the like as plain
      // selection keys.
      if (m_autoCompletion && !DroppedDown() && (m.shift & gui::kModifierKeys) == 0 &&
          (m.key == gui::VK_END || m.key == gui::VK_HOME || m.key == gui::VK_LEFT || m.key == gui::VK_RIGHT ||
           m.key == gui::VK_UP || m.key == gui::VK_DOWN))
        Complete();
      break;
    case gui::WM_GETDLGCODE:
      // The base fills in the result first; the extra flag is then added to its answer.
      gui::CustomComboBox::EditWndProc(m);
      if (m_handleDialogKeys) m.result |= gui::DLGC_WANTALLKEYS;
      return;
    case gui::CM_MOUSEENTER:
    case gui::CM_MOUSELEAVE:
      gui::CustomComboBox::EditWndProc(m);
      UpdateHot();
      return;
    default:
      break;
  }
  gui::CustomComboBox::EditWndProc(m);
}

void TZvAdvancedComboBox::ListWndProc(gui::Message& m) {
  if (ListHook) ListHook(m);
  gui::CustomComboBox::ListWndProc(m);
}

void TZvAdvancedComboBox::DropDown() {
  gui::CustomComboBox::DropDown();
  // With a box 150 wide, a setting of 200 is passed on as it is, while 100 becomes 0.
  SetDroppedWidth(m_dropDownWidth >= Width() ? m_dropDownWidth : 0);
}

void TZvAdvancedComboBox::CloseUp() {
  gui::CustomComboBox::CloseUp();
  // The button is drawn pressed while the list is down, so it has to be drawn again once the list
  // is closed.
  Invalidate();
}

void TZvAdvancedComboBox::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::WM_GETDLGCODE:
      m.result = gui::DLGC_WANTARROWS | gui::DLGC_WANTCHARS | (m_handleDialogKeys ? gui::DLGC_WANTALLKEYS : 0);
      return;
    case gui::WM_ERASEBKGND:
      // A nonzero result tells Windows that the background needs no erasing, which avoids a flash
      // before Paint.
      m.result = 1;
      return;
    case gui::CM_MOUSEENTER:
    case gui::CM_MOUSELEAVE:
      gui::CustomComboBox::Dispatch(m);
      UpdateHot();
      return;
    case gui::CM_FONTCHANGED:
      gui::CustomComboBox::Dispatch(m);
      // Every kept width was measured in the old font, so the running maximum is rebuilt after the
      // base has taken the new one.
      if (m_horizontalScroll) RecalcExtent();
      return;
    case gui::CM_HINTSHOW:
      gui::CustomComboBox::Dispatch(m);
      m_hint.HintShow(*this, m);
      return;
    case gui::WM_THEMECHANGED:
      m_theme.ThemeChanged();
      Invalidate();
      m.result = 1;
      return;
    case gui::ZVM_IMAGEFORMREPAINT:
      Invalidate();
      Broadcast(m);
      return;
    default:
      break;
  }
  gui::CustomComboBox::Dispatch(m);
}

// The edit part covers most of the box: the box is hot while the pointer is over either.
void TZvAdvancedComboBox::UpdateHot() {
  gui::Application& app = gui::Application::Current();
  const gui::Control* under = app.FindControlAt(app.CursorPos());
  // The pointer's place is looked up rather than taken from the message: crossing from the box to
  // its edit part sends a leave and an enter, yet the box stays hot. A disabled box is never hot.
  const bool hot = Enabled() && under && (under == this || under == &EditPart());
  if (hot == m_hot) return;
  m_hot = hot;
  if (m_theme.IsThemeApplied() || (m_flat && !HasFocus() && m_activeBorderType != m_inactiveBorderType && !m_btnThinFrame) ||
      (m_flat && m_inactiveBorderType == fbtColorLineBorder && m_lineBorderActiveColor != m_lineBorderInactiveColor))
    Invalidate();
}

// --- Painting ------------------------------------------------------------------------------------

void TZvAdvancedComboBox::Paint() {
  gui::CustomComboBox::Paint();
  PaintFrameAndButton(GetCanvas());
}

void TZvAdvancedComboBox::PaintFrameAndButton(gui::Canvas& canvas) {
  const gui::Rect rect{0, 0, Width(), Height()};
  const bool dropped = DroppedDown();
  const bool focused = HasFocus();
  const int scrollWidth = gui::GetSystemMetrics(gui::SM_CXVSCROLL);
  // The order decides when several apply: disabled wins over dropped, and dropped over hot.
  const int state = !Enabled() ? kButtonDisabled : dropped ? kButtonPressed : m_hot ? kButtonHot : kButtonNormal;

  if (m_theme.IsThemeApplied()) {
    gui::Rect inner = ClientRect();
    // The text area is cut out of the clip so that the theme's background cannot cover it. With a
    // client area of 150 x 22 and a scroll bar width of 17, the cut runs from 2 to 131 across and
    // from 2 to 20 down.
    inner.right -= scrollWidth;
    inner = inner.Inflated(-2, -2);
    gui::Canvas::StateSaver save(canvas);
    canvas.ExcludeClipRect(inner);
    // If the theme cannot draw, control falls through to the plain frame below, and leaving this
    // block restores the clip first.
    if (gui::Succeeded(gui::CurrentThemeProvider().DrawBackground(m_theme.Handle(), canvas, 0, 0, rect, nullptr))) {
      gui::Rect button = rect.Inflated(-1, -1);
      button.left = button.right - scrollWidth;
      DrawThemeBackgroundOfClass(u"COMBOBOX", canvas, gui::CP_DROPDOWNBUTTON, state, button);
      return;
    }
  }

  TZvFlatBorderType type = fbtSunken;
  // Without Flat the border stays sunken, and focus or hover does not change its type.
  if (m_flat) type = focused || m_hot ? m_activeBorderType : m_inactiveBorderType;
  const bool active = focused || m_hot;
  DrawFlatBorder(canvas, rect, type, kZvAllBorderSides, active ? m_lineBorderActiveColor : m_lineBorderInactiveColor,
                 GetColor(), active, Enabled());

  // A box in the window colour gets a button in the face colour; any other colour is carried over
  // to the button.
  const gui::Color buttonColor = GetColor() == gui::clWindow ? gui::clBtnFace : GetColor();
  gui::Rect button = ClientRect().Inflated(-2, -2);
  button.left = button.right - scrollWidth;
  canvas.FillRect(button, m_btnTransparent ? GetColor() : buttonColor);
  if (!m_btnTransparent) {
    // A flat button still gets a raised or pressed edge while the list is down, so that the open
    // state shows.
    if (!m_btnFlat || dropped) {
      if (m_flat && type == fbtColorLineBorder) {
        DrawFlatBorder(canvas, button, type, kZvAllBorderSides,
                       active ? m_lineBorderActiveColor : m_lineBorderInactiveColor, buttonColor, active, Enabled());
      } else {
        // Always true without Flat. With Flat it needs both a button without the thin frame and a
        // focused or hot box.
        const bool full = !(m_flat && (m_btnThinFrame || (!focused && !m_hot)));
        DrawBevel(canvas, button, buttonColor, full, dropped, m_btnThinFrame);
      }
    } else {
      canvas.SetBrush(gui::Brush::SolidColor(gui::clBtnShadow));
      canvas.FrameRect(button);
    }
  }
  // The arrow comes last because the fill and the edges would cover it.
  DrawArrow(canvas, button, TZvArrowDirection::Down, Enabled(), GetFont().color);
}

}  // namespace zv
