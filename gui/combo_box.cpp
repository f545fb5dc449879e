/*
 * Joins an edit control and a drop-down list into one box, with the item texts in a single vector
 * that the list reads directly. Keys reach ComboKey from the edit part's procedure or from the box
 * itself, and clicks in the list arrive through OnChoose. A choice made either way ends in Choose,
 * which closes the list, stores the index, shows the text and then runs the events. Text set by
 * code goes in with m_settingText raised, so that EditChanged acts on typing alone. Whatever
 * changes the vector must keep m_itemIndex in step with it.
 */
#include "gui/combo_box.h"

#include <algorithm>

#include "gui/application.h"
#include "gui/draw_edge.h"
#include "gui/system_metrics.h"
#include "gui/virtual_keys.h"

namespace gui {

namespace {
constexpr int kVkF4 = VK_F1 + 3;
}  // namespace

// --- Items ---------------------------------------------------------------------------------------

int ComboBoxItems::Add(std::u16string text) {
  // The item is stored before the hook runs, so an ItemAdded override can read it by its index.
  // Appending moves no other item, so m_itemIndex needs no correction.
  m_items.push_back(std::move(text));
  const int index = Count() - 1;
  m_owner.ItemAdded(index);
  return index;
}

void ComboBoxItems::Insert(int index, std::u16string text) {
  // A position out of range is pulled in: -5 inserts at the front, 99 in a list of three at the
  // end.
  index = std::clamp(index, 0, Count());
  m_items.insert(m_items.begin() + index, std::move(text));
  // An insertion at or before the chosen item pushes it down: with item 2 chosen, inserting at 2
  // makes it 3. With nothing chosen, -1 is below any valid position and stays.
  if (m_owner.m_itemIndex >= index) ++m_owner.m_itemIndex;
  m_owner.ItemAdded(index);
  m_owner.m_list->Invalidate();
}

void ComboBoxItems::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  // Moved out before the erase, because ItemDeleted is handed the text after the item has left the
  // vector.
  std::u16string gone = std::move(m_items[static_cast<size_t>(index)]);
  m_items.erase(m_items.begin() + index);
  // The edit part keeps its text: only the choice goes.
  if (m_owner.m_itemIndex == index)
    m_owner.m_itemIndex = -1;
  else if (m_owner.m_itemIndex > index)
    --m_owner.m_itemIndex;
  // The highlight is dropped, not shifted; the next opening sets it again from m_itemIndex.
  m_owner.m_list->SetItemIndex(-1);
  m_owner.ItemDeleted(index, gone);
  m_owner.m_list->Invalidate();
}

void ComboBoxItems::Clear() {
  // The hook runs while the items are still there, so an override can look at them one last time.
  // ItemDeleted is not called for items removed this way.
  m_owner.ItemsCleared();
  m_items.clear();
  m_owner.m_itemIndex = -1;
  m_owner.m_list->SetItemIndex(-1);
  m_owner.ShowItemText(-1);
  m_owner.m_list->Invalidate();
}

// An exact comparison, case included, unlike the lookup of colour names.
int ComboBoxItems::IndexOf(std::u16string_view text) const {
  for (int i = 0; i < Count(); ++i)
    if (m_items[static_cast<size_t>(i)] == text) return i;
  return -1;
}

// --- The box -------------------------------------------------------------------------------------

CustomComboBox::CustomComboBox(Component* owner) : CustomControl(owner), m_items(*this) {
  SetControlStyle(ControlStyle() | csFixedHeight);
  // This may already call Resize; PlaceEdit returns early then, and the call at the end of the
  // constructor does the layout.
  SetBounds(Left(), Top(), 145, 21);
  SetColor(clWindow);
  SetParentColor(false);
  SetTabStop(true);

  m_edit = new Edit(this);
  m_edit->SetBorderStyle(bsNone);
  m_edit->SetAutoSize(false);
  m_edit->SetTabStop(false);
  m_edit->SetParentColor(true);
  m_edit->SetParent(this);
  m_edit->SetOnChange([this] { EditChanged(); });
  // Calls the edit's own WndProc directly. Going through the procedure installed on the next line
  // would lead back into EditWndProc without end. The list's pair below works the same way.
  m_editProc = [edit = m_edit](Message& m) { edit->WndProc(m); };
  m_edit->SetWindowProc([this](Message& m) { EditWndProc(m); });

  m_list = new ComboListBox(this);
  // The list gets a pointer to the vector, not a copy, so item changes need no more than an
  // Invalidate to show.
  m_list->SetItems(&m_items.m_items);
  m_list->OnChoose = [this](int index) { Choose(index); };
  m_list->OnCancel = [this] { SetDroppedDown(false); };
  m_listProc = [list = m_list](Message& m) { list->WndProc(m); };
  m_list->SetWindowProc([this](Message& m) { ListWndProc(m); });
  PlaceEdit();
}

