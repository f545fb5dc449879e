// The keyboard through a form: focus order, dialog keys, accelerators and focus messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/virtual_keys.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using KeyboardTest = testing::HeadlessAppTest;
using Log = std::vector<std::string>;

// A windowed control that logs the keyboard messages it gets and answers a chosen dialog code;
// with an accelerator it takes CM_DIALOGCHAR for that letter, and as a "default" or "cancel"
// button CM_DIALOGKEY for Enter or Escape.
class KeyProbe : public CustomControl {
 public:
  KeyProbe(Form& form, WinControl* parent, std::string name, Log& log, unsigned dialogCode = DLGC_WANTCHARS)
      : CustomControl(&form), m_log(log), m_code(dialogCode) {
    SetName(name);
    SetParent(parent);
    SetTabStop(true);
    SetBounds(0, 0, 10, 10);
  }
  char16_t accelerator = 0;
  int dialogKey = 0;

 protected:
  void WndProc(Message& m) override {
    switch (m.msg) {
      case WM_GETDLGCODE:
        m.result = m_code;
        return;
      case WM_KEYDOWN:
        m_log.push_back(Name() + " keydown " + std::to_string(m.key));
        return;
      case WM_CHAR:
        m_log.push_back(Name() + " char " + std::to_string(m.key) + (m.fromIme ? " ime" : ""));
        return;
      case WM_SETFOCUS:
        m_log.push_back(Name() + " setfocus");
        return;
      case WM_KILLFOCUS:
        m_log.push_back(Name() + " killfocus");
        return;
      case CM_ENTER:
        m_log.push_back(Name() + " enter");
        return;
      case CM_EXIT:
        m_log.push_back(Name() + " exit");
        return;
      case CM_FOCUSCHANGED:
        if (m.sender == this) m_log.push_back(Name() + " focuschanged");
        CustomControl::WndProc(m);
        return;
      case CM_DIALOGCHAR:
        if (accelerator && m.key == accelerator) {
          m_log.push_back(Name() + " accelerator");
          m.result = 1;
          return;
        }
        break;
      case CM_DIALOGKEY:
        if (dialogKey && m.key == dialogKey && (m.shift & kModifierKeys) == 0) {
          m_log.push_back(Name() + " dialogkey " + std::to_string(m.key));
          m.result = 1;
          return;
        }
        break;
    }
    CustomControl::WndProc(m);
  }

 private:
  Log& m_log;
  unsigned m_code;
};

std::string FocusedName(const Form& form) {
  WinControl* c = form.ActiveControl();
  return c && c->Focused() ? c->Name() : "";
}

TEST_F(KeyboardTest, TabFollowsTheFocusOrderAndSkipsWhatCannotTakeTheFocus) {
  Log log;
  Form form;
  auto* a = new KeyProbe(form, &form, "a", log);
  auto* group = new KeyProbe(form, &form, "group", log);
  group->SetTabStop(false);
  auto* b = new KeyProbe(form, group, "b", log);
  auto* c = new KeyProbe(form, group, "c", log);
  auto* hidden = new KeyProbe(form, &form, "hidden", log);
  auto* disabled = new KeyProbe(form, &form, "disabled", log);
  auto* d = new KeyProbe(form, &form, "d", log);
  hidden->Hide();
  disabled->SetEnabled(false);
  c->SetTabOrder(0);  // c before b inside the group
  form.Show();
  EXPECT_EQ(FocusedName(form), "a") << "an activated form focuses the first of its focus order";

  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    Key(form, VK_TAB, 0, u"\t");
    order.push_back(FocusedName(form));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "d", "a", "c"}));
  Key(form, VK_TAB, ssShift, u"\t");
  EXPECT_EQ(FocusedName(form), "a");
  // The arrows move among the focused control's siblings, tab stops or not.
  b->SetFocus();
  Key(form, VK_DOWN);
  EXPECT_EQ(FocusedName(form), "c");
  for (const std::string& line : log) EXPECT_EQ(line.find("char 9"), std::string::npos) << "a Tab that moved the focus types nothing";
  (void)a;
  (void)d;
}

