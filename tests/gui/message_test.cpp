// Messages: the replaceable window procedure, posting, broadcasting, and the loop around them.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "gui/custom_control.h"
#include "gui/custom_form.h"
#include "gui/message.h"
#include "gui/timer.h"
#include "tests/gui/support/headless_app.h"

namespace gui {
namespace {

using MessageTest = testing::HeadlessAppTest;

// Windows reserves the numbers from WM_USER up for private messages, so a kPing is never taken for
// a system message.
constexpr unsigned kPing = WM_USER + 1;

// Answers kPing with its tag and logs every kPing it handles.
class Answering : public CustomControl {
 public:
  Answering(Component* owner, int tag, std::vector<int>& log) : CustomControl(owner), m_log(log) { SetTag(tag); }

 protected:
  void WndProc(Message& m) override {
    if (m.msg == kPing) {
      m_log.push_back(Tag());
      // Non-zero only when wParam names this control's tag: tag 7 answers wParam 7 with 7 and
      // everything else with 0. Broadcast relies on that zero to go on to the next child.
      m.result = Tag() == static_cast<int>(m.wParam) ? Tag() : 0;
      return;
    }
    // Everything but kPing has to reach the base class, or the control would lose its ordinary
    // window behaviour.
    CustomControl::WndProc(m);
  }

