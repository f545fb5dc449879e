/*
 * Turns a measured text into a hint window's size and fits the requested bounds to the desktop;
 * the sizing functions return rectangles at (0, 0), and PlaceHintOnDesktop takes its position from
 * the caller's rectangle.
 */
#include "ZeVido/zv_hint_layout.h"

#include "ZeVido/zv_draw_text.h"
#include "gui/draw_text_flags.h"

namespace zv {

gui::Rect CalcPlainHintRect(gui::Canvas& canvas, const gui::Font& font, std::u16string_view text, int maxWidth,
                            bool wordWrap) {
  canvas.SetFont(font);
  gui::Rect r{0, 0, maxWidth, 0};
  // With DT_CALCRECT the text's extent comes back in r, whose right edge went in as the wrap
  // limit.
  WideDrawText(canvas, text, r, gui::DT_CALCRECT | gui::DT_NOPREFIX | (wordWrap ? gui::DT_WORDBREAK : 0u));
  return {0, 0, r.right + 6, r.bottom + 2};
}

gui::Rect HintRectForTextSize(gui::Size textSize) { return {0, 0, textSize.width + 6, textSize.height + 4}; }

gui::Rect PlaceHintOnDesktop(const gui::Rect& rect, const gui::Rect& desktop) {
  const int width = rect.Width(), height = rect.Height() + 4;
  int left = rect.left, top = rect.top;
  // With a desktop bottom of 1000, a top of 990 and a height of 20 + 4, the top becomes 976.
  if (top + height > desktop.bottom) top = desktop.bottom - height;
  if (left + width > desktop.right) left = desktop.right - width;
  if (left < desktop.left) left = desktop.left;
  if (top < desktop.top) top = desktop.top;
  return gui::Rect::FromSize(left, top, width, height);
}

}  // namespace zv
