/*
 * Keeps the check box's state and paints it. Presses and the accelerator go through Toggle, which
 * picks the next state and hands it to SetState, the one place that stores it, repaints and runs
 * Click. Painting takes the box and caption positions from BoxRect.
 */
#include "gui/check_box.h"

#include "gui/accelerator.h"
#include "gui/draw_edge.h"
#include "gui/draw_text.h"
#include "gui/draw_text_flags.h"

namespace gui {
namespace {

constexpr int kBoxSize = 13;
constexpr int kTextGap = 4;

// The classic check mark, 7 x 7, inside the box at (3, 3).
constexpr const char* kMark[] = {
    "......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#....",
};

}  // namespace

CheckBox::CheckBox(Component* owner) : ButtonControl(owner) { SetBounds(0, 0, 97, 17); }

CheckBox::~CheckBox() = default;

void CheckBox::SetState(CheckBoxState state) {
  // Setting the state it already has stops here, so Click runs only on a real change, and it then
  // sees the new state.
  if (state == m_state) return;
  m_state = state;
  Invalidate();
  Click();
}

void CheckBox::Toggle() {
  switch (m_state) {
    case cbUnchecked:
      // With m_allowGrayed the order is unchecked, grayed, checked, unchecked. A grayed box moves
      // on to checked even if graying has since been turned off.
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
  // At the default height of 17 this gives (17 - 13) / 2 = 2, so the box covers rows 2 to 14.
  int top = (client.Height() - kBoxSize) / 2;
  int left = m_alignment == taLeftJustify ? client.right - kBoxSize : 0;
  return Rect::FromSize(left, top, kBoxSize, kBoxSize);
}

void CheckBox::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      m.result = DLGC_BUTTON;
      return;
    case CM_DIALOGCHAR:
      // A character that doesn't match leaves m.result as it was and is not passed to
      // ButtonControl.
      if (IsAccel(static_cast<char16_t>(m.key), Text()) && CanFocus()) {
        SetFocus();
        Toggle();
        m.result = 1;
      }
      return;
    default:
      ButtonControl::Dispatch(m);
      return;
  }
}

void CheckBox::Paint() {
  Canvas& canvas = GetCanvas();
  Rect client = ClientRect();
  canvas.FillRect(client, GetColor());
  bool enabled = Enabled() && !ParentDisabled();

  Rect box = BoxRect();
  // BF_ADJUST shrinks `box` to the 9 x 9 area inside the two-pixel edge, so the offset of 1 below
  // puts the mark at (3, 3) of the full box. The caption code calls BoxRect() again because it
  // needs the full size.
  DrawEdge(canvas, box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  canvas.FillRect(box, (Pushed() || !enabled) ? clBtnFace : clWindow);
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
  unsigned flags = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  // DT_CALCRECT overwrites the rectangle it is given, so a copy is measured and `text` keeps the
  // whole caption area.
  Rect measured = text;
  DrawText(canvas, Text(), measured, flags | DT_CALCRECT);
  int textTop = text.top + (text.Height() - measured.Height()) / 2;
  DrawCaption(canvas, text, flags);
  if (Focused() && !Text().empty()) {
    Rect focus{text.left - 1, textTop - 1, text.left + measured.Width() + 1, textTop + measured.Height() + 1};
    canvas.SetTextColor(clBlack);
    canvas.SetBkColor(clWhite);
    canvas.DrawFocusRect(focus.Intersected(client));
  }
}

}  // namespace gui
