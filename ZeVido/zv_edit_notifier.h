#pragma once
// TZvEditNotifier: what the editor tells its control. Every call comes from inside one of the
// editor's operations, on the GUI thread; the defaults do nothing, so a control overrides what
// it needs.

#include "ZeVido/zv_edit_scroll_info.h"

class TZvEditNotifier {
 public:
  virtual ~TZvEditNotifier() = default;
  // OnChange: the text changed (under the rules of NotifyUserChangeOnly).
  virtual void Change() {}
  // The text changed, whatever changed it (also where no OnChange is raised).
  virtual void TextChanged() {}
  // OnSelectionChange: the caret or the selection moved.
  virtual void SelectionChange() {}
  // The text area must be painted again.
  virtual void InvalidateText() {}
  // The scroll bars are to show this (sent only when it differs from what was sent last).
  virtual void ScrollBarsChanged(const TZvEditScrollInfo& info) {}
  // A click wants the focus for the editor; the control gives it and then calls FocusIn.
  virtual void RequestFocus() {}
};
