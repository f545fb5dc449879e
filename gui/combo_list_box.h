#pragma once
// The list that drops down from a combo box: a parentless drop-down window (top-most, never
// activated, closed by a click elsewhere) that shows the combo's items one under the other, the
// item under the pointer or chosen by the keys highlighted. A click on an item chooses it. Its
// owner, the combo box, keeps the keyboard focus and moves the highlight.
//
// The list scrolls vertically by whole items and, when its horizontal extent is wider than its
// client area, sideways by pixels (Shift with the wheel, or ScrollHorizontally).

#include <functional>
#include <string>
#include <vector>

#include "gui/custom_control.h"

namespace gui {

class ComboListBox : public CustomControl {
 public:
  explicit ComboListBox(Component* owner = nullptr);
  ~ComboListBox() override;

  void SetItems(const std::vector<std::u16string>* items) { m_items = items; }
  int ItemHeight() const { return m_itemHeight; }
  void SetItemHeight(int height) { m_itemHeight = height > 0 ? height : 1; }
  // The highlighted item (-1: none); made visible.
  int ItemIndex() const { return m_itemIndex; }
  void SetItemIndex(int index);
  int TopIndex() const { return m_topIndex; }
  void SetTopIndex(int index);
  int VisibleItems() const;
  int ItemAt(Point client) const;

  // The width the items can be scrolled over (0: the client width).
  int HorizontalExtent() const { return m_extent; }
  void SetHorizontalExtent(int extent);
  int HorizontalOffset() const { return m_scrollX; }
  void ScrollHorizontally(int pixels);

  // An item was clicked.
  std::function<void(int index)> OnChoose;
  // The list closed without a choice (a click elsewhere, the system cancelling).
  std::function<void()> OnCancel;

 protected:
  void CreateParams(WindowParams& params) override;
  void Paint() override;
  void Dispatch(Message& message) override;
  void MouseMove(ShiftState shift, int x, int y) override;
  void MouseUp(MouseButton button, ShiftState shift, int x, int y) override;
  bool DoMouseWheel(ShiftState shift, int wheelDelta, Point mousePos) override;

 private:
  int Count() const { return m_items ? static_cast<int>(m_items->size()) : 0; }

  const std::vector<std::u16string>* m_items = nullptr;
  int m_itemHeight = 13;
  int m_itemIndex = -1;
  int m_topIndex = 0;
  int m_extent = 0;
  int m_scrollX = 0;
};

}  // namespace gui
