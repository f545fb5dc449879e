/*
 * Draws text in one or two passes: an offset copy in the effect colour, then the text itself over
 * it, restoring the canvas's text colour at the end.
 */
#include "ZeVido/zv_text_effect.h"

namespace zv {

int DrawTextEffect(gui::Canvas& canvas, std::u16string_view text, const gui::Rect& rect, unsigned flags,
                   TZvTextDrawType type) {
  gui::Color saved = canvas.TextColor();
  if (type != tdtNormal) {
    int offset = type == tdtShadowed ? 2 : -1;
    canvas.SetTextColor(type == tdtShadowed ? gui::clBtnShadow : gui::clBtnHighlight);
    gui::Rect shifted = rect.Translated(offset, offset);
    WideDrawText(canvas, text, shifted, flags);
  }
  canvas.SetTextColor(canvas.GetFont().color);
  gui::Rect r = rect;
  // The height comes from this pass alone; the result for the offset copy is dropped.
  int height = WideDrawText(canvas, text, r, flags);
  canvas.SetTextColor(saved);
  return height;
}

}  // namespace zv
