// Connecting and disconnecting, the exits, the day's log: what the controller asks of the
// process service (the service itself meets real processes in system_process_control_test).

#include "tests/frontend/front_end_fixture.h"

#include "gui/code_page.h"

namespace tessaly::test {
namespace {

class ServiceControlTest : public FrontEndTest {
 protected:
  void SetUp() override {
    WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\n");
    Start();
  }
};

TEST_F(ServiceControlTest, ConnectThenDisconnect) {
  bool timerOnAtPoll = true;
  const size_t before = RequestCount();
  processes.onStart = [&] { timerOnAtPoll = timer.Enabled(); };
  Handle(FrontEnd::Event::Button4Click);
  EXPECT_EQ(processes.started, (std::vector<std::vector<std::string>>{{programDir + "quorvel"}}));
  EXPECT_EQ(processes.killed, std::vector<std::string>{"zembra_daemon"});
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  EXPECT_EQ(RequestCount(), before + 1);  // one poll at once...
  EXPECT_FALSE(timerOnAtPoll);
  EXPECT_TRUE(timer.Enabled());  // ...then the timer
  EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 250.40");

  processes.killed.clear();
  Handle(FrontEnd::Event::Button4Click);
  EXPECT_EQ(processes.killed, (std::vector<std::string>{"quorvel", "zembra_daemon", "squid"}));
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  EXPECT_FALSE(timer.Enabled());
  ASSERT_EQ(notifier.balloons.size(), 1u);
  EXPECT_EQ(notifier.balloons[0].title, u"Внимание");
  EXPECT_EQ(notifier.balloons[0].text,
            u"Velotra отключен. Для работы Интернет без использования ускорителя Velotra необходимо отключить "
            u"прокси в Internet Explorer.");
  EXPECT_EQ(notifier.balloons[0].icon, BalloonIcon::Info);
  EXPECT_EQ(notifier.balloons[0].seconds, 10);
  EXPECT_EQ(processes.started.size(), 1u);
}

TEST_F(ServiceControlTest, AStartThatFailsStaysDisconnectedAndSaysWhy) {
  processes.failStart = true;
  const size_t before = RequestCount();
  Handle(FrontEnd::Event::Button4Click);
  EXPECT_EQ(view.errors,
            std::vector<std::u16string>{u"Cannot start " + gui::AnsiToWide(programDir) + u"quorvel: No such file or directory"});
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_TRUE(processes.killed.empty());
  EXPECT_EQ(RequestCount(), before);
}

TEST_F(ServiceControlTest, ExitsEndTheProcessesInTheirOrder) {
  Handle(FrontEnd::Event::FormClose);
  EXPECT_EQ(processes.killed, (std::vector<std::string>{"zembra_daemon", "quorvel", "squid"}));
  EXPECT_FALSE(loop.terminated);

  processes.killed.clear();
  tray.onExit();
  EXPECT_EQ(processes.killed, (std::vector<std::string>{"quorvel", "zembra_daemon", "squid"}));
  EXPECT_TRUE(loop.terminated);
}

TEST_F(ServiceControlTest, TheDaysLogOpensInTheViewer) {
  Handle(FrontEnd::Event::Button5Click);
  const std::string log = programDir + "quorvel-2026-03-05.log";
  EXPECT_EQ(view.errors, std::vector<std::u16string>{u"Не удается найти файл " + gui::AnsiToWide(log) + u"."});
  EXPECT_TRUE(processes.started.empty());

  WriteFile(log, "line\n");
  Handle(FrontEnd::Event::Button5Click);
  EXPECT_EQ(processes.started, (std::vector<std::vector<std::string>>{{"xdg-open", log}}));
}

}  // namespace
}  // namespace tessaly::test
