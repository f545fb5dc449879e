/*
 * Drives real Form objects through the headless application fixture and checks the modal loop, the
 * close sequence and the minimised state. Input enters as simulated clicks, posted callbacks and
 * the Host calls a desktop would make on a window, and the effects are read back from the form,
 * its window and the application. SetMainForm ties the life of the program to one form, so the
 * tests that depend on it call it before showing that form.
 */
#include "gui/custom_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/button.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using CustomFormTest = testing::HeadlessAppTest;
using Log = std::vector<std::string>;

// The form is both the constructor's argument and the parent. The tests keep the raw pointer and
// never delete it.
Button* AddButton(Form& form, Rect bounds, ModalResult result) {
  auto* b = new Button(&form);
  b->SetParent(&form);
  b->SetBoundsRect(bounds);
  b->SetModalResult(result);
  return b;
}

TEST_F(CustomFormTest, AModalFormBlocksTheOthersUntilItsResultIsSet) {
  Form main;
  int mainClicks = 0;
  Button* mainButton = AddButton(main, {10, 10, 85, 35}, mrNone);
  mainButton->SetOnClick([&] { ++mainClicks; });
  app.SetMainForm(&main);
  main.Show();
  Form dialog;
  dialog.SetPosition(poScreenCenter);
  Button* ok = AddButton(dialog, {10, 10, 85, 35}, mrOk);
  // Posted beforehand because ShowModal does not return until a result is set; the callback runs
  // inside its loop, and the click on ok ends that loop with mrOk.
  app.Post([&] {
    EXPECT_TRUE(HostOf(dialog).Window().Active());
    Click(*mainButton, {5, 5});  // the main form takes no input meanwhile
    Click(*ok, {5, 5});
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_EQ(mainClicks, 0);
  EXPECT_FALSE(dialog.Visible());
  EXPECT_EQ(dialog.BoundsRect(), (Rect::FromSize((1024 - 320) / 2, (768 - 240) / 2, 320, 240)));
  Click(*mainButton, {5, 5});
  EXPECT_EQ(mainClicks, 1) << "and takes it again afterwards";
  EXPECT_THROW(main.ShowModal(), std::runtime_error) << "a shown form cannot go modal";
}

TEST_F(CustomFormTest, ClosingAsksTheFormAndEndsTheProgramWithTheMainForm) {
  Log log;
  Form main;
  app.SetMainForm(&main);
  // Captured by reference, so the same handler refuses the first request and accepts the second.
  bool allow = false;
  main.SetOnCloseQuery([&](bool& canClose) {
    log.push_back("query");
    canClose = allow;
  });
  main.SetOnClose([&](CloseAction&) { log.push_back("close"); });
  main.Show();
  main.Window()->HostCloseRequested();  // the desktop's close button
  EXPECT_FALSE(app.Terminated());
  allow = true;
  main.Window()->HostCloseRequested();
  EXPECT_TRUE(app.Terminated());
  // The refused request logs a query alone: the close handler runs once the query has agreed.
  EXPECT_EQ(log, (Log{"query", "query", "close"}));

  // Another form asked to free itself goes once the loop runs.
  auto* other = new Form;
  other->SetOnClose([](CloseAction& action) { action = caFree; });
  other->Show();
  // Close puts off the freeing, so the form can still be read on the next line but not after
  // ProcessMessages.
  other->Close();
  EXPECT_TRUE(other->Visible());
  app.ProcessMessages();
  EXPECT_EQ(app.Windows().size(), 1u) << "only the main form's window is left";
}

TEST_F(CustomFormTest, MinimisingIsToldAndRestoringShowsTheFormAgain) {
  int minimised = 0;
  Form form;
  form.SetOnMinimize([&] { ++minimised; });
  form.Show();
  form.Minimize();
  EXPECT_EQ(form.GetWindowState(), wsMinimized);
  EXPECT_EQ(minimised, 1);
  EXPECT_FALSE(form.Window()->Active());
  // Hidden on top of being minimised, so Restore has two states to undo.
  form.Hide();
  form.Restore();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(form.GetWindowState(), wsNormal);
  EXPECT_TRUE(form.Window()->Active());
}

}  // namespace
}  // namespace gui
