/*
 * Keeps the wide hint beside the control's packed 8-bit one: Set writes both, and HintShow passes
 * both to HintShowString to get the text shown.
 */
#include "ZeVido/zv_wide_hint.h"

#include "ZeVido/zv_packed_hint.h"
#include "gui/hint_info.h"

namespace zv {

void TZvWideHint::Set(gui::Control& control, const TZvFString& hint) {
  m_hint = hint;
  control.SetHint(PackHint(hint));
}

void TZvWideHint::HintShow(const gui::Control& control, gui::Message& message) const {
  if (!message.hintInfo) return;
  message.hintInfo->hintStr = HintShowString(m_hint, control.Hint(), message.hintInfo->hintStr);
}

}  // namespace zv
