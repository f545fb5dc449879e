/*
 * Measures and paints a label's text with its effect and style. Both tasks run through DoDrawText,
 * where DT_CALCRECT in the flags turns drawing into measuring, so each drawing step has to handle
 * both cases. The effect goes down first and the styled text over it. AutoSizeBounds measures on a
 * scratch canvas, while PaintLabel composes the whole label in a bitmap and copies it out once,
 * measuring first if the text is not at the top.
 */
#include "ZeVido/zv_label_painter.h"

#include "ZeVido/zv_draw_text.h"
#include "gui/bitmap.h"
#include "gui/draw_text_flags.h"

#include <cmath>

namespace zv {

unsigned LabelPaintFlags(const TZvLabelLook& look) {
  // Indexed by the alignment's value, so the order here must follow that enumeration.
  static constexpr unsigned kAlignment[] = {gui::DT_LEFT, gui::DT_RIGHT, gui::DT_CENTER};
  return gui::DT_EXPANDTABS | (look.wordWrap ? gui::DT_WORDBREAK : 0u) | kAlignment[look.alignment];
}

gui::Point ExtrudeStep(TZvLabelExtrudePosition position) {
  // The eight directions run clockwise from left, with y growing downwards; both tables are
  // indexed by the position's value.
  static constexpr int kDx[] = {-1, -1, 0, 1, 1, 1, 0, -1};
  static constexpr int kDy[] = {0, -1, -1, -1, 0, 1, 1, 1};
  return {kDx[position], kDy[position]};
}

// Layer d runs from 1, next to the text, to look.depth, the farthest; the depth must not be zero,
// as it is a divisor.
gui::Color ExtrudeColor(const TZvLabelLook& look, int d) {
  gui::Color nearRgb = gui::ColorToRGB(look.nearColor), farRgb = gui::ColorToRGB(look.farColor);
  auto channel = [&](int n, int f) -> unsigned {
    if (look.striated) {
      // Integer steps, with even layers cut to a quarter, make the stripes: near 10, far 50 and
      // depth 4 give 20, 10, 60, 20 for d = 1 to 4. Values over 255 wrap.
      int v = ((f - n) / look.depth + n) * d;
      if (d % 2 == 0) v /= 4;
      return static_cast<unsigned>(v) & 0xFF;
    }
    // Nearest with halves to even: the rounding of the platform's floating-point unit.
    return static_cast<unsigned>(std::lrint((f - n) / (static_cast<double>(look.depth) / d) + n)) & 0xFF;
  };
  return gui::RgbColor(channel(gui::GetRValue(nearRgb), gui::GetRValue(farRgb)),
                       channel(gui::GetGValue(nearRgb), gui::GetGValue(farRgb)),
                       channel(gui::GetBValue(nearRgb), gui::GetBValue(farRgb)));
}

TZvFString TZvLabelPainter::TextToDraw(const TZvLabelLook& look, unsigned flags) {
  TZvFString text = look.caption;
  // Measured as a space, so that a caption with nothing to show, empty or a lone accelerator mark,
  // still gets the height of a line.
  if ((flags & gui::DT_CALCRECT) && (text.empty() || (look.showAccelChar && text == u"&"))) text += u' ';
  return text;
}

void TZvLabelPainter::DrawPass(gui::Canvas& canvas, std::u16string_view text, gui::Rect& rect, unsigned flags,
                               gui::Color color, int dx, int dy) {
  gui::Rect r = rect.Translated(dx, dy);
  canvas.SetTextColor(color);
  WideDrawText(canvas, text, r, flags);
  // Only measuring hands the shifted rectangle back; when painting, the caller's rectangle stays
  // put for the next pass.
  if (flags & gui::DT_CALCRECT) rect = r;
}

void TZvLabelPainter::DrawEffect(gui::Canvas& canvas, const TZvLabelLook& look, gui::Rect& rect, unsigned flags) {
  TZvFString text = TextToDraw(look, flags);
  if (look.effect == lesShadow) {
    DrawPass(canvas, text, rect, flags, look.shadowColor, look.xOffset, look.yOffset);
  } else if (look.effect == lesExtrude) {
    gui::Point step = ExtrudeStep(look.extrudePosition);
    if (flags & gui::DT_CALCRECT) {
      DrawPass(canvas, text, rect, flags, look.farColor);
      // One measurement covers all layers: a 40 by 12 text with step (1, 1) and depth 3 gives 43
      // by 15.
      rect = rect.United(rect.Translated(step.x * look.depth, step.y * look.depth));
      return;
    }
    // From the farthest layer to the nearest, so that nearer ones cover those behind.
    for (int d = look.depth; d >= 1; --d) {
      gui::Rect r = rect;
      DrawPass(canvas, text, r, flags, ExtrudeColor(look, d), step.x * d, step.y * d);
    }
  }
}

void TZvLabelPainter::DrawStyledText(gui::Canvas& canvas, const TZvLabelLook& look, gui::Rect& rect, unsigned flags) {
  TZvFString text = TextToDraw(look, flags);
  // The disabled look replaces the style altogether, in measuring as well as in painting.
  if (!look.enabled) {
    DrawDisabled(canvas, look, rect, flags, text);
    return;
  }
  if (flags & gui::DT_CALCRECT) {
    WideDrawText(canvas, text, rect, flags);
    // The styles draw copies one pixel off in each diagonal direction they use, hence a pixel more
    // on every side.
    if (look.style != ltsNormal) rect = rect.Inflated(1, 1);
    return;
  }
  auto pass = [&](gui::Color color, int dx, int dy) {
    gui::Rect r = rect;
    DrawPass(canvas, text, r, flags, color, dx, dy);
  };
  switch (look.style) {
    case ltsNormal:
      break;
    case ltsEmbossed:
      pass(look.lightColor, -1, -1);
      pass(look.darkColor, 1, 1);
      break;
    case ltsRecessed:
      pass(look.darkColor, -1, -1);
      pass(look.lightColor, 1, 1);
      break;
    case ltsOutlined:
      for (gui::Point p : {gui::Point{-1, -1}, gui::Point{-1, 1}, gui::Point{1, -1}, gui::Point{1, 1}})
        pass(look.outlineColor, p.x, p.y);
      break;
  }
  // Comes last so that the text covers its displaced copies.
  pass(look.font.color, 0, 0);
}

void TZvLabelPainter::DrawDisabled(gui::Canvas& canvas, const TZvLabelLook& look, gui::Rect& rect, unsigned flags,
                                   std::u16string_view text) {
  if (flags & gui::DT_CALCRECT) {
    WideDrawText(canvas, text, rect, flags);
    return;
  }
  gui::Rect r = rect;
  DrawPass(canvas, text, r, flags, look.disabledLightColor, 1, 1);
  DrawPass(canvas, text, r, flags, look.disabledDarkColor);
}

void TZvLabelPainter::DoDrawText(gui::Canvas& canvas, gui::Rect& rect, unsigned flags) {
  TZvLabelLook look = LabelLook();
  if (!look.showAccelChar) flags |= gui::DT_NOPREFIX;
  canvas.SetFont(look.font);
  // Effect and text each start from the caller's rectangle, so measuring the effect cannot shift
  // the text; the results are united at the end.
  gui::Rect effectRect = rect;
  if (look.effect != lesNone) DrawEffect(canvas, look, effectRect, flags);
  gui::Rect textRect = rect;
  DrawStyledText(canvas, look, textRect, flags);
  if (flags & gui::DT_CALCRECT) rect = look.effect != lesNone ? textRect.United(effectRect) : textRect;
}

gui::Rect TZvLabelPainter::AutoSizeBounds(gui::TextEngine& engine, const gui::Rect& bounds) {
  // One pixel is enough, since measuring draws nothing.
  gui::Bitmap scratch(1, 1);
  gui::Canvas canvas(scratch);
  canvas.SetTextEngine(&engine);
  gui::Rect r{0, 0, bounds.Width(), bounds.Height()};
  TZvLabelLook look = LabelLook();
  DoDrawText(canvas, r, gui::DT_EXPANDTABS | gui::DT_CALCRECT | (look.wordWrap ? gui::DT_WORDBREAK : 0u));
  int left = bounds.left;
  // Keeps the right edge in place: left 10, width 100 and a measured right of 60 give left 50, and
  // the edge stays at 110.
  if (look.alignment == taRightJustify) left += bounds.Width() - r.right;
  return gui::Rect::FromSize(left, bounds.top, r.right, r.bottom);
}

void TZvLabelPainter::PaintLabel(gui::Canvas& canvas, gui::Size size, bool transparent, gui::Color color) {
  if (size.width <= 0 || size.height <= 0) return;
  gui::Bitmap bitmap(size.width, size.height);
  gui::Canvas offscreen(bitmap);
  offscreen.SetTextEngine(&canvas.Engine());
  // Starts from what the canvas already shows, which is what a transparent label leaves visible
  // around its text.
  offscreen.BitBlt(0, 0, size.width, size.height, canvas, 0, 0, gui::SRCCOPY);
  if (!transparent) offscreen.FillRect(bitmap.Bounds(), color);
  offscreen.SetBrush(gui::Brush::ClearBrush());

  TZvLabelLook look = LabelLook();
  unsigned flags = LabelPaintFlags(look);
  gui::Rect rect = bitmap.Bounds();
  if (look.layout != tlTop) {
    gui::Rect measured = rect;
    DoDrawText(offscreen, measured, flags | gui::DT_CALCRECT);
    // With height 40 and text ending at 16, room is 24: centred text moves down 12, bottom text
    // 24. Text taller than the label makes room negative and moves up.
    int room = size.height - measured.bottom;
    rect = rect.Translated(0, look.layout == tlCenter ? room / 2 : room);
  }
  DoDrawText(offscreen, rect, flags);
  canvas.Draw(0, 0, bitmap);
}

}  // namespace zv
