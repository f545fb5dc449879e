/*
 * Paints a captioned frame and answers the caption's accelerator. The order in Paint matters: the
 * caption goes over the finished frame, and its opaque background breaks the top line.
 */
#include "gui/group_box.h"

#include "gui/accelerator.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"

namespace gui {

GroupBox::GroupBox(Component* owner) : CustomControl(owner) {
  SetControlStyle(csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csReplicatable);
  SetBounds(0, 0, 185, 105);
}

GroupBox::~GroupBox() = default;

void GroupBox::Paint() {
  Canvas& canvas = GetCanvas();
  canvas.SetFont(GetFont());
  int h = canvas.TextHeight();
  // The top line runs through the middle of the caption: a text height of 13 puts it at row 5.
  Rect frame{0, h / 2 - 1, Width(), Height()};
  if (Ctl3D()) {
    Rect light = frame;
    light.left += 1;
    light.top += 1;
    canvas.SetBrush(Brush::SolidColor(clBtnHighlight));
    canvas.FrameRect(light);
    // The shadow is the highlight moved up and left by one pixel, and is drawn last so that it
    // wins where they cross.
    frame = light.Translated(-1, -1);
    canvas.SetBrush(Brush::SolidColor(clBtnShadow));
  } else {
    canvas.SetBrush(Brush::SolidColor(clWindowFrame));
  }
  canvas.FrameRect(frame);
  if (Text().empty()) return;
  Rect text{8, 0, 8, h};
  // This call only measures, giving `text` the size that the second call draws in.
  DrawText(canvas, Text(), text, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
  canvas.SetBkMode(OPAQUE);
  canvas.SetBkColor(GetColor());
  bool enabled = Enabled() && !ParentDisabled();
  canvas.SetTextColor(enabled ? GetFont().color : clGrayText);
  DrawText(canvas, Text(), text, DT_LEFT | DT_SINGLELINE);
}

void GroupBox::Dispatch(Message& m) {
  if (m.msg == CM_DIALOGCHAR) {
    if (IsAccel(static_cast<char16_t>(m.key), Text()) && CanFocus()) {
      SelectFirst();
      m.result = 1;
      return;
    }
  }
  CustomControl::Dispatch(m);
}

}  // namespace gui
