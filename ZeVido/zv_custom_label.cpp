#include "ZeVido/zv_custom_label.h"

#include "ZeVido/zv_accel_char.h"
#include "gui/text_engine.h"

namespace zv {

TZvCustomLabel::TZvCustomLabel(gui::Component* owner) : gui::GraphicControl(owner) {
  SetControlStyle(ControlStyle() | gui::csOpaque | gui::csReplicatable);
  SetBounds(0, 0, 65, 17);
}

void TZvCustomLabel::SetAlignment(TAlignment alignment) {
  if (alignment == m_alignment) return;
  m_alignment = alignment;
  Invalidate();
}

void TZvCustomLabel::SetAutoSize(bool autoSize) {
  if (autoSize == m_autoSize) return;
  m_autoSize = autoSize;
  AdjustBounds();
}

void TZvCustomLabel::SetLayout(TTextLayout layout) {
  if (layout == m_layout) return;
  m_layout = layout;
  Invalidate();
}

void TZvCustomLabel::SetShowAccelChar(bool show) {
  if (show == m_showAccelChar) return;
  m_showAccelChar = show;
  AdjustBounds();
  Invalidate();
}

void TZvCustomLabel::SetWordWrap(bool wordWrap) {
  if (wordWrap == m_wordWrap) return;
  m_wordWrap = wordWrap;
  AdjustBounds();
  Invalidate();
}

void TZvCustomLabel::SetTransparent(bool transparent) {
  if (transparent == m_transparent) return;
  m_transparent = transparent;
  SetControlStyle(transparent ? ControlStyle() & ~gui::csOpaque : ControlStyle() | gui::csOpaque);
  Invalidate();
}

void TZvCustomLabel::SetFocusControl(gui::WinControl* control) {
  if (control == m_focusControl) return;
  if (m_focusControl) m_focusControl->RemoveFreeNotification(this);
  m_focusControl = control;
  if (control) control->FreeNotification(this);
}

void TZvCustomLabel::Notification(gui::Component* component, gui::Operation operation) {
  gui::GraphicControl::Notification(component, operation);
  if (operation == gui::opRemove && component == m_focusControl) m_focusControl = nullptr;
}

TZvLabelLook TZvCustomLabel::LabelLook() const {
  TZvLabelLook look = EffectsLook();
  look.caption = Caption();
  look.font = GetFont();
  look.enabled = Enabled();
  look.alignment = m_alignment;
  look.layout = m_layout;
  look.wordWrap = m_wordWrap;
  look.showAccelChar = m_showAccelChar;
  return look;
}

void TZvCustomLabel::AdjustBounds() {
  if (Reading() || !m_autoSize) return;
  SetBoundsRect(AutoSizeBounds(gui::CurrentTextEngine(), BoundsRect()));
}

void TZvCustomLabel::Paint() { PaintLabel(GetCanvas(), {Width(), Height()}, m_transparent, GetColor()); }

void TZvCustomLabel::Loaded() {
  gui::GraphicControl::Loaded();
  AdjustBounds();
  if (ParentColor()) {
    SetParentColor(false);
    SetParentColor(true);
  }
}

void TZvCustomLabel::Dispatch(gui::Message& m) {
  switch (m.msg) {
    case gui::CM_TEXTCHANGED:
    case gui::CM_FONTCHANGED:
      gui::GraphicControl::Dispatch(m);
      AdjustBounds();
      return;
    case gui::CM_DIALOGCHAR:
      if (m_focusControl && Enabled() && m_showAccelChar && IsAccel(static_cast<char16_t>(m.key), Caption())) {
        if (m_focusControl->CanFocus()) m_focusControl->SetFocus();
        m.result = 1;
        return;
      }
      break;
    default:
      break;
  }
  gui::GraphicControl::Dispatch(m);
}

}  // namespace zv
