#pragma once
// The look of the library's scroll bar: its parts painted from the model's geometry and press
// state onto a canvas whose origin is the bar's client top-left, in one of three looks:
// - themed: the "SCROLLBAR" parts of the theme provider (arrow buttons with their direction and
//   state, the two track halves, the thumb and its gripper);
// - classic and flat: arrow buttons and thumb as bevels (full, flat or thin after Flat,
//   ActiveFlat and ThinFrames), arrow glyphs greyed where the bar cannot scroll, grip lines on
//   a thumb longer than 14 pixels, and the track in the scroll-bar colour or the shared dither
//   of Color and its light colour; a page area held down under the pointer in the dark colour.
// With OwnerDraw every part is first offered to OnDrawPart.

#include "ZeVido/zv_scroll_bar_model.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/theme_provider.h"

namespace zv {

struct TZvScrollBarLook {
  gui::Color color = gui::clBtnFace;  // the bar's Color
  bool enabled = true;
  bool focused = false;
  // An open "SCROLLBAR" theme of the current provider; 0 for the classic look.
  gui::ThemeHandle theme = 0;
};

// The light and dark shades of a bar colour: the button highlight and shadow for the button face,
// else the colour with its lightness L raised or lowered by L / 4 (within the 0..252 scale).
gui::Color ScrollBarLightColor(gui::Color color);
gui::Color ScrollBarDarkColor(gui::Color color);

void PaintScrollBar(gui::Canvas& canvas, const TZvScrollBarModel& bar, const TZvScrollBarLook& look);

}  // namespace zv