TEST_F(KeyboardTest, DialogKeysReachTheButtonsAndLeaveNoKeystroke) {
  Log log;
  Form form;
  auto* edit = new KeyProbe(form, &form, "edit", log, DLGC_WANTCHARS | DLGC_WANTARROWS);
  auto* ok = new KeyProbe(form, &form, "ok", log, DLGC_BUTTON);
  ok->dialogKey = VK_RETURN;
  auto* cancel = new KeyProbe(form, &form, "cancel", log, DLGC_BUTTON);
  cancel->dialogKey = VK_ESCAPE;
  form.Show();
  edit->SetFocus();
  log.clear();
  Key(form, VK_RETURN, 0, u"\r");
  Key(form, VK_ESCAPE, 0, u"\x1b");
  Key(form, VK_LEFT);
  Key(form, VK_RETURN, ssCtrl, u"\r");  // with a modifier the buttons leave Enter to the edit
  EXPECT_EQ(log, (Log{"ok dialogkey 13", "cancel dialogkey 27", "edit keydown 37", "edit keydown 13", "edit char 10"}));

  // A control that wants all keys gets Enter itself.
  auto* memo = new KeyProbe(form, &form, "memo", log, DLGC_WANTCHARS | DLGC_WANTALLKEYS);
  memo->SetFocus();
  log.clear();
  Key(form, VK_RETURN, 0, u"\r");
  EXPECT_EQ(log, (Log{"memo keydown 13", "memo char 13"}));
}

TEST_F(KeyboardTest, AcceleratorsReachTheControlThatOwnsThem) {
  Log log;
  Form form;
  auto* edit = new KeyProbe(form, &form, "edit", log, DLGC_WANTCHARS);
  auto* group = new KeyProbe(form, &form, "group", log, 0);
  auto* exitButton = new KeyProbe(form, group, "exit", log, DLGC_BUTTON);
  exitButton->accelerator = u'в';
  form.Show();
  edit->SetFocus();
  log.clear();
  Key(form, 'D', ssAlt, u"в");  // Alt+В under the Russian layout
  Key(form, 'D', 0, u"в");      // plain typing goes into the edit, which wants characters
  EXPECT_EQ(log, (Log{"edit keydown 68", "exit accelerator", "edit keydown 68", "edit char 1074"}));
  exitButton->SetFocus();
  log.clear();
  Key(form, 'D', 0, u"в");  // a button wants no characters: the letter is its accelerator
  EXPECT_EQ(log, (Log{"exit keydown 68", "exit accelerator"}));
}

TEST_F(KeyboardTest, CtrlWithALetterKeyTypesThatKeysControlCharacterUnderAnyLayout) {
  Log log;
  Form form;
  auto* edit = new KeyProbe(form, &form, "edit", log, DLGC_WANTCHARS);
  form.Show();
  edit->SetFocus();
  log.clear();
  Key(form, 'V', ssCtrl, u"м");  // the V key under the Russian layout
  Key(form, 'C', ssCtrl, u"");
  Key(form, 'A', ssCtrl | ssAlt, u"ä");  // AltGr types its character
  form.Window()->HostInputMethodText(u"ж");
  EXPECT_EQ(log, (Log{"edit keydown 86", "edit char 22", "edit keydown 67", "edit char 3", "edit keydown 65",
                      "edit char 228", "edit char 1078 ime"}));
}

TEST_F(KeyboardTest, MovingTheFocusTellsBothControlsAndTheForm) {
  Log log;
  Form form;
  auto* a = new KeyProbe(form, &form, "a", log);
  auto* group = new KeyProbe(form, &form, "group", log, 0);
  group->SetTabStop(false);
  auto* b = new KeyProbe(form, group, "b", log);
  form.Show();
  ASSERT_TRUE(a->Focused());
  log.clear();
  b->SetFocus();
  EXPECT_EQ(log, (Log{"a killfocus", "b setfocus", "a exit", "group enter", "b enter", "b focuschanged"}));
  log.clear();
  form.Window()->HostActivated(false);
  EXPECT_FALSE(b->Focused());
  form.Window()->HostActivated(true);
  EXPECT_TRUE(b->Focused()) << "the form keeps its focused control while inactive";
  EXPECT_EQ(log, (Log{"b killfocus", "b setfocus"}));
}

}  // namespace
}  // namespace gui
