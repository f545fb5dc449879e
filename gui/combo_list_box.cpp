/*
 * Draws and scrolls the rows of a vector it does not own, and reports clicks and cancelling
 * through two callbacks without closing itself. Three numbers hold its state: the highlighted row,
 * the first row shown and the sideways offset. Their setters clamp the value and repaint only on a
 * real change.
 */
#include "gui/combo_list_box.h"

#include <algorithm>

namespace gui {

ComboListBox::ComboListBox(Component* owner) : CustomControl(owner) {
  // Must start hidden, because the combo box takes the list's visibility as its dropped-down
  // state.
  SetVisible(false);
  SetParentColor(false);
  SetColor(clWindow);
}

ComboListBox::~ComboListBox() = default;

void ComboListBox::CreateParams(WindowParams& params) {
  CustomControl::CreateParams(params);
  params.className = u"ComboLBox";
  // Assigned, not added, so that the style bits the base class chose for an ordinary control are
  // gone.
  params.style = WS_POPUP | WS_BORDER;
  params.exStyle = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE;
  params.dropDown = true;
}

// Counts whole rows, and at least 1 even before the window has a size, so that scrolling and
// paging can still move.
int ComboListBox::VisibleItems() const { return std::max(1, ClientHeight() / m_itemHeight); }

void ComboListBox::SetItemIndex(int index) {
  if (index < -1 || index >= Count()) index = -1;
  if (index == m_itemIndex) return;
  m_itemIndex = index;
  if (index >= 0) {
    if (index < m_topIndex) SetTopIndex(index);
    // Scrolls just far enough: with 8 rows from item 0, highlighting 10 makes 3 the top, which
    // shows 3 to 10.
    if (index >= m_topIndex + VisibleItems()) SetTopIndex(index - VisibleItems() + 1);
  }
  Invalidate();
}

void ComboListBox::SetTopIndex(int index) {
  // The last page stays full: 20 items with 8 visible stop at 12, and a list that fits stays at 0.
  index = std::clamp(index, 0, std::max(0, Count() - VisibleItems()));
  if (index == m_topIndex) return;
  m_topIndex = index;
  Invalidate();
}

int ComboListBox::ItemAt(Point p) const {
  if (!ClientRect().Contains(p)) return -1;
  // With top item 3 and rows of 13 pixels, y 30 gives 3 + 2 = 5. The space below the last item
  // gives -1.
  int index = m_topIndex + p.y / m_itemHeight;
  return index < Count() ? index : -1;
}

void ComboListBox::SetHorizontalExtent(int extent) {
  m_extent = std::max(0, extent);
  // A move by nothing clamps the old offset again, in case the new extent is smaller.
  ScrollHorizontally(0);
}

void ComboListBox::ScrollHorizontally(int pixels) {
  int room = std::max(0, m_extent - ClientWidth());
  int next = std::clamp(m_scrollX + pixels, 0, room);
  if (next == m_scrollX) return;
  m_scrollX = next;
  Invalidate();
}

void ComboListBox::Paint() {
  Canvas& canvas = GetCanvas();
  const Rect client = ClientRect();
  canvas.FillRect(client, GetColor());
  canvas.SetFont(GetFont());
  canvas.SetBkMode(TRANSPARENT);
  for (int i = m_topIndex, y = 0; i < Count() && y < client.bottom; ++i, y += m_itemHeight) {
    const Rect row{0, y, client.right, y + m_itemHeight};
    const bool chosen = i == m_itemIndex;
    if (chosen) canvas.FillRect(row, clHighlight);
    canvas.SetTextColor(chosen ? clHighlightText : GetFont().color);
    // The text starts 2 pixels in, less the sideways offset, and is clipped to its row; the
    // highlight behind it does not move.
    canvas.ExtTextOut(2 - m_scrollX, y + (m_itemHeight - canvas.TextHeight()) / 2, ETO_CLIPPED, &row, (*m_items)[i]);
  }
}

void ComboListBox::Dispatch(Message& m) {
  if (m.msg == WM_CANCELMODE) {
    CustomControl::Dispatch(m);
    // The owner does the hiding. A cancel that reaches a hidden list is not reported.
    if (Visible() && OnCancel) OnCancel();
    return;
  }
  CustomControl::Dispatch(m);
}

void ComboListBox::MouseMove(ShiftState shift, int x, int y) {
  CustomControl::MouseMove(shift, x, y);
  int index = ItemAt({x, y});
  // Leaving the rows keeps the last highlight.
  if (index >= 0) SetItemIndex(index);
}

void ComboListBox::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  CustomControl::MouseUp(button, shift, x, y);
  if (button != mbLeft) return;
  int index = ItemAt({x, y});
  if (index >= 0 && OnChoose) OnChoose(index);
}

bool ComboListBox::DoMouseWheel(ShiftState shift, int wheelDelta, Point) {
  // A notch is 120 units. Two notches up, 240, move the top 6 items towards the start, or with
  // Shift the text by two row heights.
  const int notches = wheelDelta / 120;
  if (shift & ssShift)
    ScrollHorizontally(-notches * m_itemHeight);
  else
    SetTopIndex(m_topIndex - notches * 3);
  return true;
}

}  // namespace gui
