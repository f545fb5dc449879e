// Connecting and disconnecting, the exits, the day's log: what the controller asks of the
// process service (the service itself meets real processes in system_process_control_test).

#include "tests/frontend/front_end_fixture.h"

#include "gui/code_page.h"

#include <sys/stat.h>

#include <cstdio>
#include <functional>

namespace tessaly::test {
namespace {

class ServiceControlTest : public FrontEndTest {
 protected:
  void SetUp() override {
    WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\n");
    Start();
  }
  // What ends the caching proxy of this program directory, whoever runs it.
  std::string DirectoryProxy() const { return "with " + programDir + "squid/etc/squid.conf"; }
  // The one balloon shown so far: the warning's title, its text and icon, for 10 seconds.
  void ExpectOneBalloon(const std::u16string& text, BalloonIcon icon) const {
    ASSERT_EQ(notifier.balloons.size(), 1u);
    EXPECT_EQ(notifier.balloons[0].title, u"Внимание");
    EXPECT_EQ(notifier.balloons[0].text, text);
    EXPECT_LE(notifier.balloons[0].text.size(), 255u);
    EXPECT_EQ(notifier.balloons[0].icon, icon);
    EXPECT_EQ(notifier.balloons[0].seconds, 10);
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
  EXPECT_EQ(processes.killed, (std::vector<std::string>{"quorvel", "zembra_daemon", "squid", DirectoryProxy()}));
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  EXPECT_FALSE(timer.Enabled());
  ExpectOneBalloon(u"Velotra отключен. Для работы Интернет без использования ускорителя Velotra необходимо "
                   u"отключить прокси в Internet Explorer.",
                   BalloonIcon::Info);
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
  // The window goes at once; the programs end behind it.
  processes.onKill = [&](const std::string&) { EXPECT_FALSE(view.formVisible); };
  Handle(FrontEnd::Event::FormClose);
  EXPECT_EQ(processes.killed, (std::vector<std::string>{"zembra_daemon", "quorvel", "squid", DirectoryProxy()}));
  EXPECT_FALSE(loop.terminated);

  processes.killed.clear();
  view.formVisible = true;
  tray.onExit();
  EXPECT_EQ(processes.killed, (std::vector<std::string>{"quorvel", "zembra_daemon", "squid", DirectoryProxy()}));
  EXPECT_TRUE(loop.terminated);
}

TEST_F(ServiceControlTest, DisconnectSaysSoAtOnceAndAConnectMeanwhileWaitsForTheStop) {
  Handle(FrontEnd::Event::Button4Click);
  // While the processes end, the loop runs: the window shows the new state, and the user may
  // click again.
  std::vector<std::u16string> captionsDuringStop;
  bool clicked = false;
  processes.onKill = [&](const std::string&) {
    if (processes.started.size() > 1) return;  // the connect after the stop
    captionsDuringStop.push_back(view.Text(Control::Button4));
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(quorvelWatch.Enabled());
    if (!clicked) {
      clicked = true;
      Handle(FrontEnd::Event::Button4Click);
      EXPECT_EQ(processes.started.size(), 1u) << "no start while the old Quorvel ends";
    }
  };
  Handle(FrontEnd::Event::Button4Click);
  EXPECT_EQ(captionsDuringStop, std::vector<std::u16string>(4, kConnectCaption));
  processes.onKill = nullptr;
  // Then the connect asked for runs.
  EXPECT_EQ(processes.started.size(), 2u);
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(quorvelWatch.Enabled());
  EXPECT_EQ(notifier.balloons.size(), 1u);
}

TEST_F(ServiceControlTest, ADisconnectWhileTheConnectWaitsLeavesItDisconnected) {
  // The earlier client's daemon takes its time to end; the user clicks again meanwhile.
  processes.onKill = [&](const std::string& what) {
    if (what == "zembra_daemon" && view.Text(Control::Button4) == kDisconnectCaption) {
      Handle(FrontEnd::Event::Button4Click);
    }
  };
  const size_t before = RequestCount();
  Handle(FrontEnd::Event::Button4Click);
  processes.onKill = nullptr;
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(quorvelWatch.Enabled());
  EXPECT_EQ(RequestCount(), before) << "no poll for a connection that is gone";
}

TEST_F(ServiceControlTest, QuorvelEndingByItselfIsShownWithinAWatchTick) {
  Handle(FrontEnd::Event::Button4Click);
  tray.picture = TrayPicture::Green;
  ASSERT_TRUE(quorvelWatch.Enabled());
  EXPECT_EQ(quorvelWatch.Interval(), 1000);
  quorvelWatch.Fire();  // running: nothing changes
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  EXPECT_TRUE(notifier.balloons.empty());

  processes.killed.clear();
  processes.End("quorvel");
  quorvelWatch.Fire();
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  EXPECT_EQ(tray.picture, TrayPicture::Application);
  EXPECT_EQ(tray.hint, u"Velotra 0.5.0.26");
  EXPECT_FALSE(timer.Enabled());
  EXPECT_FALSE(quorvelWatch.Enabled());
  ExpectOneBalloon(u"Velotra остановлен: программа quorvel завершила работу. Причину покажет журнал (кнопка "
                   u"«Посмотреть LOG»). Чтобы подключиться снова, нажмите «Запустить соединение через Velotra».",
                   BalloonIcon::Warning);
  // What it left, its caching proxy, ends too.
  EXPECT_EQ(processes.killed, std::vector<std::string>{DirectoryProxy()});

  // A connect again watches the new one.
  Handle(FrontEnd::Event::Button4Click);
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  EXPECT_TRUE(quorvelWatch.Enabled());
}

// Quorvel given a file it cannot read runs on its built-in defaults (another account): a connect
// then starts nothing and says why.
TEST_F(ServiceControlTest, AConfigurationThatCannotBeReadStartsNothing) {
  const std::u16string path = gui::AnsiToWide(IniPath());
  struct Case {
    const char* name;
    std::function<void()> make;
    std::u16string error;
  } cases[] = {
      {"unreadable", [&] { chmod(IniPath().c_str(), 0); },
       u"Соединение не запущено. Не удается прочитать файл настроек " + path +
           u" (нет прав доступа). Файл оставлен как есть. Если он создан от имени администратора (sudo), верните его "
           u"себе: sudo chown "},
      {"missing", [&] { std::remove(IniPath().c_str()); },
       u"Соединение не запущено: нет файла настроек " + path +
           u". Получите настройки заново: «Настройки >>», затем «Сгенерировать»."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\n");
    c.make();
    view.errors.clear();
    const size_t before = RequestCount();
    {
      WithoutCapabilities ordinary(FileRights());
      Handle(FrontEnd::Event::Button4Click);
    }
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0].substr(0, c.error.size()), c.error);
    EXPECT_TRUE(processes.started.empty());
    EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_FALSE(quorvelWatch.Enabled());
    EXPECT_EQ(RequestCount(), before);
  }
}

// A Quorvel that ends before it served: its log's last run tells why, and the user reads it; the
// caching proxy is named where it was the cause. One that had started gets the balloon that it
// ended.
TEST_F(ServiceControlTest, AStartThatFailedSaysWhyFromQuorvelsLog) {
  const std::string earlier =
      "[2026/03/05 09:00:00.001] Quorvel version 0.5.0.26\r\n[2026/03/05 09:00:00.002] Starting...\r\n"
      "[2026/03/05 09:00:00.003] Error: can not listen for browsers on 0.0.0.0:3128: Address already in use\r\n";
  const std::string failed =
      "[2026/03/05 10:00:00.001] ----------------------------------------------------------\r\n"
      "[2026/03/05 10:00:00.002] Quorvel version 0.5.0.26\r\n[2026/03/05 10:00:00.003] Starting...\r\n"
      "[2026/03/05 10:00:00.300] Error: local proxy ended before it answered on 127.0.0.1:22110: FATAL: "
      "Ipc::Mem::Segment::create failed to shm_open(/squid-cf__metadata.shm): (17) File exists\r\n"
      "[2026/03/05 10:00:00.301] Error: the local proxy did not start\r\n"
      "[2026/03/05 10:00:00.302] Stopping...\r\n[2026/03/05 10:00:00.400] Stopped\r\n";
  const std::string served = "[2026/03/05 11:00:00.001] Quorvel version 0.5.0.26\r\n"
                             "[2026/03/05 11:00:00.002] Starting...\r\n[2026/03/05 11:00:00.300] Started\r\n";
  const char16_t* const kReadTheLog = u". Подробности в журнале (кнопка «Посмотреть LOG»).";
  struct Case {
    const char* name;
    std::string log;
    std::u16string error;  // empty: the balloon that Quorvel ended
  } cases[] = {
      {"the proxy ended", earlier + failed,
       u"Velotra не подключен: кэширующий прокси squid не заработал. Причина: local proxy ended before it answered "
       u"on 127.0.0.1:22110: FATAL: Ipc::Mem::Segment::create failed to shm_open(/squid-cf__metadata.shm): (17) File "
       u"exists" + std::u16string(kReadTheLog)},
      {"quorvel's own cause", failed + earlier,
       u"Velotra не подключен: программа quorvel не запустилась. Причина: can not listen for browsers on "
       u"0.0.0.0:3128: Address already in use" + std::u16string(kReadTheLog)},
      {"it had started", earlier + failed + served, u""},
      {"no log", "", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(programDir + "quorvel-2026-03-05.log", c.log);
    view.errors.clear();
    notifier.balloons.clear();
    Handle(FrontEnd::Event::Button4Click);
    processes.End("quorvel");
    quorvelWatch.Fire();
    EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
    EXPECT_FALSE(timer.Enabled());
    if (c.error.empty()) {
      EXPECT_TRUE(view.errors.empty());
      EXPECT_EQ(notifier.balloons.size(), 1u);
    } else {
      EXPECT_EQ(view.errors, std::vector<std::u16string>{c.error});
      EXPECT_TRUE(notifier.balloons.empty());
    }
  }
}

TEST_F(ServiceControlTest, TheDaysLogOpensInTheViewer) {
  Handle(FrontEnd::Event::Button5Click);
  const std::string log = programDir + "quorvel-2026-03-05.log";
  EXPECT_EQ(view.errors, std::vector<std::u16string>{u"Не удается найти файл " + gui::AnsiToWide(log) + u"."});
  EXPECT_TRUE(processes.started.empty());

  // The log is looked for, not read (it may be large): one the front-end itself may not read
  // still goes to the viewer, which says why.
  WriteFile(log, "line\n");
  chmod(log.c_str(), 0);
  {
    WithoutCapabilities ordinary(FileRights());
    Handle(FrontEnd::Event::Button5Click);
  }
  EXPECT_EQ(processes.started, (std::vector<std::vector<std::string>>{{"xdg-open", log}}));
}

}  // namespace
}  // namespace tessaly::test
