/*
 * Checks how an Action and the controls linked to it keep in step: what linking copies over, which
 * later changes still reach a control, which handler a click runs, and what is left when one side
 * is destroyed. The fixture gives each test a fresh form, an unlinked control and a disabled
 * action whose executions are counted.
 */
#include "gui/action.h"

#include "gui/action_link.h"
#include "gui/custom_form.h"
#include "gui/graphic_control.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

class ActionTest : public gui::testing::HeadlessAppTest {
 protected:
  void SetUp() override {
    form.SetBounds(0, 0, 300, 200);
    control = new GraphicControl(&form);
    control->SetParent(&form);
    action = new Action(&form);
    action->SetCaption(u"Сохранить");
    action->SetHint("Save|Saves the list");
    action->SetEnabled(false);
    action->SetHelpContext(12);
    action->SetOnExecute([this] { ++executed; });
  }
  Form form;
  GraphicControl* control = nullptr;
  Action* action = nullptr;
  int executed = 0;
};

TEST_F(ActionTest, LinkingTakesTheStateAndLaterValuesReachOnlyWhatStillShowsTheAction) {
  control->SetAction(action);
  EXPECT_EQ(control->GetAction(), action);
  EXPECT_EQ(control->Caption(), u"Сохранить");
  EXPECT_EQ(control->Hint(), "Save|Saves the list");
  EXPECT_FALSE(control->Enabled());
  EXPECT_EQ(control->HelpContext(), 12);

  action->SetCaption(u"Записать");
  action->SetEnabled(true);
  EXPECT_EQ(control->Caption(), u"Записать");
  EXPECT_TRUE(control->Enabled());

  // A hint given by hand is the control's own now.
  control->SetHint("mine");
  // The control's hint no longer equals the action's old one, so the new value passes it by.
  action->SetHint("theirs");
  EXPECT_EQ(control->Hint(), "mine");
  // Change hands the whole state over again.
  action->Change();
  EXPECT_EQ(control->Hint(), "theirs");
}

// The control sets its caption itself during the load and keeps it; hint and visibility it never
// set, so those come from the action.
TEST_F(ActionTest, ActionLinkedWhileLoadingKeepsWhatTheControlAlreadySet) {
  form.BeginLoad();
  auto* loading = new Action(&form);
  loading->SetCaption(u"Из действия");
  loading->SetHint("action hint");
  loading->SetVisible(false);
  control->SetCaption(u"Своя");
  control->SetAction(loading);
  form.EndLoad();
  EXPECT_EQ(control->Caption(), u"Своя");
  EXPECT_EQ(control->Hint(), "action hint");
  EXPECT_FALSE(control->Visible());
}

TEST_F(ActionTest, ClickExecutesTheActionUnlessTheControlHasItsOwnHandler) {
  control->SetAction(action);
  control->Click();
  EXPECT_EQ(executed, 0) << "a disabled action does not execute";
  action->SetEnabled(true);
  control->Click();
  EXPECT_EQ(executed, 1);
  int own = 0;
  control->SetOnClick([&] { ++own; });
  control->Click();
  EXPECT_EQ(own, 1);
  EXPECT_EQ(executed, 1);
}

TEST_F(ActionTest, EitherSideMayGoFirst) {
  control->SetAction(action);
  // Deleting the action must clear the control's pointer, or the Click below would run into a dead
  // object.
  delete action;
  EXPECT_EQ(control->GetAction(), nullptr);
  control->Click();

  auto* second = new Action(&form);
  auto* other = new GraphicControl(&form);
  other->SetAction(second);
  control->SetAction(second);
  EXPECT_EQ(second->Links().size(), 2u);
  // A dying control takes only its own link along; the one to the remaining client stays.
  delete other;
  ASSERT_EQ(second->Links().size(), 1u);
  EXPECT_EQ(second->Links()[0]->Client(), control);
  control->SetAction(nullptr);
  EXPECT_TRUE(second->Links().empty());
}

}  // namespace
