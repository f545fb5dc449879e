#pragma once
// The arithmetic of the library's hint window (zv_hint_window.h): how large it is for a text, and
// where it goes on the desktop.

#include "gui/canvas.h"
#include "gui/font.h"
#include "gui/rect.h"

#include <string_view>

namespace zv {

// The window size for a plain text, as (0, 0, W, H): the text laid out in the font by the wide
// text routine without accelerators, wrapped at maxWidth with wordWrap (a maxWidth of 0 means
// no limit), plus 6 pixels of width and 2 of height.
gui::Rect CalcPlainHintRect(gui::Canvas& canvas, const gui::Font& font, std::u16string_view text, int maxWidth,
                            bool wordWrap);

// The window size for a text of the given measured size (HTML text): 6 pixels wider and 4 taller.
gui::Rect HintRectForTextSize(gui::Size textSize);

// The bounds of a hint window asked for at `rect`: 4 pixels taller, then moved onto the desktop
// (whose origin need not be (0, 0)): back from the right and bottom edges, then onto the left and
// top edges, so that a window larger than the desktop shows its top-left part.
gui::Rect PlaceHintOnDesktop(const gui::Rect& rect, const gui::Rect& desktop);

}  // namespace zv
