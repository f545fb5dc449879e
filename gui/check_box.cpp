#include "gui/check_box.h"

#include "gui/accelerator.h"
#include "gui/draw_edge.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"
#include "gui/virtual_keys.h"

namespace gui {
namespace {

constexpr int kBoxSize = 13;
constexpr int kTextGap = 4;

// The classic check mark, 7 x 7, inside the box at (3, 3).
constexpr const char* kMark[] = {
    "......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#....",
};

}  // namespace

CheckBox::CheckBox(Component* owner) : CustomControl(owner) {
  SetControlStyle(csCaptureMouse | csSetCaption | csDoubleClicks);
  SetTabStop(true);
  SetBounds(0, 0, 97, 17);
}

CheckBox::~CheckBox() = default;

void CheckBox::SetState(CheckBoxState state) {
  if (state == m_state) return;
  m_state = state;
  Invalidate();
  Click();
}

void CheckBox::Toggle() {
  switch (m_state) {
    case cbUnchecked:
      SetState(m_allowGrayed ? cbGrayed : cbChecked);
      break;
    case cbChecked:
      SetState(cbUnchecked);
      break;
    case cbGrayed:
      SetState(cbChecked);
      break;
  }
}

void CheckBox::SetAlignment(Alignment value) {
  if (value == m_alignment) return;
  m_alignment = value;
  Invalidate();
}

Rect CheckBox::BoxRect() const {
  Rect client = ClientRect();
  int top = (client.Height() - kBoxSize) / 2;
  int left = m_alignment == taLeftJustify ? client.right - kBoxSize : 0;
  return Rect::FromSize(left, top, kBoxSize, kBoxSize);
}

void CheckBox::SetPushed(bool value) {
  if (value == m_pushed) return;
  m_pushed = value;
  Invalidate();
}

void CheckBox::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    m_tracking = true;
    SetPushed(true);
  }
  CustomControl::MouseDown(button, shift, x, y);
}

void CheckBox::MouseMove(ShiftState shift, int x, int y) {
  if (m_tracking) SetPushed(ClientRect().Contains(Point{x, y}));
  CustomControl::MouseMove(shift, x, y);
}

void CheckBox::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  if (button == mbLeft && m_tracking) {
    m_tracking = false;
    SetPushed(false);
    if (ClientRect().Contains(Point{x, y})) Toggle();
  }
  CustomControl::MouseUp(button, shift, x, y);
}

void CheckBox::KeyDown(int& key, ShiftState shift) {
  if (key == VK_SPACE && !(shift & kModifierKeys)) {
    m_spaceDown = true;
    SetPushed(true);
  }
  CustomControl::KeyDown(key, shift);
}

void CheckBox::KeyUp(int& key, ShiftState shift) {
  if (key == VK_SPACE && m_spaceDown) {
    m_spaceDown = false;
    SetPushed(false);
    Toggle();
  }
  CustomControl::KeyUp(key, shift);
}

void CheckBox::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      m.result = DLGC_BUTTON;
      return;
    case CM_DIALOGCHAR:
      if (IsAccel(static_cast<char16_t>(m.key), Text()) && CanFocus()) {
        SetFocus();
        Toggle();
        m.result = 1;
      }
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      m_spaceDown = false;
      if (!m_tracking) SetPushed(false);
      Invalidate();
      return;
    case WM_CANCELMODE:
    case WM_CAPTURECHANGED:
      // Releasing its own capture on the button's release ends nothing; losing it to another
      // control, or a mouse mode ending, does.
      if (m.msg == WM_CANCELMODE || m.sender) {
        m_tracking = false;
        SetPushed(false);
      }
      CustomControl::Dispatch(m);
      return;
    default:
      CustomControl::Dispatch(m);
      return;
  }
}

void CheckBox::Paint() {
  Canvas& canvas = GetCanvas();
  Rect client = ClientRect();
  canvas.FillRect(client, GetColor());
  bool enabled = Enabled() && !ParentDisabled();

  Rect box = BoxRect();
  DrawEdge(canvas, box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  canvas.FillRect(box, (m_pushed || !enabled) ? clBtnFace : clWindow);
  if (m_state != cbUnchecked) {
    Color mark = (m_state == cbGrayed || !enabled) ? clBtnShadow : clWindowText;
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x)
        if (kMark[y][x] == '#') canvas.SetPixel(box.left + 1 + x, box.top + 1 + y, mark);
  }

  Rect text = client;
  if (m_alignment == taLeftJustify)
    text.right = BoxRect().left - kTextGap;
  else
    text.left = BoxRect().right + kTextGap;
  canvas.SetBkMode(TRANSPARENT);
  unsigned flags = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  Rect measured = text;
  DrawText(canvas, Text(), measured, flags | DT_CALCRECT);
  int textTop = text.top + (text.Height() - measured.Height()) / 2;
  if (!enabled) {
    Rect shifted = text.Translated(1, 1);
    canvas.SetTextColor(clBtnHighlight);
    DrawText(canvas, Text(), shifted, flags);
    canvas.SetTextColor(clBtnShadow);
  } else {
    canvas.SetTextColor(GetFont().color);
  }
  DrawText(canvas, Text(), text, flags);
  if (Focused() && !Text().empty()) {
    Rect focus{text.left - 1, textTop - 1, text.left + measured.Width() + 1, textTop + measured.Height() + 1};
    canvas.SetTextColor(clBlack);
    canvas.SetBkColor(clWhite);
    canvas.DrawFocusRect(focus.Intersected(client));
  }
}

}  // namespace gui
