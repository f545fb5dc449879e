#pragma once
// TZvCustomLabel: the library's windowless static text over the toolkit's label (alignment,
// vertical layout, word wrap, accelerator characters that focus FocusControl, transparency, auto
// size). It measures and paints through TZvLabelPainter, so a descendant (TZvLabel) adds effects
// and styles by what EffectsLook answers and by overriding the painter's drawing steps.
//
// Auto size measures with the look, so the bounds take in what an effect or a style draws beside
// the text; they follow the caption, the font, word wrap and accelerators as the toolkit's label
// does, and a look that measures differently (not while the label is read from its form, and
// once more when loading ends); a right-aligned label keeps its right edge.

#include "ZeVido/zv_label_painter.h"
#include "ZeVido/zv_text_alignment.h"
#include "gui/custom_label.h"

namespace zv {

class TZvCustomLabel : public gui::CustomLabel, public TZvLabelPainter {
 public:
  explicit TZvCustomLabel(gui::Component* owner = nullptr);

  TAlignment Alignment() const { return GetAlignment(); }

  // The caption, font, enabling, alignment, layout, word wrap and accelerators over EffectsLook.
  TZvLabelLook LabelLook() const override;

 protected:
  // The effect and style properties of the look: the defaults here.
  virtual TZvLabelLook EffectsLook() const { return TZvLabelLook(); }
  void AdjustBounds() override;
  // The caption with its effect and style on the label's canvas (measured with DT_CALCRECT).
  void DoDrawText(gui::Rect& rect, unsigned flags) override;
  // Flicker-free, through a bitmap of the label's size.
  void Paint() override;
  // Fits the bounds, and takes the parent's colour again when it follows it.
  void Loaded() override;
};

}  // namespace zv
