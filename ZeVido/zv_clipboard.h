#pragma once
// TZvClipboard: the system clipboard as the editor uses it, as Unicode text.

#include "ZeVido/zv_fstring.h"

class TZvClipboard {
 public:
  virtual ~TZvClipboard() = default;
  // The clipboard's text; empty when it holds none.
  virtual TZvFString GetText() = 0;
  // Replaces the clipboard's content with the text.
  virtual void SetText(const TZvFString& text) = 0;
};
