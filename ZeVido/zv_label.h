#pragma once
// TZvLabel: the library's label with a Unicode caption and hint, an optional shadow or extrusion
// behind the text and an embossed, recessed or outlined text style (zv_label_painter.h), drawn
// flicker-free through a bitmap of its size. Transparent by default.
//
// Setters store a changed value and repaint only when the value shows: the embossed and recessed
// colours with those styles, the disabled colours while disabled, the outline colour with the
// outlined style, the shadow's colour and offsets with the shadow, the extrusion's colours and
// stripes with the extrusion. Depth (never negative) and the extrusion's direction re-fit the
// bounds and repaint with the extrusion; Effect and Style always do.
//
// The caption is the control's text (Caption / SetCaption); the toolkit's 8-bit view of it is
// AnsiCaption. Hint is the Unicode hint; the control's 8-bit Hint holds its packed form.

#include "ZeVido/zv_custom_label.h"
#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_label_painter.h"
#include "ZeVido/zv_wide_hint.h"
#include "gui/color.h"

#include <string>

namespace zv {

class TZvLabel : public TZvCustomLabel {
 public:
  explicit TZvLabel(gui::Component* owner = nullptr);

  // The caption in the system code page.
  std::string AnsiCaption() const;

  // The Unicode hint (hides the control's 8-bit Hint, which AnsiHint reads).
  const TZvFString& Hint() const { return m_hint.Get(); }
  void SetHint(const TZvFString& hint) { m_hint.Set(*this, hint); }
  const std::string& AnsiHint() const { return gui::Control::Hint(); }

  TZvLabelEffectStyle Effect() const { return m_look.effect; }
  void SetEffect(TZvLabelEffectStyle effect);
  TZvLabelTextStyle Style() const { return m_look.style; }
  void SetStyle(TZvLabelTextStyle style);
  int Depth() const { return m_look.depth; }
  void SetDepth(int depth);
  TZvLabelExtrudePosition ExtrudePosition() const { return m_look.extrudePosition; }
  void SetExtrudePosition(TZvLabelExtrudePosition position);
  bool Striated() const { return m_look.striated; }
  void SetStriated(bool striated);
  int XOffset() const { return m_look.xOffset; }
  void SetXOffset(int offset);
  int YOffset() const { return m_look.yOffset; }
  void SetYOffset(int offset);
  gui::Color DarkColor() const { return m_look.darkColor; }
  void SetDarkColor(gui::Color color);
  gui::Color LightColor() const { return m_look.lightColor; }
  void SetLightColor(gui::Color color);
  gui::Color DisabledDarkColor() const { return m_look.disabledDarkColor; }
  void SetDisabledDarkColor(gui::Color color);
  gui::Color DisabledLightColor() const { return m_look.disabledLightColor; }
  void SetDisabledLightColor(gui::Color color);
  gui::Color ShadowColor() const { return m_look.shadowColor; }
  void SetShadowColor(gui::Color color);
  gui::Color FarColor() const { return m_look.farColor; }
  void SetFarColor(gui::Color color);
  gui::Color NearColor() const { return m_look.nearColor; }
  void SetNearColor(gui::Color color);
  gui::Color OutlineColor() const { return m_look.outlineColor; }
  void SetOutlineColor(gui::Color color);

 protected:
  TZvLabelLook EffectsLook() const override { return m_look; }
  void Dispatch(gui::Message& message) override;

 private:
  // Stores a changed value; repaints when it shows.
  template <class T>
  void SetShown(T& field, T value, bool shows);
  // Stores a changed value; re-fits and repaints when `refit`.
  template <class T>
  void SetMeasured(T& field, T value, bool refit);
  bool Embossing() const { return m_look.style == ltsEmbossed || m_look.style == ltsRecessed; }

  TZvLabelLook m_look;  // the effect and style properties
  TZvWideHint m_hint;
};

}  // namespace zv
