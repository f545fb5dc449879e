#pragma once
// TZvCaretSink: the platform caret that the editor drives. At most one caret exists at a time;
// the editor creates it when it gains the focus and destroys it when it loses it.

#include "gui/rect.h"

class TZvCaretSink {
 public:
  virtual ~TZvCaretSink() = default;
  // A new, hidden caret of this size.
  virtual void CreateCaret(int width, int height) = 0;
  virtual void DestroyCaret() = 0;
  // Moves the caret's top-left corner; the editor hides the caret around a move.
  virtual void MoveCaret(gui::Point topLeft) = 0;
  virtual void ShowCaret() = 0;
  virtual void HideCaret() = 0;
};
