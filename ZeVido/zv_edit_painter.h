#pragma once
// The look of the library's Unicode editor, drawn from its model: the client area (background,
// the visible display lines in their display form, the selection in the highlight colours, the
// corner between two custom scroll bars) and the flat or sunken frame around the window.
//
// Lines are cut in source characters from LeftChar as far as they fit the text area and drawn in
// their display form (password mask, tab expansion), so a TAB before LeftChar never shifts what
// shows. Text is bottom-aligned on each line and clipped to the text rectangle less the margins.
// The caret is not drawn here: the layer draws it over the window.

#include "ZeVido/zv_edit_model.h"
#include "ZeVido/zv_flat_border.h"
#include "gui/bitmap.h"
#include "gui/canvas.h"
#include "gui/color.h"
#include "gui/font.h"
#include "gui/rect.h"

namespace zv {

struct TZvEditLook {
  gui::Font font;
  gui::Color color = gui::clWindow;
  // Disabled text in the grey-text colour rather than the font's.
  bool changeDisabledText = false;
  // The background is already there (a transparent editor shows its parent): nothing is filled.
  bool transparent = false;
  // Tiled from the client's top-left instead of the colour fill, when not empty.
  const gui::Bitmap* background = nullptr;
  // The vertical bar's colour, for the corner between two custom bars.
  gui::Color cornerColor = gui::clBtnFace;
};

// The part of the client area the text bitmap covers: the client less the custom bars shown.
gui::Rect EditTextArea(const TZvEditModel& model);

// Paints the client area on a canvas whose origin is the client's top-left.
void PaintEdit(gui::Canvas& canvas, const TZvEditModel& model, const TZvEditLook& look);

struct TZvEditFrame {
  bool flat = false;
  TZvFlatBorderType activeType = fbtSunken;
  TZvFlatBorderType inactiveType = fbtSunkenOuter;
  gui::Color lineActiveColor = gui::clBlack;
  gui::Color lineInactiveColor = gui::clBlack;
  TZvBorderSides sides = kZvAllBorderSides;
};

// The frame of a single-border editor over its whole window rectangle (window coordinates): the
// active look while focused or under the mouse, else the inactive one; a frame that is not flat
// is always sunken.
void DrawEditBorder(gui::Canvas& windowCanvas, const gui::Rect& window, const TZvEditFrame& frame, bool active,
                    bool enabled, gui::Color color);

}  // namespace zv
