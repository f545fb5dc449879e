/*
 * Draws a windowless caption and keeps its bounds fitted to it. Painting and measuring both go
 * through DoDrawText with the flags from DrawFlags, so a measured size matches what is drawn.
 * Setters and messages that change the text's extent lead to AdjustBounds, while alignment and
 * layout changes only repaint. While the label is being read, sizing is skipped and Loaded makes
 * up for it.
 */
#include "gui/custom_label.h"

#include "gui/accelerator.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"
#include "gui/win_control.h"

namespace gui {

CustomLabel::CustomLabel(Component* owner) : GraphicControl(owner) {
  SetControlStyle(ControlStyle() | csOpaque | csReplicatable);
  SetBounds(0, 0, 65, 17);
}

CustomLabel::~CustomLabel() = default;

void CustomLabel::SetAlignment(Alignment value) {
  if (value == m_alignment) return;
  m_alignment = value;
  Invalidate();
}

void CustomLabel::SetLayout(TextLayout value) {
  if (value == m_layout) return;
  m_layout = value;
  Invalidate();
}

void CustomLabel::SetAutoSize(bool value) {
  if (value == m_autoSize) return;
  m_autoSize = value;
  AdjustBounds();
}

void CustomLabel::SetShowAccelChar(bool value) {
  if (value == m_showAccelChar) return;
  m_showAccelChar = value;
  AdjustBounds();
  Invalidate();
}

void CustomLabel::SetWordWrap(bool value) {
  if (value == m_wordWrap) return;
  m_wordWrap = value;
  AdjustBounds();
  Invalidate();
}

void CustomLabel::SetTransparent(bool value) {
  if (value == Transparent()) return;
  SetControlStyle(value ? ControlStyle() & ~csOpaque : ControlStyle() | csOpaque);
  Invalidate();
}

void CustomLabel::SetFocusControl(WinControl* control) {
  if (control == m_focusControl) return;
  if (m_focusControl) m_focusControl->RemoveFreeNotification(this);
  m_focusControl = control;
  // Without this request a destroyed control would leave m_focusControl dangling; Notification
  // clears the pointer.
  if (control) control->FreeNotification(this);
}

unsigned CustomLabel::DrawFlags() const {
  // Indexed by the Alignment value, so the entries must stay in the enum's order: left, right,
  // centre.
  static constexpr unsigned kAlign[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
  return DT_EXPANDTABS | (m_wordWrap ? DT_WORDBREAK : 0) | kAlign[m_alignment];
}

void CustomLabel::DoDrawText(Rect& rect, unsigned flags) {
  std::u16string text = GetLabelText();
  // DrawText makes an empty text 0 high; measuring a space instead gives an empty caption one
  // line's height.
  if ((flags & DT_CALCRECT) && (text.empty() || (m_showAccelChar && text == u"&"))) text += u' ';
  if (!m_showAccelChar) flags |= DT_NOPREFIX;
  Canvas& canvas = GetCanvas();
  canvas.SetFont(GetFont());
  canvas.SetBkMode(TRANSPARENT);
  // Measuring takes the plain path even when disabled: DrawDisabledText works on copies of the
  // rectangle, so a measured size would not come back.
  if (!Enabled() && !(flags & DT_CALCRECT)) {
    DrawDisabledText(canvas, text, rect, flags);
    return;
  }
  DrawText(canvas, text, rect, flags);
}

void CustomLabel::Paint() {
  Canvas& canvas = GetCanvas();
  Rect r = ClientRect();
  if (!Transparent()) canvas.FillRect(r, GetColor());
  canvas.SetBrush(Brush::ClearBrush());
  unsigned flags = DrawFlags();
  if (m_layout != tlTop) {
    Rect calc = r;
    DoDrawText(calc, flags | DT_CALCRECT);
    // In a label 40 high, text 17 high moves down 23 pixels for tlBottom and 11 when centred.
    int dy = m_layout == tlBottom ? Height() - calc.bottom : (Height() - calc.bottom) / 2;
    r = r.Translated(0, dy);
  }
  DoDrawText(r, flags);
}

void CustomLabel::AdjustBounds() {
  if (Reading() || !m_autoSize) return;
  Rect r = ClientRect();
  DoDrawText(r, DrawFlags() | DT_CALCRECT);
  int left = Left();
  // A right-aligned label at 100, 65 wide, whose text now measures 40 moves to 125, so its right
  // edge stays at 165.
  if (m_alignment == taRightJustify) left += Width() - r.right;
  SetBounds(left, Top(), r.right, r.bottom);
}

void CustomLabel::Dispatch(Message& m) {
  switch (m.msg) {
    case CM_TEXTCHANGED:
    case CM_FONTCHANGED:
      Invalidate();
      AdjustBounds();
      return;
    case CM_DIALOGCHAR:
      if (m_focusControl && Enabled() && m_showAccelChar && IsAccel(static_cast<char16_t>(m.key), Text()) &&
          m_focusControl->CanFocus()) {
        m_focusControl->SetFocus();
        m.result = 1;
      }
      return;
    default:
      GraphicControl::Dispatch(m);
      return;
  }
}

void CustomLabel::Loaded() {
  GraphicControl::Loaded();
  AdjustBounds();
}

void CustomLabel::Notification(Component* component, Operation operation) {
  GraphicControl::Notification(component, operation);
  if (operation == opRemove && component == m_focusControl) m_focusControl = nullptr;
}

}  // namespace gui
