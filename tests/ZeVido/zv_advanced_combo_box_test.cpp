// The front-end's choice boxes: the item chosen and the text typed, the list that drops down and
// closes, completion, the list's width and its horizontal extent.

#include "ZeVido/zv_advanced_combo_box.h"

#include "gui/button.h"
#include "gui/custom_form.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/headless_app.h"
#include "tests/gui/support/pinned_text_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace gui;
using zv::TZvAdvancedComboBox;

class AdvancedComboBoxTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(100, 50, 320, 240);
    combo = new TZvAdvancedComboBox(&form);
    combo->SetParent(&form);
    combo->SetBounds(16, 40, 121, 21);
    combo->SetItemHeight(13);
    for (const char16_t* item : {u"Dialup", u"Direct", u"Прокси", u"dial"}) combo->Items().Add(item);
    combo->SetOnChange([this] { ++changes; });
    combo->SetOnSelect([this] { ++selects; });
    form.Show();
    combo->SetFocus();
  }
  void Type(std::u16string_view text) {
    for (char16_t unit : text) Key(*combo, unit >= u'a' && unit <= u'z' ? unit - 32 : 0, 0, std::u16string(1, unit));
  }
  Form form;
  TZvAdvancedComboBox* combo = nullptr;
  int changes = 0;
  int selects = 0;
};

TEST_F(AdvancedComboBoxTest, ItemIndexAndTypedText) {
  EXPECT_TRUE(combo->EditPart().Focused());
  EXPECT_EQ(combo->ItemIndex(), -1);
  combo->SetItemIndex(2);
  EXPECT_EQ(combo->Text(), u"Прокси");
  EXPECT_EQ(changes, 0);  // a program's choice is no user's change
  // Typing makes the text no item, even when it spells one.
  combo->EditPart().SelectAll();
  Type(u"Direct");
  EXPECT_EQ(combo->Text(), u"Direct");
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(changes, 6);
  // Enter neither adds the typed text nor chooses anything.
  Type(u"x");
  Key(*combo, VK_RETURN, 0, u"\r");
  EXPECT_EQ(combo->Items().Count(), 4);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"Directx");
  // Setting the text finds its item; -1 empties it; out of range is -1.
  combo->SetText(u"dial");
  EXPECT_EQ(combo->ItemIndex(), 3);
  combo->SetItemIndex(-1);
  EXPECT_EQ(combo->Text(), u"");
  combo->SetItemIndex(9);
  EXPECT_EQ(combo->ItemIndex(), -1);
  // Deleting items keeps the choice on its item, or drops it with the item; clearing empties.
  combo->SetItemIndex(2);
  combo->Items().Delete(0);
  EXPECT_EQ(combo->ItemIndex(), 1);
  combo->Items().Delete(1);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->Text(), u"Прокси");
  combo->Items().Clear();
  EXPECT_EQ(combo->Text(), u"");
}

TEST_F(AdvancedComboBoxTest, ListDropsBelowAndAClickChooses) {
  const Rect button = combo->ButtonRect();
  Click(*combo, {button.left + 3, button.top + 3});
  ASSERT_TRUE(combo->DroppedDown());
  ComboListBox& list = combo->ListPart();
  EXPECT_EQ(list.Left(), combo->ClientToScreen({0, 0}).x);
  EXPECT_EQ(list.Top(), combo->ClientToScreen({0, combo->Height()}).y);
  EXPECT_EQ(list.Width(), combo->Width());
  EXPECT_EQ(list.Height(), 4 * 13 + 2);
  // The keyboard focus stays in the edit part.
  EXPECT_TRUE(combo->EditPart().Focused());
  Move(list, {10, 13 + 5});
  EXPECT_EQ(list.ItemIndex(), 1);
  Click(list, {10, 13 + 5});
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Text(), u"Direct");
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(changes, 1);
  // The button again, then a click elsewhere closes the list unchanged.
  Click(*combo, {button.left + 3, button.top + 3});
  ASSERT_TRUE(combo->DroppedDown());
  list.Window()->HostPopupClosed();
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST_F(AdvancedComboBoxTest, KeysOpenMoveChooseAndKeepEnterFromTheForm) {
  auto* ok = new Button(&form);
  ok->SetParent(&form);
  ok->SetBounds(16, 120, 75, 25);
  ok->SetDefault(true);
  int okClicks = 0;
  ok->SetOnClick([&] { ++okClicks; });

  // With the list closed, Down and Up step through the items.
  Key(*combo, VK_DOWN);
  EXPECT_EQ(combo->ItemIndex(), 0);
  Key(*combo, VK_DOWN);
  EXPECT_EQ(combo->Text(), u"Direct");
  Key(*combo, VK_UP);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(selects, 3);

  Key(*combo, VK_DOWN, ssAlt);
  ASSERT_TRUE(combo->DroppedDown());
  Key(*combo, VK_DOWN);
  Key(*combo, VK_DOWN);
  EXPECT_EQ(combo->ListPart().ItemIndex(), 2);
  EXPECT_EQ(combo->ItemIndex(), 0);  // moving the highlight chooses nothing yet
  Key(*combo, VK_RETURN, 0, u"\r");
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 2);
  EXPECT_EQ(okClicks, 0);
  // Escape closes without a choice; F4 opens too.
  Key(*combo, VK_F1 + 3);
  ASSERT_TRUE(combo->DroppedDown());
  Key(*combo, VK_DOWN);
  Key(*combo, VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 2);
  // Closed, Enter is the form's.
  Key(*combo, VK_RETURN, 0, u"\r");
  EXPECT_EQ(okClicks, 1);
  combo->SetHandleDialogKeys(true);
  Key(*combo, VK_RETURN, 0, u"\r");
  EXPECT_EQ(okClicks, 1);
}

