/*
 * Feeds the toolkit label's current properties to the painter, which measures and draws from them.
 * LabelLook starts from EffectsLook and then overwrites the shared fields, so a caption or font
 * set there is lost.
 */
#include "ZeVido/zv_custom_label.h"

#include "gui/text_engine.h"

namespace zv {

TZvCustomLabel::TZvCustomLabel(gui::Component* owner) : gui::CustomLabel(owner) {}

TZvLabelLook TZvCustomLabel::LabelLook() const {
  TZvLabelLook look = EffectsLook();
  look.caption = Caption();
  look.font = GetFont();
  look.enabled = Enabled();
  look.alignment = GetAlignment();
  look.layout = Layout();
  look.wordWrap = WordWrap();
  look.showAccelChar = ShowAccelChar();
  return look;
}

void TZvCustomLabel::AdjustBounds() {
  if (Reading() || !AutoSize()) return;
  SetBoundsRect(AutoSizeBounds(gui::CurrentTextEngine(), BoundsRect()));
}

void TZvCustomLabel::DoDrawText(gui::Rect& rect, unsigned flags) { TZvLabelPainter::DoDrawText(GetCanvas(), rect, flags); }

void TZvCustomLabel::Paint() { PaintLabel(GetCanvas(), {Width(), Height()}, Transparent(), GetColor()); }

void TZvCustomLabel::Loaded() {
  gui::CustomLabel::Loaded();
  // ParentColor is already true here, so it passes through false to make the second call a real
  // change.
  if (ParentColor()) {
    SetParentColor(false);
    SetParentColor(true);
  }
}

}  // namespace zv
