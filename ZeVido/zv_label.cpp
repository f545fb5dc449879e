/*
 * Keeps the label's effect and style settings in one look structure, which the painting code gets
 * through EffectsLook. Setters pass through one of two helpers: one for settings that only change
 * pixels, one for those that can change the measured size. Either way the value is stored even
 * while it has no visible effect, so a later change of effect, style or enabled state finds it.
 */
#include "ZeVido/zv_label.h"

#include "gui/code_page.h"

namespace zv {

TZvLabel::TZvLabel(gui::Component* owner) : TZvCustomLabel(owner) { SetTransparent(true); }

std::string TZvLabel::AnsiCaption() const { return gui::WideToAnsi(Caption()); }

template <class T>
void TZvLabel::SetShown(T& field, T value, bool shows) {
  if (field == value) return;
  field = value;
  if (shows) Invalidate();
}

template <class T>
void TZvLabel::SetMeasured(T& field, T value, bool refit) {
  if (field == value) return;
  field = value;
  if (!refit) return;
  // The bounds are fitted before the repaint is asked for, so the label is redrawn at its new
  // size.
  AdjustBounds();
  Invalidate();
}

void TZvLabel::SetEffect(TZvLabelEffectStyle effect) { SetMeasured(m_look.effect, effect, true); }
void TZvLabel::SetStyle(TZvLabelTextStyle style) { SetMeasured(m_look.style, style, true); }

void TZvLabel::SetDepth(int depth) {
  // A negative depth is ignored and the old one kept; zero is allowed and draws no extrusion
  // layers.
  if (depth < 0) return;
  SetMeasured(m_look.depth, depth, m_look.effect == lesExtrude);
}

void TZvLabel::SetExtrudePosition(TZvLabelExtrudePosition position) {
  SetMeasured(m_look.extrudePosition, position, m_look.effect == lesExtrude);
}

void TZvLabel::SetStriated(bool striated) { SetShown(m_look.striated, striated, m_look.effect == lesExtrude); }
void TZvLabel::SetFarColor(gui::Color color) { SetShown(m_look.farColor, color, m_look.effect == lesExtrude); }
void TZvLabel::SetNearColor(gui::Color color) { SetShown(m_look.nearColor, color, m_look.effect == lesExtrude); }
void TZvLabel::SetXOffset(int offset) { SetShown(m_look.xOffset, offset, m_look.effect == lesShadow); }
void TZvLabel::SetYOffset(int offset) { SetShown(m_look.yOffset, offset, m_look.effect == lesShadow); }
void TZvLabel::SetShadowColor(gui::Color color) { SetShown(m_look.shadowColor, color, m_look.effect == lesShadow); }
void TZvLabel::SetDarkColor(gui::Color color) { SetShown(m_look.darkColor, color, Embossing()); }
void TZvLabel::SetLightColor(gui::Color color) { SetShown(m_look.lightColor, color, Embossing()); }
void TZvLabel::SetOutlineColor(gui::Color color) { SetShown(m_look.outlineColor, color, m_look.style == ltsOutlined); }
void TZvLabel::SetDisabledDarkColor(gui::Color color) { SetShown(m_look.disabledDarkColor, color, !Enabled()); }
void TZvLabel::SetDisabledLightColor(gui::Color color) { SetShown(m_look.disabledLightColor, color, !Enabled()); }

void TZvLabel::Dispatch(gui::Message& m) {
  // The base class handles the message first, so m_hint works on a hint message the base has
  // already seen.
  TZvCustomLabel::Dispatch(m);
  if (m.msg == gui::CM_HINTSHOW) m_hint.HintShow(*this, m);
}

}  // namespace zv
