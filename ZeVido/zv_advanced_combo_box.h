#pragma once
// TZvAdvancedComboBox: the toolkit's editable combo box with the library's frames and a few
// additions:
// - a flat border of the chosen kinds (active while focused or under the mouse), or the sunken
//   one; a drop-down button that can be flat, transparent or thinly framed; the "EDIT" theme's
//   frame and the "COMBOBOX" theme's button when a theme is applied;
// - DropDownWidth: the list's width when it is at least the box's Width;
// - HorizontalScroll: the list can be scrolled sideways over its widest item (each item's text
//   with one "W" more);
// - AutoCompletion: a typed character completes the text to the first item (in list order) that
//   starts, case for case, with the text before the caret, and selects what it added; so do End,
//   Home and the arrows while the list is closed;
// - HandleDialogKeys: the box keeps Tab, Enter and Escape from the form;
// - a Unicode hint; unpublished hooks that see every message of the list and of the edit part.
// ItemIndex and Text follow the toolkit's combo box: typing makes ItemIndex -1, choosing or
// setting an item sets the text, typed text never becomes an item.

#include "ZeVido/zv_control_theme.h"
#include "ZeVido/zv_flat_border.h"
#include "ZeVido/zv_fstring.h"
#include "ZeVido/zv_wide_hint.h"
#include "gui/combo_box.h"
#include "gui/theme_provider.h"

#include <functional>

namespace zv {

class TZvAdvancedComboBox : public gui::CustomComboBox {
 public:
  explicit TZvAdvancedComboBox(gui::Component* owner = nullptr);
  ~TZvAdvancedComboBox() override;

  bool Flat() const { return m_flat; }
  void SetFlat(bool value);
  TZvFlatBorderType ActiveBorderType() const { return m_activeBorderType; }
  void SetActiveBorderType(TZvFlatBorderType type);
  TZvFlatBorderType InactiveBorderType() const { return m_inactiveBorderType; }
  void SetInactiveBorderType(TZvFlatBorderType type);
  bool BtnFlat() const { return m_btnFlat; }
  void SetBtnFlat(bool value);
  bool BtnTransparent() const { return m_btnTransparent; }
  void SetBtnTransparent(bool value);
  bool BtnThinFrame() const { return m_btnThinFrame; }
  void SetBtnThinFrame(bool value);
  bool HorizontalScroll() const { return m_horizontalScroll; }
  void SetHorizontalScroll(bool value);
  bool UseXPThemes() const { return m_theme.UseXPThemes(); }
  void SetUseXPThemes(bool value);
  gui::Color LineBorderActiveColor() const { return m_lineBorderActiveColor; }
  void SetLineBorderActiveColor(gui::Color color);
  gui::Color LineBorderInactiveColor() const { return m_lineBorderInactiveColor; }
  void SetLineBorderInactiveColor(gui::Color color);
  int DropDownWidth() const { return m_dropDownWidth; }
  void SetDropDownWidth(int width) { m_dropDownWidth = width; }
  bool AutoCompletion() const { return m_autoCompletion; }
  void SetAutoCompletion(bool value) { m_autoCompletion = value; }
  bool HandleDialogKeys() const { return m_handleDialogKeys; }
  void SetHandleDialogKeys(bool value) { m_handleDialogKeys = value; }
  const TZvFString& Hint() const { return m_hint.Get(); }
  void SetHint(const TZvFString& hint) { m_hint.Set(*this, hint); }
  // Under the mouse.
  bool Hot() const { return m_hot; }

  // The width the list scrolls over with HorizontalScroll (0 without items).
  int HorizontalExtent() const { return m_extent; }
  // The width of an item's text and one "W" in the box's font.
  virtual int ItemWidth(int index);

  // Called with every message of the list window and of the edit part before it is handled.
  std::function<void(gui::Message&)> ListHook;
  std::function<void(gui::Message&)> EditHook;

 protected:
  void EditWndProc(gui::Message& message) override;
  void ListWndProc(gui::Message& message) override;
  void ItemAdded(int index) override;
  void ItemDeleted(int index, const std::u16string& text) override;
  void ItemsCleared() override;
  void DropDown() override;
  void CloseUp() override;
  void Paint() override;
  void Dispatch(gui::Message& message) override;
  void CreateWnd() override;
  void DestroyWnd() override;

 private:
  void Complete();
  void UpdateHot();
  void SetExtent(int extent);
  void RecalcExtent();
  void FrameChanged() { Invalidate(); }
  bool ActiveLook() const { return HasFocus() || m_hot; }
  void PaintFrameAndButton(gui::Canvas& canvas);

  bool m_flat = false;
  TZvFlatBorderType m_activeBorderType = fbtSunken;
  TZvFlatBorderType m_inactiveBorderType = fbtSunkenOuter;
  bool m_btnFlat = false;
  bool m_btnTransparent = false;
  bool m_btnThinFrame = true;
  bool m_horizontalScroll = false;
  gui::Color m_lineBorderActiveColor = gui::clBlack;
  gui::Color m_lineBorderInactiveColor = gui::clBlack;
  int m_dropDownWidth = 0;
  bool m_autoCompletion = false;
  bool m_handleDialogKeys = false;
  TZvWideHint m_hint;
  bool m_hot = false;
  int m_extent = 0;
  // The "EDIT" theme of the frame.
  TZvControlTheme m_theme{u"EDIT"};
};

}  // namespace zv
