#pragma once
// The Unicode hint of a label or button of the library: kept as wide text, and handed to the
// toolkit's 8-bit Hint of the control as a packed hint (zv_packed_hint.h), so that the hint
// machinery, which carries 8-bit text, carries it whole.

#include "ZeVido/zv_fstring.h"
#include "gui/control.h"
#include "gui/message.h"

namespace zv {

class TZvWideHint {
 public:
  const TZvFString& Get() const { return m_hint; }
  // Stores the hint and sets the control's 8-bit Hint to its packed form.
  void Set(gui::Control& control, const TZvFString& hint);
  // CM_HINTSHOW, after the control's inherited handling: the hint-info string becomes what
  // HintShowString answers (empty, and no hint shown, for an empty wide hint).
  void HintShow(const gui::Control& control, gui::Message& message) const;

 private:
  TZvFString m_hint;
};

}  // namespace zv
