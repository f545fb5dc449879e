#pragma once
// The platform's text layout and drawing (DrawText) for the layer's own controls: lays a text out
// in a rectangle by DT_* flags (draw_text_flags.h) and draws it in the canvas's font and text
// colour, its background by the canvas's background mode.
//
// Lines: CR LF, LF CR, and a lone CR or LF each end a line (with DT_SINGLELINE they are left
// out). DT_WORDBREAK breaks lines between words where the next word would cross the right edge
// (a word wider than the rectangle stays whole); the blanks at a break are not drawn.
// DT_EXPANDTABS puts tab stops every eight average character widths; without it a tab is an
// ordinary character. Alignment: DT_LEFT, DT_CENTER, DT_RIGHT for every line; DT_VCENTER and
// DT_BOTTOM for a single line. Unless DT_NOCLIP, nothing is drawn outside the rectangle.
//
// Prefixes: '&' before a character makes it the accelerator, drawn underlined (DT_HIDEPREFIX:
// not underlined; DT_PREFIXONLY: only the underline is drawn); "&&" is a literal '&';
// DT_NOPREFIX takes every '&' literally.
//
// DT_CALCRECT draws nothing and sets the rectangle's right and bottom to fit the laid-out text
// (an empty text is 0 wide and 0 high). The result is the text's height in pixels.

#include <string_view>

#include "gui/canvas.h"
#include "gui/rect.h"

namespace gui {

int DrawText(Canvas& canvas, std::u16string_view text, Rect& rect, unsigned format);

// Disabled text, embossed: in the button highlight colour one pixel right and down, then in the
// button shadow colour in place.
void DrawDisabledText(Canvas& canvas, std::u16string_view text, const Rect& rect, unsigned format);

// The text without its prefix characters ("&File" -> "File", "&&" -> "&").
std::u16string StripPrefixes(std::u16string_view text);

}  // namespace gui
