#pragma once
// Text drawn normally, shadowed or raised, through the wide text routine: shadowed text is first
// drawn 2 pixels right and down in button shadow, raised text 1 pixel left and up in button
// highlight; then the text in the font's colour. The canvas's text colour is left as it was.

#include "ZeVido/zv_draw_text.h"
#include "gui/canvas.h"
#include "gui/rect.h"

#include <string_view>

enum TZvTextDrawType { tdtNormal, tdtShadowed, tdtRaised };

namespace zv {

// Answers the routine's height of the text.
int DrawTextEffect(gui::Canvas& canvas, std::u16string_view text, const gui::Rect& rect, unsigned flags,
                   TZvTextDrawType type);

}  // namespace zv