CustomComboBox::~CustomComboBox() {
  // The parts call back into the box while they go: the list goes first, so that the edit
  // part's losing the focus finds no list to close.
  m_edit->SetWindowProc({});
  // The parts are destroyed here and not left to the base destructor, which runs when the item
  // vector and the handlers are already gone. Deleting the list also takes it off the owner's
  // component list, so DestroyComponents does not meet it again.
  m_edit->SetOnChange(nullptr);
  delete m_list;
  m_list = nullptr;
  DestroyComponents();
}

// The box's keys come first; with the list open the box keeps Enter and Escape from the form.
void CustomComboBox::EditWndProc(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      DefaultEditProc(m);
      // Added after the edit part has answered, so that its own flags are kept.
      if (DroppedDown()) m.result |= DLGC_WANTALLKEYS;
      return;
    case WM_KEYDOWN:
      if (ComboKey(m)) return;
      break;
    case WM_KILLFOCUS:
      DefaultEditProc(m);
      Invalidate();
      return;
    case WM_SETFOCUS:
      DefaultEditProc(m);
      Invalidate();
      return;
    default:
      break;
  }
  DefaultEditProc(m);
}

void CustomComboBox::ListWndProc(Message& m) { DefaultListProc(m); }

// Two pixels are left for the sunken edge, and the button is as wide as a vertical scroll bar.
// With a client area of 145 by 21 and a 17-pixel bar it runs from x 126 to 143. The max keeps it
// inside a box narrower than that.
Rect CustomComboBox::ButtonRect() const {
  Rect r = ClientRect().Inflated(-2, -2);
  r.left = std::max(r.left, r.right - GetSystemMetrics(SM_CXVSCROLL));
  return r;
}

bool CustomComboBox::HasFocus() const { return Focused() || m_edit->Focused(); }

void CustomComboBox::PlaceEdit() {
  if (!m_edit) return;  // sized before the parts exist
  const Rect button = ButtonRect();
  const Rect inner = ClientRect().Inflated(-3, -3);
  // With the button at 126 the edit starts at 3 and is 126 - 3 - 1 = 122 wide, which leaves one
  // pixel free before the button. The max turns a negative size in a tiny box into 0.
  m_edit->SetBounds(inner.left, inner.top, std::max(0, button.left - inner.left - 1), std::max(0, inner.Height()));
}

void CustomComboBox::Resize() {
  CustomControl::Resize();
  PlaceEdit();
}

void CustomComboBox::CreateWnd() {
  CustomControl::CreateWnd();
  PlaceEdit();
}

void CustomComboBox::SetItemHeight(int height) {
  if (height < 1) return;
  // Kept in both places, since the drop-down's height is worked out from this copy while the list
  // draws and hit-tests with its own.
  m_itemHeight = height;
  m_list->SetItemHeight(height);
}

void CustomComboBox::ShowItemText(int index) {
  // The edit part's change callback runs EditChanged, which would otherwise reset m_itemIndex to
  // -1 and report a change the user did not make.
  m_settingText = true;
  m_edit->SetText(index >= 0 ? m_items[index] : std::u16string());
  m_settingText = false;
  Invalidate();
}

void CustomComboBox::SetItemIndex(int index) {
  // An index out of range counts as no choice, which also empties the text. No event runs from
  // here; Choose adds those for the user's actions.
  if (index < -1 || index >= m_items.Count()) index = -1;
  m_itemIndex = index;
  m_list->SetItemIndex(index);
  ShowItemText(index);
  if (m_edit->Focused()) m_edit->SelectAll();
}

void CustomComboBox::SetText(const std::u16string& text) {
  m_settingText = true;
  m_edit->SetText(text);
  m_settingText = false;
  m_itemIndex = m_items.IndexOf(text);
  m_list->SetItemIndex(m_itemIndex);
}

