/*
 * Checks hooks that see a control's messages before and after its window procedure. Probe answers
 * one private message and logs it, MakeHook builds hooks that log under their name, and Send
 * delivers the message, so a test reads the order of the whole run from one log. The tests cover
 * order, stopping, putting the former procedure back, and hooks or controls that go early.
 */
#include "ZeVido/zv_hook.h"

#include "gui/custom_control.h"
#include "tests/gui/support/headless_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
constexpr unsigned kProbe = gui::WM_USER + 7;

class Probe : public gui::CustomControl {
 public:
  explicit Probe(Log& log) : m_log(log) {}
  void WndProc(gui::Message& m) override {
    if (m.msg == kProbe) {
      m_log.push_back("control");
      m.result = 42;
      return;
    }
    gui::CustomControl::WndProc(m);
  }

 private:
  Log& m_log;
};

// A procedure the test recognises when it comes back.
struct Marked {
  // std::function::target finds a callable by its exact type, so a type of its own lets the tests
  // tell this procedure from the one the hooks install.
  gui::Control* control;
  Log* log;
  void operator()(gui::Message& m) const {
    if (m.msg == kProbe) log->push_back("marked");
    control->WndProc(m);
  }
};

class ZvHookTest : public gui::testing::HeadlessAppTest {
 protected:
  TZvHook* MakeHook(const std::string& name, bool stops = false) {
    auto* hook = new TZvHook(&owner);
    // name and stops are captured by value, as the handler runs after MakeHook has returned.
    hook->OnBeforeProcess = [this, name, stops](gui::Message& m, bool& handled) {
      if (m.msg != kProbe) return;
      log.push_back(name + " before");
      handled = stops;
    };
    hook->OnAfterProcess = [this, name](gui::Message& m) {
      if (m.msg == kProbe) log.push_back(name + " after " + std::to_string(m.result));
    };
    hook->SetControl(control.get());
    hook->SetActive(true);
    return hook;
  }
  std::intptr_t Send() { return control->Perform(kProbe); }

  // Members are destroyed in reverse order: the control first, then the owner, so the log that the
  // handlers write to outlives both.
  Log log;
  gui::Component owner;
  std::unique_ptr<Probe> control = std::make_unique<Probe>(log);
};

TEST_F(ZvHookTest, BeforeHooksRunNewestFirstAndEveryAfterHookRuns) {
  TZvHook* a = MakeHook("a");
  MakeHook("b");
  EXPECT_EQ(Send(), 42);
  EXPECT_EQ(log, (Log{"b before", "a before", "control", "b after 42", "a after 42"}));

  log.clear();
  // The oldest hook now stops the message: the control is skipped and its 42 is not set, so the
  // after-hooks all see 7.
  a->OnBeforeProcess = [this](gui::Message& m, bool& handled) {
    if (m.msg != kProbe) return;
    log.push_back("a stops");
    m.result = 7;
    handled = true;
  };
  MakeHook("c");
  EXPECT_EQ(Send(), 7);
  EXPECT_EQ(log, (Log{"c before", "b before", "a stops", "c after 7", "b after 7", "a after 7"}));
}

TEST_F(ZvHookTest, AHandledMessageNeverReachesTheControl) {
  MakeHook("a");
  MakeHook("b", true);
  Send();
  // b is newer and stops the message before a sees it, yet a's after-hook still runs. The result
  // stays 0 because the control did not set it.
  EXPECT_EQ(log, (Log{"b before", "b after 0", "a after 0"}));
}

TEST_F(ZvHookTest, TheLastHookGoneGivesTheControlItsOwnProcedureBack) {
  control->SetWindowProc(Marked{control.get(), &log});
  TZvHook* a = MakeHook("a");
  TZvHook* b = MakeHook("b");
  EXPECT_EQ(control->WindowProc().target<Marked>(), nullptr);
  a->SetActive(false);
  // b is still active, so the hooks' procedure stays in place; deleting b removes the last hook.
  EXPECT_EQ(control->WindowProc().target<Marked>(), nullptr);
  delete b;
  ASSERT_NE(control->WindowProc().target<Marked>(), nullptr);
  log.clear();
  Send();
  EXPECT_EQ(log, (Log{"marked", "control"}));

  a->SetActive(true);  // hooks again
  log.clear();
  Send();
  EXPECT_EQ(log, (Log{"a before", "marked", "control", "a after 42"}));
  EXPECT_TRUE(a->Hooked());
}

TEST_F(ZvHookTest, AProcedurePutInFrontOfTheChainKeepsWorkingWhenTheHooksGo) {
  TZvHook* a = MakeHook("a");
  // This copy must stay callable once the hook is off; it then passes messages straight on to the
  // control.
  gui::WindowProcedure chain = control->WindowProc();
  control->SetWindowProc([this, chain](gui::Message& m) {
    if (m.msg == kProbe) log.push_back("outer");
    chain(m);
  });
  a->SetActive(false);
  Send();
  EXPECT_EQ(log, (Log{"outer", "control"}));
}

TEST_F(ZvHookTest, HooksComeAndGoSafelyWhileMessagesRunAndWhenTheControlGoes) {
  TZvHook* a = MakeHook("a");
  a->OnBeforeProcess = [a](gui::Message& m, bool&) {
    if (m.msg == kProbe) a->SetActive(false);  // the last hook leaves in the middle of a message
  };
  Send();
  EXPECT_EQ(log, (Log{"control"}));  // its after-hook no longer runs
  EXPECT_FALSE(a->Hooked());
  log.clear();
  Send();
  EXPECT_EQ(log, (Log{"control"}));

  TZvHook* b = MakeHook("b");
  control.reset();
  // Destroying the control clears the hook's pointer to it, and switching the hook off afterwards
  // must cope with having no control.
  EXPECT_EQ(b->Control(), nullptr);
  EXPECT_FALSE(b->Hooked());
  b->SetActive(false);

  // A hook that is loading hooks when loading ends.
  control = std::make_unique<Probe>(log);
  TZvHook hook;
  // Between BeginLoad and EndLoad, SetActive does not hook yet; EndLoad does it.
  hook.BeginLoad();
  hook.SetControl(control.get());
  hook.SetActive(true);
  EXPECT_FALSE(hook.Hooked());
  hook.EndLoad();
  EXPECT_TRUE(hook.Hooked());
}

}  // namespace
