#pragma once
// TZvTextMeasurer: how the editor measures text in its font. The editor hands it the text as it
// is drawn (password-masked, tabs expanded). An editor without a measurer has no window: every
// width is 0, nothing wraps and caret placement only stores coordinates.
//
// Widths add up, as the layer's text engine keeps them: a run is as wide as its characters
// measured one by one (a surrogate pair is one character). The editor fits text into a line by
// adding its characters' widths.

#include <string_view>

class TZvTextMeasurer {
 public:
  virtual ~TZvTextMeasurer() = default;

  // The width in pixels of the run as drawn.
  virtual int TextWidth(std::u16string_view text) const = 0;
  // The height of the font's characters (ascent + descent): the caret's height.
  virtual int CharHeight() const = 0;
  // The font's em height in pixels (the absolute value of a negative font height); the editor's
  // lines are two pixels taller.
  virtual int FontHeight() const = 0;
  // A bold font gets a caret twice as wide.
  virtual bool FontBold() const { return false; }
};