void CustomComboBox::EditChanged() {
  if (m_settingText) return;
  // Typed text is no item, whatever it spells.
  m_itemIndex = -1;
  if (DroppedDown()) {
    const std::u16string text = m_edit->Text();
    int match = -1;
    // Highlights the first item that begins with the typed text, case included: with Red, Green
    // and Grey, typing Gr highlights item 1. Empty text matches nothing and clears the highlight.
    // Enter can then choose the item, but until that happens it is not the box's ItemIndex.
    for (int i = 0; i < m_items.Count() && match < 0 && !text.empty(); ++i)
      if (m_items[i].compare(0, text.size(), text) == 0) match = i;
    m_list->SetItemIndex(match);
  }
  Change();
}

void CustomComboBox::Choose(int index) {
  // Closed first, so the close-up handler runs before the choice is made; the range test after it
  // uses the count as that handler left it.
  SetDroppedDown(false);
  if (index < 0 || index >= m_items.Count()) return;
  // Worked out before SetItemIndex overwrites both values. Choosing the current item again still
  // runs OnSelect, but OnChange only if the text differed.
  const bool changed = index != m_itemIndex || m_edit->Text() != m_items[index];
  SetItemIndex(index);
  m_edit->SelectAll();
  Select();
  if (changed) Change();
}

void CustomComboBox::Change() {
  if (m_onChange) m_onChange();
}

void CustomComboBox::Select() {
  if (m_onSelect) m_onSelect();
}

void CustomComboBox::DropDown() {
  if (m_onDropDown) m_onDropDown();
}

void CustomComboBox::CloseUp() {
  if (m_onCloseUp) m_onCloseUp();
}

void CustomComboBox::SetDroppedDown(bool dropped) {
  // Asking for the state it is already in does nothing, so CloseUp does not run twice for one
  // closing.
  if (dropped == DroppedDown()) return;
  if (!dropped) {
    m_list->Hide();
    Invalidate();
    CloseUp();
    return;
  }
  if (!Visible() || !Enabled()) return;
  // Runs before anything is measured, so a handler can fill the items just in time and the list is
  // sized for them.
  DropDown();
  const int rows = std::clamp(m_items.Count(), 1, m_dropDownCount);
  const int width = std::max(Width(), m_droppedWidth);
  // An empty list still gets one row. Twenty items of 13 pixels with a limit of 8 give 8 * 13 + 2
  // = 106, the 2 being room for the window's border.
  const int height = rows * m_itemHeight + 2;
  const Point below = ClientToScreen({0, Height()});
  const Rect desktop = Application::Current().DesktopRect();
  int top = below.y;
  // No room below: the list goes above the box, its bottom edge on the box's top.
  if (top + height > desktop.bottom) top = ClientToScreen({0, 0}).y - height;
  // Shifted left to fit: at x 1850, 145 wide, on a desktop ending at 1920, it opens at 1775. If it
  // is wider than the desktop, the left edge wins.
  const int left = std::max(desktop.left, std::min(below.x, desktop.right - width));
  m_list->SetFont(GetFont());
  m_list->SetBounds(left, top, width, height);
  // Set after the bounds, because the scroll position is limited by how many rows fit. An
  // m_itemIndex of -1 scrolls to the top.
  m_list->SetItemIndex(m_itemIndex);
  m_list->SetTopIndex(m_itemIndex);
  m_list->Show();
  Invalidate();
}

bool CustomComboBox::ComboKey(Message& m) {
  if (!ComboKey(m.key, m.shift)) return false;
  // A zero key marks the key as used for whoever looks at the message later.
  m.key = 0;
  return true;
}

