#pragma once
// A font as the widget library describes one: a face name, a height in pixels with the
// platform's sign convention, a style and a colour. A value; the text engine turns it into
// something that draws.
//
// Height: negative = the character (em) height in pixels (-11 is the toolkit's 8-point default
// at 96 pixels per inch); positive = the cell height (ascent + descent); 0 = the default (-11).
// Face names are drawn with an installed family through one table (FontFamilyFor), so that the
// names of the other platform ("MS Sans Serif", "Tahoma", ...) draw with the pinned DejaVu faces
// and text measures the same on every machine (a program may first load the faces its window was
// designed in, which then draw those names: gui/qt/design_faces.h). The charset is kept for
// callers that pass it on; drawing ignores it (every text is UTF-16).

#include <cstdint>
#include <string>
#include <string_view>

#include "gui/color.h"

namespace gui {

enum FontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using FontStyles = std::uint8_t;

constexpr std::uint8_t ANSI_CHARSET = 0;
constexpr std::uint8_t DEFAULT_CHARSET = 1;
constexpr std::uint8_t SYMBOL_CHARSET = 2;
constexpr std::uint8_t RUSSIAN_CHARSET = 204;

struct Font {
  std::u16string name = u"MS Sans Serif";
  int height = -11;
  FontStyles style = 0;
  Color color = clWindowText;
  std::uint8_t charset = DEFAULT_CHARSET;

  bool Has(FontStyle s) const { return (style & s) != 0; }
  // The size in points at 96 pixels per inch: -MulDiv(height, 72, 96), as the toolkit computes
  // it (so a positive cell height gives a negative size).
  int PointSize() const;
  // height := -MulDiv(points, 96, 72).
  void SetPointSize(int points);

  friend bool operator==(const Font&, const Font&) = default;
};

// The em height in pixels that a negative or zero height asks for (11 for 0); positive heights
// (cell heights) need the face's metrics and are resolved by the text engine.
int EmHeightOf(int height);

// The installed family that draws a face name, compared without regard to case: the sans-serif
// faces of the other platform -> "DejaVu Sans", its fixed-pitch faces -> "DejaVu Sans Mono", its
// serif faces -> "DejaVu Serif"; every other name -> "DejaVu Sans".
std::string FontFamilyFor(std::u16string_view name);

}  // namespace gui
