/*
 * Lays out and paints scroll bars just outside a client rectangle. DrawFlatScrollBars places each
 * visible bar, and DrawBar asks FlatScrollBarParts for the geometry and paints from it. The layout
 * works along one axis, with span turning a start and an end into a rectangle of either
 * orientation, so both bars share the same arithmetic. Nothing is kept between calls.
 */
#include "ZeVido/zv_flat_scroll_bars.h"

#include "ZeVido/zv_arrow.h"
#include "ZeVido/zv_frames.h"
#include "gui/mul_div.h"
#include "gui/system_metrics.h"

#include <algorithm>

namespace zv {

TZvFlatScrollBarParts FlatScrollBarParts(const gui::Rect& bar, bool vertical, const TZvScrollInfo& info) {
  TZvFlatScrollBarParts parts;
  int length = vertical ? bar.Height() : bar.Width();
  int button = gui::GetSystemMetrics(vertical ? gui::SM_CXVSCROLL : gui::SM_CYHSCROLL);
  // A bar 20 long with 17-pixel buttons gets two of 10 and a track of 0, so the buttons never
  // overlap.
  if (length < 2 * button) button = length / 2;
  int start = vertical ? bar.top : bar.left;
  auto span = [&](int a, int b) {
    return vertical ? gui::Rect{bar.left, a, bar.right, b} : gui::Rect{a, bar.top, b, bar.bottom};
  };
  parts.startButton = span(start, start + button);
  parts.endButton = span(start + length - button, start + length);
  int track = length - 2 * button;
  parts.track = span(start + button, start + button + track);
  if (info.page <= 0) return parts;
  int range = info.max - info.min;
  // Example: length 100, buttons 17, min 0, max 99, page 50, pos 25. The track is 66, the thumb
  // MulDiv(50, 66, 100) = 33 and its offset MulDiv(25, 33, 49) = 17, so it spans 50 to 83.
  int thumb = std::max(gui::MulDiv(info.page, track, range + 1), 8);
  if (thumb > track) return parts;
  int position = range - info.page > 0 ? gui::MulDiv(info.pos - info.min, track - thumb, range - info.page) : 0;
  // Needed even for ordinary positions: in the example above pos 50 gives 34, one more than the 33
  // pixels free, and the thumb would run into the end button.
  position = std::clamp(position, 0, track - thumb);
  parts.hasThumb = true;
  parts.thumb = span(start + button + position, start + button + position + thumb);
  return parts;
}

namespace {

void DrawBar(gui::Canvas& canvas, const gui::Rect& bar, bool vertical, const TZvFlatScrollBar& b, bool flat,
             gui::Color color) {
  TZvFlatScrollBarParts parts = FlatScrollBarParts(bar, vertical, b.info);
  // This fill is all that paints the track, so it must come before the buttons and thumb.
  canvas.FillRect(bar, color);
  auto button = [&](const gui::Rect& r, TZvArrowDirection direction) {
    DrawBevel(canvas, r, color, !flat, false, flat);
    DrawArrow(canvas, r, direction, b.enabled, gui::clBtnText);
  };
  button(parts.startButton, vertical ? TZvArrowDirection::Up : TZvArrowDirection::Left);
  button(parts.endButton, vertical ? TZvArrowDirection::Down : TZvArrowDirection::Right);
  // A disabled bar keeps its buttons but shows no thumb.
  if (parts.hasThumb && b.enabled) DrawBevel(canvas, parts.thumb, color, !flat, false, flat);
}

}  // namespace

void DrawFlatScrollBars(gui::Canvas& canvas, const gui::Rect& client, const TZvFlatScrollBar& horizontal,
                        const TZvFlatScrollBar& vertical, bool flat, gui::Color buttonColor) {
  int cx = gui::GetSystemMetrics(gui::SM_CXVSCROLL), cy = gui::GetSystemMetrics(gui::SM_CYHSCROLL);
  if (vertical.visible) DrawBar(canvas, {client.right, client.top, client.right + cx, client.bottom}, true, vertical, flat, buttonColor);
  if (horizontal.visible)
    DrawBar(canvas, {client.left, client.bottom, client.right, client.bottom + cy}, false, horizontal, flat, buttonColor);
  // Each bar ends at the client's edge, so neither covers the square where they would meet.
  if (vertical.visible && horizontal.visible)
    canvas.FillRect({client.right, client.bottom, client.right + cx, client.bottom + cy}, gui::clBtnFace);
}

}  // namespace zv
