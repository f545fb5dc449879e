/*
 * Draws the editor's client area and its window frame from the model's current state, without
 * changing that state. PaintEdit fills the corner between two custom bars, clips to the rectangle
 * EditTextArea returns, lays the background and then draws the visible display lines over it. Each
 * line is cut to what fits and drawn in up to three runs: before, inside and after the selection.
 * DrawEditBorder works apart from this, on the window's own canvas.
 */
#include "ZeVido/zv_edit_painter.h"

#include <algorithm>

namespace zv {

// Only custom bars reduce the area, as they lie inside the client rectangle: a client 200 wide
// with a bar from 184 on gives a right edge of 184.
gui::Rect EditTextArea(const TZvEditModel& model) {
  gui::Rect area = model.ClientRect();
  const TZvEditScrollInfo& bars = model.ScrollInfo();
  if (bars.Vert.Visible && bars.Vert.Custom) area.right = std::min(area.right, bars.Vert.Bounds.left);
  if (bars.Horz.Visible && bars.Horz.Custom) area.bottom = std::min(area.bottom, bars.Horz.Bounds.top);
  return area;
}

namespace {

void FillBackground(gui::Canvas& canvas, const gui::Rect& area, const TZvEditLook& look, const gui::Rect& client) {
  if (look.transparent) return;
  if (!look.background || look.background->IsEmpty()) {
    canvas.FillRect(area, look.color);
    return;
  }
  int w = look.background->Width();
  int h = look.background->Height();
  // Tiling starts at the client's corner, whatever the area is. An empty bitmap must not get here,
  // as a zero width or height would keep the loops from advancing.
  for (int y = client.top; y < area.bottom; y += h)
    for (int x = client.left; x < area.right; x += w)
      if (gui::Rect::FromSize(x, y, w, h).Intersects(area)) canvas.Draw(x, y, *look.background);
}

}  // namespace

void PaintEdit(gui::Canvas& canvas, const TZvEditModel& model, const TZvEditLook& look) {
  gui::Canvas::StateSaver saver(canvas);
  const gui::Rect client = model.ClientRect();
  const TZvEditScrollInfo& bars = model.ScrollInfo();
  // This must come before the clip below, which would cut the corner away.
  if (bars.Vert.Visible && bars.Vert.Custom && bars.Horz.Visible && bars.Horz.Custom)
    canvas.FillRect({bars.Vert.Bounds.left, bars.Horz.Bounds.top, client.right, client.bottom}, look.cornerColor);

  const gui::Rect area = EditTextArea(model);
  canvas.IntersectClipRect(area);
  FillBackground(canvas, area, look, client);

  canvas.SetFont(look.font);
  canvas.SetTextColor(!model.Enabled() && look.changeDisabledText ? gui::clGrayText : look.font.color);
  canvas.SetTextAlign(gui::TA_LEFT | gui::TA_BOTTOM);
  canvas.SetBkMode(gui::TRANSPARENT);

  const gui::Rect& textRect = model.TextRect();
  const gui::Rect clip{textRect.left + model.LeftMargin(), textRect.top, textRect.right - model.RightMargin(),
                       textRect.bottom};
  const TZvDisplayForm& form = model.DisplayForm();
  const TZvEditStrings& lines = model.Lines();
  const int width = model.TextAreaWidth();
  const int top = model.TopLine();
  // Without display lines this is -1, so the loop draws nothing.
  const int last = std::min(top + model.VisibleLines() - 1, lines.DisplayLineCount() - 1);
  const bool showSelection = model.HasSelection() && model.SelFirst() != model.SelLast() &&
                             !(model.HideSelection() && !model.Focused());
  const TZvCaretPos first = model.SelFirst();
  const TZvCaretPos end = model.SelLast();

  for (int line = top; line <= last; ++line) {
    const TZvFString text = lines.GetDisplayLine(line);
    const int length = static_cast<int>(text.size());
    // A line shorter than the scroll offset gives an empty view; substr would throw for a start
    // past the end.
    const int left = std::min(model.LeftChar(), length);
    const int fit = form.CharsThatFit(width, text, left);
    const std::u16string_view visible = std::u16string_view(text).substr(left, fit);
    const int w = form.Width(visible);
    // The bottom edge of the line, to match TA_BOTTOM: with height 16 and top margin 2 the first
    // line gets 18.
    const int y = (line - top + 1) * model.LineHeight() + model.TopMargin();
    int x = model.LeftMargin();
    if (model.Alignment() == taRightJustify)
      x += textRect.right - model.RightMargin() - w - 2;
    else if (model.Alignment() == taCenter)
      x += (textRect.right - model.RightMargin()) / 2 - w / 2;

    // The selected columns of this line, from LeftChar on.
    int from = fit;
    int to = fit;
    if (showSelection && line >= first.Line && line <= end.Line) {
      int a = line == first.Line ? first.Column : 0;
      int b = line == end.Line ? end.Column : length;
      // With left 3, fit 10 and selected columns 5 to 20, from is 2 and to is 10, so the last run
      // is empty.
      from = std::clamp(a - left, 0, fit);
      to = std::clamp(b - left, from, fit);
    }
    auto run = [&](int a, int b, bool selected) {
      if (b <= a) return;
      const TZvFString shown = form.Form(visible.substr(a, b - a));
      if (selected) {
        gui::Canvas::StateSaver runSaver(canvas);
        canvas.SetTextColor(gui::clHighlightText);
        canvas.SetBkColor(gui::clHighlight);
        canvas.SetBkMode(gui::OPAQUE);
        canvas.ExtTextOut(x, y, gui::ETO_CLIPPED, &clip, shown);
      } else {
        canvas.ExtTextOut(x, y, gui::ETO_CLIPPED, &clip, shown);
      }
      // The next run starts where this one ended, so the runs must be drawn from left to right.
      x += canvas.TextWidth(shown);
    };
    run(0, from, false);
    run(from, to, true);
    run(to, fit, false);
  }
}

void DrawEditBorder(gui::Canvas& windowCanvas, const gui::Rect& window, const TZvEditFrame& frame, bool active,
                    bool enabled, gui::Color color) {
  // Without flat, active still picks the line colour passed on, but not the border type.
  TZvFlatBorderType type = !frame.flat ? fbtSunken : active ? frame.activeType : frame.inactiveType;
  DrawFlatBorder(windowCanvas, window, type, frame.sides, active ? frame.lineActiveColor : frame.lineInactiveColor,
                 color, active, enabled);
}

}  // namespace zv