bool CustomComboBox::ComboKey(int key, ShiftState shift) {
  const ShiftState mods = shift & kModifierKeys;
  if (key == kVkF4 && mods == 0) {
    SetDroppedDown(!DroppedDown());
    return true;
  }
  if ((key == VK_DOWN || key == VK_UP) && mods == ssAlt) {
    SetDroppedDown(!DroppedDown());
    return true;
  }
  // Other combinations, such as Shift with an arrow, are left to the edit part.
  if (mods != 0) return false;
  const int count = m_items.Count();
  if (DroppedDown()) {
    switch (key) {
      case VK_UP:
        m_list->SetItemIndex(std::max(0, m_list->ItemIndex() - 1));
        return true;
      case VK_DOWN:
        // From no highlight, -1 + 1 gives the first item. In an empty list the result is -1, which
        // means none.
        m_list->SetItemIndex(std::min(count - 1, m_list->ItemIndex() + 1));
        return true;
      case VK_PRIOR:
        m_list->SetItemIndex(std::max(0, m_list->ItemIndex() - m_list->VisibleItems()));
        return true;
      case VK_NEXT:
        // Paging counts from item 0 when nothing is highlighted: with 8 rows showing it goes to
        // item 8, or to the last one if there are fewer.
        m_list->SetItemIndex(std::min(count - 1, std::max(0, m_list->ItemIndex()) + m_list->VisibleItems()));
        return true;
      case VK_RETURN:
        if (m_list->ItemIndex() >= 0)
          Choose(m_list->ItemIndex());
        else
          SetDroppedDown(false);
        return true;
      case VK_ESCAPE:
        SetDroppedDown(false);
        return true;
      default:
        return false;
    }
  }
  if ((key == VK_UP || key == VK_DOWN) && count > 0) {
    // With nothing chosen, both keys pick item 0. At either end next equals the current index, so
    // no event runs, yet the key is still consumed.
    const int next = key == VK_UP ? std::max(0, m_itemIndex - 1) : std::min(count - 1, m_itemIndex + 1);
    if (next != m_itemIndex) Choose(next);
    return true;
  }
  return false;
}

void CustomComboBox::Dispatch(Message& m) {
  switch (m.msg) {
    case WM_GETDLGCODE:
      m.result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_SETFOCUS:
      CustomControl::Dispatch(m);
      // The box passes the focus on, so typing goes to the edit part even when the box was focused
      // by Tab.
      if (m_edit->CanFocus()) m_edit->SetFocus();
      return;
    case WM_KEYDOWN:
      if (ComboKey(m)) return;
      break;
    case CM_FONTCHANGED:
      CustomControl::Dispatch(m);
      // The font can change while there is no list; opening it copies the font again anyway.
      if (m_list) m_list->SetFont(GetFont());
      return;
    case CM_ENABLEDCHANGED:
      CustomControl::Dispatch(m);
      m_edit->SetEnabled(Enabled());
      // Closing works on a disabled or hidden box, since SetDroppedDown tests those states just
      // for opening.
      if (!Enabled()) SetDroppedDown(false);
      Invalidate();
      return;
    case CM_VISIBLECHANGED:
      CustomControl::Dispatch(m);
      if (!Visible()) SetDroppedDown(false);
      return;
    case CM_EXIT:
      CustomControl::Dispatch(m);
      SetDroppedDown(false);
      Invalidate();
      return;
    case CM_ENTER:
      CustomControl::Dispatch(m);
      Invalidate();
      return;
    default:
      break;
  }
  CustomControl::Dispatch(m);
}

void CustomComboBox::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  CustomControl::MouseDown(button, shift, x, y);
  if (button != mbLeft || !Enabled()) return;
  if (m_edit->CanFocus() && !m_edit->Focused()) m_edit->SetFocus();
  if (ButtonRect().Contains(Point{x, y})) SetDroppedDown(!DroppedDown());
}

void CustomComboBox::Paint() {
  Canvas& canvas = GetCanvas();
  Rect r = ClientRect();
  canvas.FillRect(r, Enabled() ? GetColor() : clBtnFace);
  DrawEdge(canvas, r, EDGE_SUNKEN, BF_RECT);
  Rect button = ButtonRect();
  canvas.FillRect(button, clBtnFace);
  DrawEdge(canvas, button, DroppedDown() ? BDR_SUNKENOUTER : EDGE_RAISED, BF_RECT);
  // The down arrow: a triangle of four rows, seven pixels wide at the top.
  const Rect b = ButtonRect();
  // While the list is open the arrow moves one pixel right and down, to go with the pressed edge.
  const int cx = (b.left + b.right) / 2 + (DroppedDown() ? 1 : 0);
  const int cy = (b.top + b.bottom) / 2 - 1 + (DroppedDown() ? 1 : 0);
  canvas.SetPen(Pen{PenStyle::Solid, Enabled() ? clBtnText : clGrayText});
  // Each row loses a pixel at both ends, 7, 5, 3 and 1 wide; the end point of LineTo is not drawn,
  // hence + 4 against - 3.
  for (int row = 0; row < 4; ++row) {
    canvas.MoveTo(cx - 3 + row, cy + row);
    canvas.LineTo(cx + 4 - row, cy + row);
  }
}

}  // namespace gui