TEST_F(AdvancedComboBoxTest, CompletionTakesTheFirstItemCaseForCase) {
  struct Case {
    bool autoCompletion;
    std::u16string typed, text;
    int selStart, selLength;
  } cases[] = {
      {true, u"D", u"Dialup", 1, 5},  {true, u"Di", u"Dialup", 2, 4}, {true, u"Dir", u"Direct", 3, 3},
      {true, u"d", u"dial", 1, 3},    {true, u"x", u"x", 1, 0},        {true, u"П", u"Прокси", 1, 5},
      {false, u"D", u"D", 1, 0},      {false, u"Dir", u"Dir", 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    combo->SetAutoCompletion(c.autoCompletion);
    combo->SetText(u"");
    Type(c.typed);
    EXPECT_EQ(combo->Text(), c.text);
    EXPECT_EQ(combo->SelStart(), c.selStart);
    EXPECT_EQ(combo->SelLength(), c.selLength);
  }
  // Backspace never completes; End does.
  combo->SetAutoCompletion(true);
  combo->SetText(u"");
  Type(u"Dir");
  Key(*combo, VK_BACK, 0, u"\b");
  EXPECT_EQ(combo->Text(), u"Dir");
  Key(*combo, VK_END);
  EXPECT_EQ(combo->Text(), u"Direct");
  EXPECT_EQ(combo->Items().Count(), 4);
}

TEST_F(AdvancedComboBoxTest, DropDownWidthAndHorizontalExtent) {
  struct Case {
    int dropDownWidth, listWidth;
  } widths[] = {{0, 121}, {50, 121}, {121, 121}, {150, 150}};
  for (const Case& c : widths) {
    combo->SetDropDownWidth(c.dropDownWidth);
    combo->SetDroppedDown(true);
    EXPECT_EQ(combo->ListPart().Width(), c.listWidth) << c.dropDownWidth;
    combo->SetDroppedDown(false);
  }
  // The fake text engine gives 7 pixels a code unit: an item is (length + 1) * 7 wide.
  EXPECT_EQ(combo->HorizontalExtent(), 0);
  combo->SetHorizontalScroll(true);
  EXPECT_EQ(combo->HorizontalExtent(), 7 * 7);
  combo->Items().Add(u"A much longer item");
  EXPECT_EQ(combo->HorizontalExtent(), 19 * 7);
  EXPECT_EQ(combo->ListPart().HorizontalExtent(), 19 * 7);
  combo->Items().Add(u"short");
  EXPECT_EQ(combo->HorizontalExtent(), 19 * 7);
  combo->Items().Delete(5);
  EXPECT_EQ(combo->HorizontalExtent(), 19 * 7);
  combo->Items().Delete(4);
  EXPECT_EQ(combo->HorizontalExtent(), 7 * 7);
  combo->Items().Clear();
  EXPECT_EQ(combo->HorizontalExtent(), 0);
}

// The front-end's choice boxes with the pinned font: one closed with its item chosen and the
// focus in it, one flat with a line border, and one disabled.
TEST_F(AdvancedComboBoxTest, GoldenChoiceBoxes) {
  gui::testing::ScopedTextEngine pinned(gui::testing::PinnedTextEngine());
  form.SetColor(clBtnFace);
  combo->SetItemIndex(2);
  auto* flat = new TZvAdvancedComboBox(&form);
  flat->SetParent(&form);
  flat->SetBounds(16, 70, 121, 21);
  flat->SetFlat(true);
  flat->SetInactiveBorderType(fbtColorLineBorder);
  flat->SetLineBorderInactiveColor(clNavy);
  flat->Items().Add(u"Через прокси");
  flat->SetItemIndex(0);
  auto* off = new TZvAdvancedComboBox(&form);
  off->SetParent(&form);
  off->SetBounds(16, 100, 121, 21);
  off->Items().Add(u"Модем");
  off->SetItemIndex(0);
  off->SetEnabled(false);
  combo->SetFocus();
  form.Window()->PaintDirty();
  EXPECT_MATCHES_GOLDEN(form.Window()->BackBuffer().Copy({8, 32, 146, 130}), "zv_advanced_combo_boxes");
}

}  // namespace
