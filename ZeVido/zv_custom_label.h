#pragma once
// TZvCustomLabel: the windowless static text of the library, with the toolkit label's behaviour:
// alignment, vertical layout, word wrap, accelerator characters (Alt + the marked letter focuses
// FocusControl), transparency and auto size. It paints through TZvLabelPainter, so a descendant
// (TZvLabel) adds effects and styles by what LabelLook answers and by overriding the painter's
// drawing steps.
//
// Auto size: the bounds follow the caption whenever the caption, the font, word wrap,
// accelerators or a look that measures differently change (not while the label is read from its
// form, and once more when loading ends); a right-aligned label keeps its right edge.

#include "ZeVido/zv_label_painter.h"
#include "ZeVido/zv_text_alignment.h"
#include "gui/graphic_control.h"
#include "gui/win_control.h"

namespace zv {

class TZvCustomLabel : public gui::GraphicControl, public TZvLabelPainter {
 public:
  explicit TZvCustomLabel(gui::Component* owner = nullptr);

  TAlignment Alignment() const { return m_alignment; }
  void SetAlignment(TAlignment alignment);
  bool AutoSize() const { return m_autoSize; }
  virtual void SetAutoSize(bool autoSize);
  TTextLayout Layout() const { return m_layout; }
  void SetLayout(TTextLayout layout);
  bool ShowAccelChar() const { return m_showAccelChar; }
  void SetShowAccelChar(bool show);
  bool WordWrap() const { return m_wordWrap; }
  void SetWordWrap(bool wordWrap);
  // A transparent label shows its parent's pixels around the text; an opaque one fills its
  // rectangle with its colour.
  bool Transparent() const { return m_transparent; }
  void SetTransparent(bool transparent);
  // The control its accelerator focuses.
  gui::WinControl* FocusControl() const { return m_focusControl; }
  void SetFocusControl(gui::WinControl* control);

  // The caption, font, enabling, alignment, layout, word wrap and accelerators over EffectsLook.
  TZvLabelLook LabelLook() const override;

 protected:
  // The effect and style properties of the look: the defaults here.
  virtual TZvLabelLook EffectsLook() const { return TZvLabelLook(); }
  // Fits the bounds to the caption when AutoSize (see above).
  virtual void AdjustBounds();
  void Paint() override;
  // Fits the bounds, and takes the parent's colour again when it follows it.
  void Loaded() override;
  void Dispatch(gui::Message& message) override;
  void Notification(gui::Component* component, gui::Operation operation) override;

 private:
  TAlignment m_alignment = taLeftJustify;
  bool m_autoSize = true;
  TTextLayout m_layout = tlTop;
  bool m_showAccelChar = true;
  bool m_wordWrap = false;
  bool m_transparent = false;
  gui::WinControl* m_focusControl = nullptr;
};

}  // namespace zv
