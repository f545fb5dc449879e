// The window's start: single instance, the first-run and configured layouts, the keys read at
// start, the poll interval, the start minimised.

#include "tests/frontend/front_end_fixture.h"

#include "gui/code_page.h"

namespace tessaly::test {
namespace {

using StartUpTest = FrontEndTest;

// With no quorvel settings written, start-up falls into the first-run layout and takes login and
// password from zembraTmp.conf. The poll interval is set here already, but the timer stays off,
// because nothing has been connected.
TEST_F(StartUpTest, FirstRunShowsStepOneWithTheTemporaryLogin) {
  // An earlier installer left the login; the password is CP1251 text from the Windows world.
  gui::SetAnsiCodePage(gui::CodePage::Cp1251);
  // The password bytes are "пароль" in CP1251 and are not valid UTF-8, so Edit2 comes out right
  // only if Start reads the file under the code page set above. That setting belongs to the whole
  // process, so it is put back to UTF-8 straight after Start, or later tests would decode their
  // files wrongly.
  WriteFile(programDir + "zembraTmp.conf", "[LoginData]\r\nLogin=ivanov\r\nPassword=\xEF\xE0\xF0\xEE\xEB\xFC\r\n");
  Start();
  gui::SetAnsiCodePage(gui::CodePage::Utf8);

  EXPECT_EQ(view.Text(Control::Edit1), u"ivanov");
  EXPECT_EQ(view.Text(Control::Edit2), u"пароль");
  EXPECT_EQ(view.FormWidth(), 410);
  EXPECT_EQ(view.FormHeight(), 285);
  EXPECT_EQ(view.Top(Control::GroupBox1), 78);
  EXPECT_EQ(view.Text(Control::Button2), u"Далее >>");
  for (Control c : {Control::Button4, Control::Button5, Control::Button7}) EXPECT_FALSE(view.Visible(c));
  EXPECT_TRUE(frontEnd->FirstRunMode());
  EXPECT_FALSE(view.Enabled(Control::Accept_Button));
  EXPECT_EQ(timer.Interval(), 36000);  // the design text "1"
  EXPECT_FALSE(timer.Enabled());
  EXPECT_TRUE(tray.visible);
  EXPECT_EQ(lock.asked, "Velotra 0.5.0.25");
  EXPECT_TRUE(processes.started.empty());
}

// The blank in "myras= GPRS" must be dropped for the name to match a dial-up entry. The LAN entry
// is put before the dial-up names, so GPRS, second of those, gets index 2.
TEST_F(StartUpTest, ConfiguredStartReadsTheKeys) {
  dialups.names = {u"Модем МТС", u"GPRS"};
  WriteFile(IniPath(),
            "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nmyras= GPRS\r\nlimit=25\r\ntime_refresh=2\r\nautorun=1\r\n"
            "start_minimize=0\r\nvelotra_balance=1\r\n");
  // The answer follows start_minimize, true for 0 and false for 1, and is asked before FormCreate
  // has run, so it cannot depend on what FormCreate loads.
  EXPECT_TRUE(Create().CoolTrayIcon1Startup());
  EXPECT_TRUE(frontEnd->FormCreate());

  EXPECT_EQ(view.FormHeight(), 190);
  EXPECT_EQ(view.Text(Control::Edit1), u"user1");
  EXPECT_EQ(view.Text(Control::Edit2), u"pw1");
  EXPECT_EQ(view.Text(Control::Edit_LimitMoney), u"25");
  EXPECT_EQ(view.Text(Control::Edit_Timer), u"2");
  EXPECT_TRUE(view.Checked(Control::Check_autorun));
  EXPECT_FALSE(view.Checked(Control::start_minimize));
  EXPECT_TRUE(view.Checked(Control::zembra_balance));
  EXPECT_EQ(view.Items(Control::ComboBox4), (std::vector<std::u16string>{kLanConnection, u"Модем МТС", u"GPRS"}));
  EXPECT_EQ(view.ItemIndex(Control::ComboBox4), 2);
  EXPECT_EQ(frontEnd->MyRas(), u"GPRS");
  EXPECT_EQ(timer.Interval(), 72000);
  // Filling the edits from the file must not count as a change by the user; an edit event would
  // enable this button.
  EXPECT_FALSE(view.Enabled(Control::Accept_Button));
  EXPECT_FALSE(frontEnd->FirstRunMode());
  EXPECT_TRUE(processes.started.empty());
}

TEST_F(StartUpTest, AVanishedConnectionSelectsNothing) {
  WriteFile(IniPath(), "[Options]\r\nmyras=Gone\r\n");
  Start();
  // The index and the text part ways here: no list entry matches "Gone", so none is selected, yet
  // the box still reads as the LAN connection.
  EXPECT_EQ(view.ItemIndex(Control::ComboBox4), -1);
  EXPECT_EQ(view.Text(Control::ComboBox4), kLanConnection);
}

// The largest count accepted is 59652, since 59652 * 36000 = 2147472000 still fits a signed 32-bit
// int and 59653 * 36000 = 2147508000 does not. Whatever is refused gives 180000, the interval of
// count 5. The range has to be checked before a 32-bit multiplication: 99999999 * 36000 would wrap
// to 817369952, which looks like a valid interval. "2 minutes" shows that the whole text must be a
// number, not just its beginning.
TEST_F(StartUpTest, PollIntervalIsTheCountTimes36Seconds) {
  const struct {
    const char* text;
    int ms;
  } cases[] = {
      {"2", 72000},         {"15", 540000},       {"59652", 2147472000},
      {"x", 180000},        {"", 180000},         {"0", 180000},  // a poll that never comes is no choice
      {"-1", 180000},       {"59653", 180000},    {"99999999", 180000},  // beyond the timer's range
      {"2 minutes", 180000},
  };
  for (const auto& c : cases) {
    WriteFile(IniPath(), std::string("[Options]\r\ntime_refresh=") + c.text + "\r\n");
    Start();
    EXPECT_EQ(timer.Interval(), c.ms) << c.text;
  }
}

TEST_F(StartUpTest, StartMinimisedConnectsLastOnTheChosenRoad) {
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nstart_minimize=1\r\ntime_refresh=2\r\n");
  int intervalAtStart = 0;
  // The interval is captured at the moment quorvel is started, because its value after FormCreate
  // would not show whether it was set before or after the connect.
  processes.onStart = [&] { intervalAtStart = timer.Interval(); };
  EXPECT_FALSE(Create().CoolTrayIcon1Startup());
  // Counted before FormCreate, so the one extra request below is the poll made by the automatic
  // connect.
  const size_t before = RequestCount();
  EXPECT_TRUE(frontEnd->FormCreate());

  EXPECT_TRUE(view.Checked(Control::start_minimize));
  ASSERT_EQ(processes.started.size(), 1u);
  EXPECT_EQ(processes.started[0], std::vector<std::string>{programDir + "quorvel"});
  EXPECT_EQ(intervalAtStart, 72000);  // the interval was set before connecting
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  EXPECT_EQ(RequestCount(), before + 1);
  EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 250.40");
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(view.Enabled(Control::Accept_Button));
}

TEST_F(StartUpTest, ASecondInstanceDoesNothingAtAll) {
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nstart_minimize=1\r\n");
  // The configuration asks for a minimised start, which would launch quorvel, so the empty process
  // lists prove that FormCreate gives up before connecting. The height of 672 is none of the
  // start-up layouts' heights, so the form was not laid out either.
  lock.running = true;
  Create();
  EXPECT_FALSE(frontEnd->FormCreate());
  EXPECT_TRUE(processes.started.empty());
  EXPECT_TRUE(processes.killed.empty());
  EXPECT_FALSE(tray.visible);
  EXPECT_EQ(view.FormHeight(), 672);
  EXPECT_EQ(view.Text(Control::Edit1), u"");
}

TEST_F(StartUpTest, SettingsAreaTogglesAndEnablesTheAddressButtonByTheKnownAddress) {
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\n");
  Start();
  // Enabled by hand so that the click has something to undo: the file has no myip, and opening the
  // settings area must turn the button off.
  view.SetEnabled(Control::Button1, true);
  Handle(FrontEnd::Event::Button7Click);
  EXPECT_EQ(view.FormHeight(), 644);
  EXPECT_EQ(view.Text(Control::Button7), u"Настройки <<");
  EXPECT_EQ(view.focus, Control::Button2);
  EXPECT_FALSE(view.Enabled(Control::Button1));
  Handle(FrontEnd::Event::Button7Click);
  EXPECT_EQ(view.FormHeight(), 190);
  EXPECT_EQ(view.Text(Control::Button7), u"Настройки >>");

  // An address known later enables it again.
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nmyip= 192.168.5.7\r\n");
  // No new start comes between the write and this click, so opening the area has to read myip from
  // the file again. The blank before the address is dropped, as it is for myras.
  Handle(FrontEnd::Event::Button7Click);
  EXPECT_TRUE(view.Enabled(Control::Button1));
  EXPECT_EQ(frontEnd->MyIp(), u"192.168.5.7");
}

TEST_F(StartUpTest, TrayAndWindowEvents) {
  Start();
  Handle(FrontEnd::Event::Edit_TimerChange);
  EXPECT_TRUE(view.Enabled(Control::Accept_Button));

  Handle(FrontEnd::Event::FormMinimize);
  EXPECT_FALSE(view.formVisible);
  // The tray click is the way back from a hidden window, and it must restore the window as well as
  // show it.
  tray.onClick();
  EXPECT_TRUE(view.formVisible);
  EXPECT_EQ(view.restored, 1);

  // Without a notification area the window is never hidden.
  tray.available = false;
  Handle(FrontEnd::Event::FormMinimize);
  EXPECT_TRUE(view.formVisible);
}

}  // namespace
}  // namespace tessaly::test