 private:
  // Held by reference, so each test declares its log before the controls that write to it.
  std::vector<int>& m_log;
};

TEST_F(MessageTest, AHookSeesMessagesFirstAndMayStopThemOrPassThemOn) {
  std::vector<int> log;
  Answering control(nullptr, 7, log);
  std::vector<std::string> seen;
  // Saved before the hook replaces it, since the hook passes messages on through it. The lambda
  // captures it by reference, so it must live as long as the hook is installed.
  WindowProcedure original = control.WindowProc();
  control.SetWindowProc([&](Message& m) {
    if (m.msg != kPing) return original(m);
    seen.push_back("hook " + std::to_string(m.wParam));
    if (m.wParam == 0) {
      m.result = -1;  // stopped: the control never sees it
      return;
    }
    original(m);
    // The control has already answered 7 here, so Perform returns 107.
    m.result += 100;  // and looks at the answer afterwards
  });
  EXPECT_EQ(control.Perform(kPing, 0), -1);
  EXPECT_EQ(control.Perform(kPing, 7), 107);
  EXPECT_EQ(seen, (std::vector<std::string>{"hook 0", "hook 7"}));
  // A single entry shows that the message with wParam 0 was stopped before it reached WndProc.
  EXPECT_EQ(log, (std::vector<int>{7}));

  control.SetWindowProc(original);  // the hook goes
  EXPECT_EQ(control.Perform(kPing, 7), 7);
  control.SetWindowProc(nullptr);  // an empty procedure is the control's own
  EXPECT_EQ(control.Perform(kPing, 7), 7);
}

TEST_F(MessageTest, PostedMessagesRunInOrderOnTheLoopAndNeverReachAGoneControl) {
  std::vector<int> log;
  Answering first(nullptr, 1, log);
  auto* second = new Answering(nullptr, 2, log);
  app.PostMessage(first, Message(kPing, 1));
  app.PostMessage(*second, Message(kPing, 2));
  // Plain callbacks share one queue with posted messages, so 99 must land between the two entries
  // of the first control.
  app.Post([&] { log.push_back(99); });
  app.PostMessage(first, Message(kPing, 3));
  EXPECT_TRUE(log.empty()) << "posting runs nothing at once";
  // The message for this control is still queued. The loop has to drop it, which is why no 2
  // appears in the expected log.
  delete second;
  app.ProcessMessages();
  EXPECT_EQ(log, (std::vector<int>{1, 99, 1}));
}

TEST_F(MessageTest, BroadcastStopsAtTheFirstChildThatAnswers) {
  std::vector<int> log;
  Form form;
  // The form owns the children, and the order of SetParent is the order in which Broadcast asks
  // them.
  for (int tag : {1, 2, 3}) (new Answering(&form, tag, log))->SetParent(&form);
  Message m(kPing, 2);
  form.Broadcast(m);
  EXPECT_EQ(m.result, 2);
  // Tag 1 answers 0 and is passed over, tag 2 answers 2 and ends the broadcast, and tag 3 is never
  // asked.
  EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST_F(MessageTest, RegisteredMessagesKeepTheirNumberByName) {
  unsigned a = RegisterWindowMessage(u"El - Cancel pulldown menu");
  unsigned b = RegisterWindowMessage(u"another");
  EXPECT_GE(a, static_cast<unsigned>(kFirstRegisteredMessage));
  EXPECT_NE(a, b);
  EXPECT_EQ(RegisterWindowMessage(u"El - Cancel pulldown menu"), a);
  EXPECT_EQ(RegisterWindowMessage(u""), 0u);
}

TEST_F(MessageTest, TerminateBeforeRunEndsRunAtOnceAndAPostedTerminateEndsItLater) {
  {
    HeadlessWindowSystem other;
    Application early(other);
    early.Terminate();
    early.Run();  // would throw if it waited: nothing is posted or scheduled
    EXPECT_TRUE(early.Terminated());
  }
  int ran = 0;
  app.Post([&] { ++ran; });
  // Queued behind the increment, so Run handles that first and returns with ran at 1.
  app.Post([&] { app.Terminate(); });
  app.Run();
  EXPECT_EQ(ran, 1);
}

TEST_F(MessageTest, AnExceptionOfAHandlerIsReportedWithTheTitleAndTheLoopGoesOn) {
  app.SetTitle(u"Velotra 0.5.0.26");
  int after = 0;
  // The callback queued behind this one must still run, so the exception may not leave
  // ProcessMessages or empty the queue.
  app.Post([] { throw std::runtime_error("'abc' is not a valid integer value"); });
  app.Post([&] { ++after; });
  Timer timer;
  timer.SetInterval(100);
  timer.SetOnTimer([] { throw std::runtime_error("Нет связи"); });
  app.ProcessMessages();
  clock.Advance(100);
  app.ProcessMessages();
  EXPECT_EQ(after, 1);
  // One box comes from the posted callback and one from the timer: both paths out of the loop
  // report their exceptions.
  ASSERT_EQ(system.MessageBoxes().size(), 2u);
  EXPECT_EQ(system.MessageBoxes()[0].caption, u"Velotra 0.5.0.26");
  EXPECT_EQ(system.MessageBoxes()[0].text, u"'abc' is not a valid integer value");
  EXPECT_EQ(system.MessageBoxes()[0].flags, MB_OK | MB_ICONERROR);
  EXPECT_EQ(system.MessageBoxes()[1].text, u"Нет связи");
}

TEST_F(MessageTest, TimersFireOnTheLoopAFullIntervalAfterEachChange) {
  std::vector<std::int64_t> ticks;
  Timer timer;
  // Switched off while it is set up, so that the interval is counted from SetEnabled(true) and not
  // from an earlier call.
  timer.SetEnabled(false);
  timer.SetInterval(100);
  timer.SetOnTimer([&] { ticks.push_back(clock.NowMs()); });
  timer.SetEnabled(true);  // at 1000: due at 1100
  EXPECT_TRUE(ticks.empty()) << "never inside the call";
  clock.Advance(99);
  app.ProcessMessages();
  EXPECT_TRUE(ticks.empty());
  clock.Advance(1);
  app.ProcessMessages();  // 1100
  clock.Advance(50);
  // The change starts a new period: 1150 + 200 = 1350. Counting from the last tick would give
  // 1300, which the next step shows to be silent.
  timer.SetInterval(200);  // at 1150, running: next at 1350
  clock.Advance(150);
  app.ProcessMessages();  // 1300: nothing
  clock.Advance(50);
  app.ProcessMessages();  // 1350
  // Five intervals of 200 pass between 1350 and 2350, yet a single tick is due.
  clock.Advance(1000);
  app.ProcessMessages();  // 2350: one tick, no catching up
  timer.SetInterval(0);  // never fires
  clock.Advance(5000);
  app.ProcessMessages();
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{1100, 1350, 2350}));
}

TEST_F(MessageTest, AWaitingLoopRunsTimersOnTheManualClock) {
  int ticks = 0;
  Timer timer;
  timer.SetInterval(250);
  timer.SetOnTimer([&] {
    if (++ticks == 3) app.Terminate();
  });
  // Nothing is posted, so the loop has to wait, and waiting moves the manual clock to the next due
  // time. Three ticks from 1000 end at 1000 + 3 * 250 = 1750.
  app.Run();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.NowMs(), 1750);
}

}  // namespace
}  // namespace gui
