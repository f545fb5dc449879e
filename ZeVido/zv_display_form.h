#pragma once
// TZvDisplayForm: the editor's text as it is drawn and measured. With a password character every
// character but CR and LF becomes that character; then every TAB becomes TabSpaces spaces. A
// surrogate pair is one character throughout: it is masked as one, and no count that this class
// returns ends between its two halves.
//
// Counts and columns are code units of the source text (not of the display form), so that a
// caller can cut the source text with them. Without a measurer (an editor with no window) every
// width and every count is 0.

#include "ZeVido/zv_fstring.h"

#include <cstddef>
#include <string_view>

class TZvTextMeasurer;

class TZvDisplayForm {
 public:
  const TZvTextMeasurer* Measurer() const { return m_measurer; }
  void SetMeasurer(const TZvTextMeasurer* measurer) { m_measurer = measurer; }
  // The mask: empty for none, else one character (one or two code units).
  const TZvFString& Mask() const { return m_mask; }
  // Takes the first character of the text as the mask.
  void SetMask(std::u16string_view passwordChar);
  int TabSpaces() const { return m_tabSpaces; }
  // Values of 0 or less are ignored.
  void SetTabSpaces(int spaces);

  TZvFString Form(std::u16string_view text) const;
  // The width of the text's display form.
  int Width(std::u16string_view text) const;
  // The width of the display form of the character that starts at `i`.
  int CharWidth(std::u16string_view text, int i) const;
  // How many code units of text from `start` on fit in `width` as drawn; `used`, when given,
  // receives their width. Only the characters that fit and the first one that does not are
  // measured, so a line of a long text costs that line's length.
  int CharsThatFit(int width, std::u16string_view text, int start = 0, int* used = nullptr) const;
  // How many code units of text just before `column` fit in `width` as drawn.
  int CharsBeforeThatFit(int width, std::u16string_view text, int column) const;
  // The display-form length of the character that starts at `i`.
  int FormLength(std::u16string_view text, int i) const;

 private:
  const TZvTextMeasurer* m_measurer = nullptr;
  TZvFString m_mask;
  int m_tabSpaces = 4;
};
