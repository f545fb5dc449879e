#pragma once
// The toolkit's label: a windowless caption drawn by DrawText, that can size itself to its text
// and pass its accelerator to another control. The widget library's label derives from it.
//
// Text: every line break of the caption (CR LF, LF CR, CR, LF) starts a new line; '&' marks the
// accelerator unless ShowAccelChar is off. AutoSize fits the bounds to the text after every
// change that moves it (caption, font, word wrap, accelerator display), keeping the right edge
// of a right-aligned label and the left edge of others; an empty caption keeps one line's height.
// A disabled label draws its text embossed. A Transparent label draws only its text over its
// parent's pixels; otherwise it fills its rectangle with Color first.

#include "gui/alignment.h"
#include "gui/graphic_control.h"

namespace gui {

class WinControl;

class CustomLabel : public GraphicControl {
 public:
  explicit CustomLabel(Component* owner = nullptr);
  ~CustomLabel() override;

  Alignment GetAlignment() const { return m_alignment; }
  void SetAlignment(Alignment value);
  TextLayout Layout() const { return m_layout; }
  void SetLayout(TextLayout value);
  bool AutoSize() const { return m_autoSize; }
  virtual void SetAutoSize(bool value);
  bool ShowAccelChar() const { return m_showAccelChar; }
  void SetShowAccelChar(bool value);
  bool WordWrap() const { return m_wordWrap; }
  void SetWordWrap(bool value);
  bool Transparent() const { return !(ControlStyle() & csOpaque); }
  void SetTransparent(bool value);
  // The control the accelerator focuses.
  WinControl* FocusControl() const { return m_focusControl; }
  void SetFocusControl(WinControl* control);

 protected:
  // Fits the bounds to the text (with AutoSize, not while reading).
  virtual void AdjustBounds();
  // Draws (or with DT_CALCRECT measures) the caption in `rect` on the label's canvas.
  virtual void DoDrawText(Rect& rect, unsigned flags);
  // The text DoDrawText shows.
  virtual std::u16string GetLabelText() const { return Text(); }
  void Paint() override;
  void Dispatch(Message& message) override;
  void Loaded() override;
  void Notification(Component* component, Operation operation) override;

 private:
  unsigned DrawFlags() const;

  Alignment m_alignment = taLeftJustify;
  TextLayout m_layout = tlTop;
  bool m_autoSize = true;
  bool m_showAccelChar = true;
  bool m_wordWrap = false;
  WinControl* m_focusControl = nullptr;
};

class Label : public CustomLabel {
 public:
  explicit Label(Component* owner = nullptr) : CustomLabel(owner) {}
};

}  // namespace gui
