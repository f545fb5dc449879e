#pragma once
// Inside gui/qt only: the desktop's clipboard (Qt's) as the layer's Clipboard. The widget
// library breaks lines with CR LF, the desktop with LF: text read from the clipboard gets CR LF
// line ends (a lone CR or LF becomes CR LF), text written to it gets LF ones.

#include "gui/clipboard.h"

namespace gui {

class QtClipboard : public Clipboard {
 public:
  std::optional<std::u16string> Text() const override;
  void SetText(std::u16string_view text) override;
  void Clear() override;
};

// The line-end conversions, for the clipboard and its tests.
std::u16string ToCrLfLines(std::u16string_view text);
std::u16string ToLfLines(std::u16string_view text);

}  // namespace gui
