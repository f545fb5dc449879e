#pragma once
// The toolkit's editable combo box: an edit part the user types in, a button that drops a list
// of items (ComboListBox) below the box, and the item chosen.
//
// ItemIndex and Text: choosing an item (a click in the list, Enter on its highlighted item, Up or
// Down with the list closed) or setting ItemIndex puts the item's text in the edit part; typing
// there makes ItemIndex -1, since the text is then no item; setting ItemIndex -1 empties the text,
// and setting Text makes ItemIndex the first item equal to it, else -1. Typed text never becomes
// an item. OnChange runs for every change the user makes, OnSelect for an item chosen.
//
// The list: the button, F4 or Alt+Down drop it and close it again; with it open, Up and Down move
// its highlight, Enter chooses, Escape or a click elsewhere closes it unchanged. It is
// DroppedWidth wide when that is more than Width, and shows up to DropDownCount items of
// ItemHeight pixels.
//
// For subclasses, as the platform's combo box offers them: the edit part's and the list's window
// procedures go through EditWndProc and ListWndProc; the item list reports each added, deleted
// and cleared item (ItemAdded, ItemDeleted, ItemsCleared); DropDown and CloseUp run as the list
// opens and closes. The frame (a sunken edge) and the button are painted in the client area.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/combo_list_box.h"
#include "gui/custom_control.h"
#include "gui/custom_edit.h"

namespace gui {

class CustomComboBox;

class ComboBoxItems {
 public:
  int Count() const { return static_cast<int>(m_items.size()); }
  const std::u16string& operator[](int index) const { return m_items.at(static_cast<size_t>(index)); }
  // Answers the new item's index.
  int Add(std::u16string text);
  void Insert(int index, std::u16string text);
  void Delete(int index);
  void Clear();
  // The first item equal to `text`, -1 when none.
  int IndexOf(std::u16string_view text) const;
  const std::vector<std::u16string>& Strings() const { return m_items; }

 private:
  friend class CustomComboBox;
  explicit ComboBoxItems(CustomComboBox& owner) : m_owner(owner) {}
  CustomComboBox& m_owner;
  std::vector<std::u16string> m_items;
};

class CustomComboBox : public CustomControl {
 public:
  explicit CustomComboBox(Component* owner = nullptr);
  ~CustomComboBox() override;

  ComboBoxItems& Items() { return m_items; }
  const ComboBoxItems& Items() const { return m_items; }
  int ItemIndex() const { return m_itemIndex; }
  void SetItemIndex(int index);
  // The edit part's text.
  std::u16string Text() const { return m_edit->Text(); }
  void SetText(const std::u16string& text) override;
  int SelStart() const { return m_edit->SelStart(); }
  int SelLength() const { return m_edit->SelLength(); }
  std::u16string SelText() const { return m_edit->SelText(); }
  void SelectAll() { m_edit->SelectAll(); }

  int ItemHeight() const { return m_itemHeight; }
  void SetItemHeight(int height);
  int DropDownCount() const { return m_dropDownCount; }
  void SetDropDownCount(int count) { m_dropDownCount = count < 1 ? 1 : count; }
  // The list's width when more than Width (0: Width).
  int DroppedWidth() const { return m_droppedWidth; }
  void SetDroppedWidth(int width) { m_droppedWidth = width < 0 ? 0 : width; }
  bool DroppedDown() const { return m_list && m_list->Visible(); }
  void SetDroppedDown(bool dropped);

  Edit& EditPart() { return *m_edit; }
  ComboListBox& ListPart() { return *m_list; }
  // The button's rectangle in client coordinates.
  Rect ButtonRect() const;
  // The edit part or the box itself has the focus.
  bool HasFocus() const;

  void SetOnChange(NotifyEvent handler) { m_onChange = std::move(handler); }
  void SetOnSelect(NotifyEvent handler) { m_onSelect = std::move(handler); }
  void SetOnDropDown(NotifyEvent handler) { m_onDropDown = std::move(handler); }
  void SetOnCloseUp(NotifyEvent handler) { m_onCloseUp = std::move(handler); }

 protected:
  virtual void EditWndProc(Message& message);
  virtual void ListWndProc(Message& message);
  virtual void ItemAdded(int index) {}
  virtual void ItemDeleted(int index, const std::u16string& text) {}
  virtual void ItemsCleared() {}
  virtual void DropDown();
  virtual void CloseUp();
  virtual void Change();
  virtual void Select();
  // Passes a message to the edit part's or the list's own procedure.
  void DefaultEditProc(Message& message) { m_editProc(message); }
  void DefaultListProc(Message& message) { m_listProc(message); }

  void Paint() override;
  void Dispatch(Message& message) override;
  void MouseDown(MouseButton button, ShiftState shift, int x, int y) override;
  void Resize() override;
  void CreateWnd() override;

 private:
  friend class ComboBoxItems;
  void PlaceEdit();
  // Puts an item's text in the edit part without it counting as typing.
  void ShowItemText(int index);
  void Choose(int index);
  void EditChanged();
  // The box's own keys; a WM_KEYDOWN taken is consumed.
  bool ComboKey(int key, ShiftState shift);
  bool ComboKey(Message& message);

  ComboBoxItems m_items;
  Edit* m_edit = nullptr;
  ComboListBox* m_list = nullptr;
  WindowProcedure m_editProc;
  WindowProcedure m_listProc;
  int m_itemIndex = -1;
  int m_itemHeight = 13;
  int m_dropDownCount = 8;
  int m_droppedWidth = 0;
  bool m_settingText = false;
  NotifyEvent m_onChange;
  NotifyEvent m_onSelect;
  NotifyEvent m_onDropDown;
  NotifyEvent m_onCloseUp;
};

class ComboBox : public CustomComboBox {
 public:
  explicit ComboBox(Component* owner = nullptr) : CustomComboBox(owner) {}
};

}  // namespace gui
