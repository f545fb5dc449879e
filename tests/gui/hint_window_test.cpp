/*
 * Follows a hint from the mouse resting on a control to the window on the desktop, and away again
 * at a click. Moving the mouse only starts the wait; the hint appears once the test clock has
 * passed HintPause and the messages are processed. Hinted is the control under the mouse: it keeps
 * the hint record it receives and then alters the text, so a test can compare what was offered
 * with what is displayed.
 */
#include "gui/hint_window.h"

#include <gtest/gtest.h>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/hint_info.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using HintWindowTest = testing::HeadlessAppTest;

// Rewrites its hint the way the widget library does, and remembers the record it was given.
class Hinted : public CustomControl {
 public:
  using CustomControl::CustomControl;
  HintInfo seen;

 protected:
  void WndProc(Message& m) override {
    CustomControl::WndProc(m);
    if (m.msg == CM_HINTSHOW) {
      // Copied after the base class has handled the message and before the tail is added, so seen
      // holds the unaltered text.
      seen = *m.hintInfo;
      // The length is given because a literal starting with a zero character would otherwise make
      // an empty string.
      m.hintInfo->hintStr += std::string("\0tail", 5);  // a packed tail the toolkit's window ignores
    }
  }
};

TEST_F(HintWindowTest, RestingOnAControlShowsItsShortHintOnTheDesktopUntilTheNextClick) {
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 1024, 768);
  auto* button = new Hinted(&form);
  button->SetParent(&form);
  button->SetBounds(990, 740, 30, 20);
  button->SetHint("Подключить|Запускает соединение");
  button->SetShowHint(true);
  form.Show();
  // The same point as the move below: the borderless form sits at 0, 0, so 990 + 10 and 740 + 10
  // give 1000, 750.
  system.SetCursorPos({1000, 750});
  Move(*button, {10, 10});
  EXPECT_EQ(app.CurrentHintWindow(), nullptr);
  clock.Advance(app.HintPause());
  app.ProcessMessages();
  HintWindow* hint = app.CurrentHintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(button->seen.hintStr, "Подключить");
  EXPECT_EQ(button->seen.hintControl, button);
  EXPECT_EQ(hint->Text(), u"Подключить");
  EXPECT_TRUE(hint->Visible());
  // 10 characters of 7 pixels plus 6, one line of 13 plus 6: moved up and left onto the desktop.
  EXPECT_EQ(hint->BoundsRect(), (Rect{1024 - 76, 768 - 19, 1024, 768}));
  EXPECT_FALSE(hint->Window()->TakesActivation());
  EXPECT_TRUE(form.Window()->Active()) << "the hint never takes the activation";

  Press(*button, {10, 10});
  EXPECT_EQ(app.CurrentHintWindow(), nullptr);
  // The click hides the window but does not destroy it, so the pointer can still be read here.
  EXPECT_FALSE(hint->Visible());
}

TEST_F(HintWindowTest, ControlsWithoutHintsOrWithHintsOffShowNone) {
  Form form;
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 300, 200);
  auto* quiet = new Hinted(&form);
  quiet->SetParent(&form);
  quiet->SetBounds(0, 0, 50, 50);
  quiet->SetHint("Hidden");
  quiet->SetShowHint(false);
  form.Show();
  Move(*quiet, {5, 5});
  clock.Advance(app.HintPause() * 2);
  app.ProcessMessages();
  EXPECT_EQ(app.CurrentHintWindow(), nullptr);
}

}  // namespace
}  // namespace gui
