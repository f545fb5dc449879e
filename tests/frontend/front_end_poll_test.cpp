// The balance poll: label, tray picture and hint, balloons, the version announcement; Apply.

#include "tests/frontend/front_end_fixture.h"

namespace tessaly::test {
namespace {

// Starts each test from a stored account and drives the poll by hand: Poll fills in the account
// fields and fires the timer handler that the controller installed, so no test waits for an
// interval.
class PollTest : public FrontEndTest {
 protected:
  void SetUp() override {
    // The file has to be there before Start. Its limit of 15 is the threshold that the balances
    // below are measured against.
    WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nlimit=15\r\n");
    Start();
  }
  void Poll(const std::u16string& login, const std::u16string& password = u"pw1") {
    SetLogin(login, password);
    timer.Fire();
  }
};

// Shared with the failed polls, which must leave exactly this hint standing.
const std::u16string kGreenHint =
    u"Тариф:Базовый\r\nВаш баланс: 250.40 р.\r\nОграничения: Зеленая зона: скоростных ограничений нет";

TEST_F(PollTest, AnswersAndWhatTheyShow) {
  const struct {
    std::u16string login;
    TrayPicture picture;
    std::u16string hint;
  } cases[] = {
      {u"user1", TrayPicture::Green, kGreenHint},
      {u"yellow", TrayPicture::Yellow,
       u"Тариф:Оптимальный\r\nВаш баланс: 250.40 р.\r\n"
       u"Ограничения: Желтая зона: скоростные ограничения введены частично"},
      {u"red", TrayPicture::Red,
       u"Тариф:Оптимальный\r\nВаш баланс: 250.40 р.\r\nОграничения: Красная зона: действуют скоростные ограничения"},
      // An unknown zone leaves the picture and gives the one-line hint.
      {u"badshaper", TrayPicture::Application, u"Ваш баланс: 250.40 р."},
  };
  for (const auto& c : cases) {
    // Reset for each row, because otherwise the unknown zone would show the red picture of the row
    // before and "left alone" could not be told from "set".
    tray.picture = TrayPicture::Application;
    Poll(c.login);
    EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 250.40");
    EXPECT_EQ(tray.picture, c.picture);
    EXPECT_EQ(tray.hint, c.hint);
  }
  EXPECT_TRUE(notifier.balloons.empty());  // 250.40 is not below 15
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(PollTest, ALowBalanceWarnsAtEveryPoll) {
  // 7.5 is below 15, and two polls give two balloons: the warning is not held back after the
  // first.
  Poll(u"low");
  Poll(u"low");
  ASSERT_EQ(notifier.balloons.size(), 2u);
  EXPECT_EQ(notifier.balloons[0].title, u"Уведомление о балансе");
  EXPECT_EQ(notifier.balloons[0].text, u"Ваш остаток менее 15р.");
  EXPECT_EQ(notifier.balloons[0].icon, BalloonIcon::Info);
  EXPECT_EQ(notifier.balloons[0].seconds, 10);
  EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 7.5");

  // A threshold that is not a number warns of nothing and raises nothing.
  view.SetText(Control::Edit_LimitMoney, u"abc");
  // The count stays at 2, so this third low poll added no balloon.
  Poll(u"low");
  EXPECT_EQ(notifier.balloons.size(), 2u);
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(PollTest, FailedPollsChangeOnlyTheStatus) {
  // A good poll first, so that there is a balance, a hint and a picture for the failures to leave
  // unchanged.
  Poll(u"user1");
  const struct {
    std::u16string login, password, status;
  } cases[] = {
      {u"nomoney", u"pw1", u"Невозможно получить баланс"},  // not a balance of 0
      {u"e500", u"pw1", u"Невозможно получить баланс"},
      {u"stall", u"pw1", u"Невозможно получить баланс"},
      {u"user1", u"bad", u"Неверное имя либо пароль"},
  };
  for (const auto& c : cases) {
    // Three rows expect the same status, so it is cleared to prove that each poll wrote it anew.
    view.SetText(Control::Label6, u"");
    Poll(c.login, c.password);
    EXPECT_EQ(view.Text(Control::Label6), c.status);
    EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 250.40");
    EXPECT_EQ(tray.hint, kGreenHint);
    EXPECT_EQ(tray.picture, TrayPicture::Green);
  }
  EXPECT_TRUE(notifier.balloons.empty());
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(PollTest, AGoodPollTakesAwayItsOwnFailureOnly) {
  const struct {
    std::u16string failingLogin, failingPassword;
    // Empty means that nothing was written in between and the failure text is still showing.
    std::u16string writtenMeanwhile;  // by another handler, after the failure
    std::u16string statusAfterGoodPoll;
  } cases[] = {
      {u"e500", u"pw1", u"", u""},
      {u"user1", u"bad", u"", u""},
      // An endless answer fails the poll; the next one comes through.
      {u"endless", u"pw1", u"", u""},
      {u"e500", u"pw1", u"Настройки сгенерированы", u"Настройки сгенерированы"},
  };
  for (const auto& c : cases) {
    Poll(c.failingLogin, c.failingPassword);
    // Makes sure the poll did fail; otherwise an empty label at the end would prove nothing.
    ASSERT_NE(view.Text(Control::Label6), u"");
    if (!c.writtenMeanwhile.empty()) view.SetText(Control::Label6, c.writtenMeanwhile);
    Poll(u"user1");
    // A good poll clears the label only while it still shows the failure. In the last row another
    // text has taken its place and must survive.
    EXPECT_EQ(view.Text(Control::Label6), c.statusAfterGoodPoll);
  }
}

TEST_F(PollTest, TheNewVersionIsAnnouncedOncePerRun) {
  // A poll that comes while the dialog is open announces nothing on top of it.
  view.onTips = [&] { Poll(u"newver"); };
  // The hook polls again before ShowTips has returned. The announcement must therefore be marked
  // as made before the dialog opens, or each nested poll would open another dialog without end.
  Poll(u"newver");
  // The third poll comes after the dialog has closed, and it must stay silent too.
  view.onTips = nullptr;
  Poll(u"newver");
  const std::u16string tip =
      u"Вышла новая версия Velotra 0.5.0.27\n\rПожалуйста, обновите версию с сайта:\n\rhttp://www.arvena.example/";
  ASSERT_EQ(view.shownTips.size(), 1u);
  EXPECT_EQ(view.shownTips[0], std::vector<std::u16string>{tip});
  EXPECT_EQ(frontEnd->Tips(), std::vector<std::u16string>{tip});
  EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 250.40");
  EXPECT_EQ(tray.picture, TrayPicture::Green);
}

TEST_F(PollTest, ApplyStoresTheSettingsAndTheIntervalTakesEffect) {
  timer.SetEnabled(true);
  view.SetText(Control::Edit_Timer, u"2");
  view.SetText(Control::Edit_LimitMoney, u"30");
  view.SetChecked(Control::Check_autorun, true);
  view.SetChecked(Control::zembra_balance, true);
  // Setting a text on the fake raises no event, so the change handler is called as the real edit
  // box would cause it.
  Handle(FrontEnd::Event::Edit_TimerChange);
  Handle(FrontEnd::Event::Accept_ButtonClick);

  // A value of 2 gives 2 * 36000 = 72000.
  EXPECT_EQ(timer.Interval(), 72000);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(autostart.entry, programDir + "tessaly");
  // The account lines stay, limit changes from 15 to 30 in its place and the new keys follow at
  // the end. The zembra_balance box is stored under velotra_balance.
  EXPECT_EQ(Ini(),
            "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nlimit=30\r\nautorun=1\r\nstart_minimize=0\r\nvelotra_balance=1\r\n"
            "time_refresh=2\r\n");
  EXPECT_FALSE(view.Enabled(Control::Accept_Button));

  view.SetChecked(Control::Check_autorun, false);
  // With the box cleared, Apply has to remove the session entry as well as store 0.
  Handle(FrontEnd::Event::Accept_ButtonClick);
  EXPECT_EQ(autostart.entry, "");
  EXPECT_EQ(Key("autorun"), "0");
}

TEST_F(PollTest, ApplyRefusesWhatCannotBeStored) {
  // Taken once, before the rows: each refused Apply must leave the file exactly like this.
  const std::string before = Ini();
  const struct {
    std::u16string limit, timer, error;
    bool autostartFails;
  } cases[] = {
      {u"abc", u"2", u"'abc' is not a valid integer value", false},
      {u"15", u"", u"'' is not a valid integer value", false},  // never an empty value
      {u"15", u"2", u"Failed to set data for 'Tessaly.exe'", true},
  };
  for (const auto& c : cases) {
    view.errors.clear();
    view.SetText(Control::Edit_LimitMoney, c.limit);
    view.SetText(Control::Edit_Timer, c.timer);
    // Needed for the last row: the autostart fake can fail only if Apply calls it.
    view.SetChecked(Control::Check_autorun, true);
    autostart.fail = c.autostartFails;
    Handle(FrontEnd::Event::Edit_TimerChange);
    Handle(FrontEnd::Event::Accept_ButtonClick);
    EXPECT_EQ(view.errors, std::vector<std::u16string>{c.error});
    // The button stays enabled after a refusal, so the user can correct the value and apply again.
    EXPECT_TRUE(view.Enabled(Control::Accept_Button));
    // The entry comes first: a failed entry leaves no "autorun=1" claiming it.
    EXPECT_EQ(Ini(), before);
  }
}

}  // namespace
}  // namespace tessaly::test
