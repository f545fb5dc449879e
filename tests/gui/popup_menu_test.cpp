/*
 * Takes a popup menu from a right click to the handler of the chosen item. A scripted choice
 * stands in for the user, and the menu's events, the owner's loop messages and the item's click
 * all write to one log, so their order can be compared as a whole. The same menu is then opened
 * from code with a disabled item, opened with no choice, and finally deleted while a control still
 * refers to it.
 */
#include "gui/popup_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using PopupMenuTest = testing::HeadlessAppTest;
using Log = std::vector<std::string>;

class MenuOwner : public CustomControl {
 public:
  // The log is shared with the menu's event handlers, which is what makes the order between
  // messages and events visible.
  MenuOwner(Component* owner, Log& log) : CustomControl(owner), m_log(log) {}

 protected:
  void WndProc(Message& m) override {
    if (m.msg == WM_ENTERMENULOOP) m_log.push_back("enter menu loop");
    if (m.msg == WM_EXITMENULOOP) m_log.push_back("exit menu loop");
    CustomControl::WndProc(m);
  }

 private:
  Log& m_log;
};

TEST_F(PopupMenuTest, APopupRunsItsEventsAroundTheUsersChoiceAndThenTheChosenItem) {
  Log log;
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(100, 100, 200, 100);
  auto* owner = new MenuOwner(&form, log);
  owner->SetParent(&form);
  owner->SetBounds(10, 10, 50, 30);
  auto* menu = new PopupMenu(&form);
  auto* show = new MenuItem();
  show->SetCaption(u"&Показать");
  auto* exitItem = new MenuItem();
  exitItem->SetCaption(u"&Выход");
  exitItem->SetOnClick([&] { log.push_back("exit clicked"); });
  menu->Items().Add(show);
  menu->Items().Add(exitItem);
  menu->SetOnPopup([&] { log.push_back("popup"); });
  menu->SetOnClose([&] { log.push_back("close"); });
  owner->SetPopupMenu(menu);
  form.Show();
  system.SetMenuChoice([&](PopupMenu& m, Point) {
    log.push_back("choosing among " + std::to_string(m.Items().Count()));
    // Items count from 0, so this picks `exitItem`, the second one added.
    return m.Items().Items(1);
  });

  // A right click on the owner drops its menu at the pointer.
  Click(*owner, {5, 6}, mbRight);
  // The item's click comes last, after the menu has closed, so its handler doesn't run inside the
  // menu loop.
  EXPECT_EQ(log, (Log{"popup", "enter menu loop", "choosing among 2", "exit menu loop", "close", "exit clicked"}));
  ASSERT_EQ(system.Menus().size(), 1u);
  // Form origin 100, plus the owner's 10, plus the click at (5, 6) gives (115, 116).
  EXPECT_EQ(system.Menus()[0].at, (Point{115, 116}));
  EXPECT_EQ(menu->PopupComponent(), owner);

  // Dismissed: nothing clicked; a disabled item is never clicked.
  log.clear();
  // The scripted choice still returns this item, so it is the disabled state that keeps the click
  // away.
  exitItem->SetEnabled(false);
  menu->Popup(0, 0);
  // With no choice function nothing is picked and "choosing" isn't logged, but popup and close
  // still come as a pair.
  system.SetMenuChoice(nullptr);
  menu->Popup(0, 0);
  EXPECT_EQ(log, (Log{"popup", "choosing among 2", "close", "popup", "close"}));

  // A deleted menu is forgotten by the control that showed it.
  delete menu;
  EXPECT_EQ(owner->GetPopupMenu(), nullptr);
}

}  // namespace
}  // namespace gui
