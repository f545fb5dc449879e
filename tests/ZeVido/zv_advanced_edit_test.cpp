// The login box of the front-end's window: a single line that no Enter, paste or password setting
// can break, and a clipboard that a paste leaves as it found it.

#include "ZeVido/zv_advanced_edit.h"

#include "gui/button.h"
#include "gui/custom_form.h"
#include "gui/virtual_keys.h"
#include "gui/window_system.h"
#include "tests/gui/support/golden_image.h"
#include "tests/gui/support/headless_app.h"
#include "tests/gui/support/pinned_text_engine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gui;
using zv::TZvAdvancedEdit;

class AdvancedEditTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    form.SetBorderStyle(bsNone);
    form.SetBounds(0, 0, 320, 240);
    login = new TZvAdvancedEdit(&form);
    login->SetParent(&form);
    login->SetBounds(16, 40, 121, 21);
    login->SetLineBorderActiveColor(clBlack);
    login->SetLineBorderInactiveColor(clBlack);
    form.Show();
    login->SetFocus();
  }
  Form form;
  TZvAdvancedEdit* login = nullptr;
};

TEST_F(AdvancedEditTest, PasteJoinsTheLinesAndKeepsTheClipboard) {
  struct Case {
    std::u16string clipboard, expected;
  } cases[] = {{u"a\r\nb", u"xaby"}, {u"a\nb", u"xaby"}, {u"a\rb", u"xaby"}, {u"\r\n", u"xy"},
               {u"лог\r\nин\r\n", u"xлогинy"}};
  int changes = 0;
  login->SetOnChange([&] { ++changes; });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.clipboard.begin(), c.clipboard.end()));
    login->SetText(u"xSELy");
    login->SetSelStart(1);
    login->SetSelLength(3);
    system.GetClipboard().SetText(c.clipboard);
    changes = 0;
    Key(*login, 'V', ssCtrl);
    EXPECT_EQ(login->Text(), c.expected);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(login->SelStart(), static_cast<int>(c.expected.size()) - 1);
    EXPECT_EQ(system.GetClipboard().Text(), c.clipboard);
  }
  // Every way to paste is the same paste.
  system.GetClipboard().SetText(u"1\r\n2");
  login->SetText(u"");
  Key(*login, gui::VK_INSERT, ssShift);
  login->PasteFromClipboard();
  EXPECT_EQ(login->Text(), u"1212");
  login->SetReadOnly(true);
  login->PasteFromClipboard();
  Key(*login, 'V', ssCtrl);
  EXPECT_EQ(login->Text(), u"1212");
}

TEST_F(AdvancedEditTest, EnterAndCtrlEnterBeepAndLeaveTheText) {
  Key(*login, 'A', 0, u"a");
  Key(*login, 'B', 0, u"b");
  ASSERT_EQ(login->Text(), u"ab");
  const int before = system.Beeps();
  Key(*login, gui::VK_RETURN, 0, u"\r");
  Key(*login, gui::VK_RETURN, ssCtrl, u"\n");
  EXPECT_EQ(login->Text(), u"ab");
  EXPECT_EQ(system.Beeps(), before + 2);
  // A vertical key (Up moves left in one line) leaves the next character alone.
  Key(*login, gui::VK_UP);
  Key(*login, 'C', 0, u"c");
  EXPECT_EQ(login->Text(), u"acb");
  EXPECT_EQ(system.Beeps(), before + 2);
}

TEST_F(AdvancedEditTest, EnterReachesTheDefaultButtonUnlessTheEditHandlesDialogKeys) {
  auto* ok = new Button(&form);
  ok->SetParent(&form);
  ok->SetBounds(16, 80, 75, 25);
  ok->SetDefault(true);
  int clicks = 0;
  ok->SetOnClick([&] { ++clicks; });
  login->SetFocus();
  Key(*login, gui::VK_RETURN, 0, u"\r");
  EXPECT_EQ(clicks, 1);
  login->SetHandleDialogKeys(true);
  const int before = system.Beeps();
  Key(*login, gui::VK_RETURN, 0, u"\r");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(system.Beeps(), before + 1);
}

TEST_F(AdvancedEditTest, PasswordCharIsRefusedWithAMessage) {
  Key(*login, 'A', 0, u"a");
  login->SetPasswordChar(u"*");
  ASSERT_EQ(system.MessageBoxes().size(), 1u);
  EXPECT_EQ(system.MessageBoxes()[0].text, u"PasswordChar is not supported in ZvAdvancedEdit");
  EXPECT_EQ(system.MessageBoxes()[0].flags, MB_OK);
  EXPECT_TRUE(login->PasswordChar().empty());
  EXPECT_TRUE(login->Model().PasswordChar().empty());
  // Clearing it is no refusal.
  login->SetPasswordChar(u"");
  EXPECT_EQ(system.MessageBoxes().size(), 1u);
}

TEST_F(AdvancedEditTest, FocusByKeyboardSelectsAllAndByClickPlacesTheCaret) {
  auto* other = new Button(&form);
  other->SetParent(&form);
  other->SetBounds(16, 80, 75, 25);
  login->SetText(u"user");
  other->SetFocus();
  login->SetFocus();
  EXPECT_EQ(login->SelLength(), 4);
  other->SetFocus();
  Click(*login, {2, 5});
  EXPECT_TRUE(login->Focused());
  EXPECT_EQ(login->SelLength(), 0);
}

// The login box with the pinned font: focused with a Cyrillic text and part of it selected, and
// a flat one with a line border on three sides that is not focused.
TEST_F(AdvancedEditTest, GoldenLoginBoxes) {
  gui::testing::ScopedTextEngine pinned(gui::testing::PinnedTextEngine());
  form.SetColor(clBtnFace);
  login->SetText(u"Пользователь user");
  login->SetSelStart(13);
  login->SetSelLength(4);
  auto* flat = new TZvAdvancedEdit(&form);
  flat->SetParent(&form);
  flat->SetBounds(16, 70, 121, 21);
  flat->SetFlat(true);
  flat->SetInactiveBorderType(fbtColorLineBorder);
  flat->SetLineBorderInactiveColor(clNavy);
  flat->SetBorderSides(ebsLeft | ebsTop | ebsBottom);
  flat->SetText(u"flat");
  form.Window()->PaintDirty();
  EXPECT_MATCHES_GOLDEN(form.Window()->BackBuffer().Copy({8, 32, 146, 100}), "zv_advanced_edits");
}

}  // namespace
