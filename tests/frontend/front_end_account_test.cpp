// The account request: what goes on the wire, the configuration written from the answer, and the
// statuses of every failure, which keep the old file.

#include "tests/frontend/front_end_fixture.h"

#include <sys/stat.h>

namespace tessaly::test {
namespace {

using AccountRequestTest = FrontEndTest;

// Compared byte for byte, so the order of the keys, the CR LF ends and the blank after some of the
// equals signs are all part of what is expected.
const std::string kWritten =
    "[Options]\r\n"
    "Login=user1\r\n"
    "Password=pw1\r\n"
    "RemoteServerAddr=10.0.0.1\r\n"
    "RemoteServerPort=12121\r\n"
    "LocalProxyAddr=0.0.0.0\r\n"
    "LocalProxyPort=3128\r\n"
    "OutputBitrateLimit=50000\r\n"
    "InUdpPacketMaxSize=1400\r\n"
    "OutUdpPacketMaxSize= 500\r\n"
    "ConnectionTimeoutMs=60000\r\n"
    "IdleTimeoutMs=120000\r\n"
    "myip= 192.168.5.7\r\n"
    "myras= Подключение по локальной сети\r\n";
// The first run marks its file unfinished until its last step.
const std::string kWrittenAtFirstRun = kWritten + "first_run_done=0\r\n";

// The blanks typed around the login and password must be gone from both the request and the file:
// "  user1 " travels and is stored as "user1".
TEST_F(AccountRequestTest, FirstRunWritesTheConfigurationAndShowsStepTwo) {
  Start();
  SetLogin(u"  user1 ", u" pw1");
  Handle(FrontEnd::Event::Button2Click);

  EXPECT_EQ(standIn->Requests().back(),
            "GET /request.php?login=user1&pass=pw1 HTTP/1.0\r\nHost: " + standIn->Host() +
                "\r\nUser-Agent: Mozilla/4.0 (compatible; ICS)\r\n"
                "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n\r\n");
  EXPECT_EQ(Ini(), kWrittenAtFirstRun);
  struct stat st;
  ASSERT_EQ(stat(IniPath().c_str(), &st), 0);
  // The mask leaves the permission bits alone, without the file type that st_mode also holds; 0600
  // is read and write for the owner and nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds the password
  EXPECT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");
  EXPECT_EQ(frontEnd->MyIp(), u"192.168.5.7");

  EXPECT_FALSE(view.Visible(Control::GroupBox1));
  EXPECT_EQ(view.Top(Control::GroupBox2), 78);
  EXPECT_EQ(view.FormHeight(), 260);
  EXPECT_TRUE(view.Visible(Control::ComboBox1));
  EXPECT_FALSE(view.Visible(Control::Button1));
  EXPECT_FALSE(view.Visible(Control::Button3));
  EXPECT_TRUE(view.Visible(Control::Button6));
}

TEST_F(AccountRequestTest, StepTwoWithVpnHidesTheCard) {
  Start();
  SetLogin(u"user1");
  // Chosen before the click, since the click lays out step two. With this item the form is 230
  // high, 30 less than the 260 of the first-run test, as the card's label and list are gone.
  view.SetItemIndex(Control::ComboBox3, 1);
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(view.FormHeight(), 230);
  EXPECT_EQ(view.Height(Control::GroupBox2), 110);
  EXPECT_FALSE(view.Visible(Control::Label7));
  EXPECT_FALSE(view.Visible(Control::ComboBox1));
}

// The rounds share one front end and one file, and the choice is read anew at each click. The
// unknown link type comes last on purpose of order: the round before it wrote a 1400 line, so its
// absence afterwards shows that the old value is not carried over.
TEST_F(AccountRequestTest, LinkTypeDecidesTheDatagramSize) {
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\n");
  Start();
  SetLogin(u"user1");
  const struct {
    std::u16string text;
    const char* line;
  } cases[] = {
      {kLinkTypes[0], "OutUdpPacketMaxSize= 500\r\n"},
      {kLinkTypes[1], "OutUdpPacketMaxSize= 1400\r\n"},
      {kLinkTypes[2], "OutUdpPacketMaxSize= 1400\r\n"},
      {kLinkTypes[3], "OutUdpPacketMaxSize= 1400\r\n"},
      {u"Спутник", nullptr},
  };
  for (const auto& c : cases) {
    view.SetText(Control::ComboBox2, c.text);
    Handle(FrontEnd::Event::Button2Click);
    const std::string ini = Ini();
    if (c.line) {
      EXPECT_NE(ini.find(c.line), std::string::npos) << ini;
    } else {
      EXPECT_EQ(ini.find("OutUdpPacketMaxSize"), std::string::npos) << ini;
    }
  }
}

TEST_F(AccountRequestTest, AnswersAndTheirOutcome) {
  const std::string old = "[Options]\r\nLogin=old\r\nlimit=25\r\ntime_refresh=2\r\nautorun=1\r\n";
  const struct {
    std::string login;
    std::u16string status;
    const char* fileHolds;  // nullptr: the old file, byte for byte
  } cases[] = {
      {"user1", u"Настройки сгенерированы", "RemoteServerAddr=10.0.0.1\r\n"},
      {"lfonly", u"Настройки сгенерированы", "RemoteServerAddr=10.0.0.1\r\n"},
      {"caps", u"Настройки сгенерированы", "RemoteServerAddr=10.0.0.1\r\n"},
      {"multiline", u"Настройки сгенерированы", "RemoteServerAddr=10.0.0.1\r\n"},  // trimmed onto one line
      {"e401", u"Настройки сгенерированы", "RemoteServerAddr=10.0.0.1\r\n"},
      {"redir5", u"Настройки сгенерированы", "RemoteServerAddr=10.0.0.1\r\n"},
      {"noip", u"Настройки сгенерированы", "IdleTimeoutMs=120000\r\nmyras= "},  // no "myip=" line
      {"noserver", u"Настройки не загружены", nullptr},  // Quorvel could log in nowhere
      {"twoservers", u"Настройки не загружены", nullptr},  // a value that would split its line
      {"redir6", u"Настройки не загружены", nullptr},
      {"e404", u"Настройки не загружены", nullptr},
      {"e500", u"Настройки не загружены", nullptr},
      {"empty", u"Настройки не загружены", nullptr},
      {"stall", u"Настройки не загружены", nullptr},
      {"refused", u"Неверное имя либо пароль", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.login);
    WriteFile(IniPath(), old);
    Start();
    // Widening char by char gives correct UTF-16 only because these logins are plain ASCII.
    SetLogin(std::u16string(c.login.begin(), c.login.end()));
    Handle(FrontEnd::Event::Button2Click);
    EXPECT_EQ(view.Text(Control::Label6), c.status);
    const std::string ini = Ini();
    if (!c.fileHolds) {
      EXPECT_EQ(ini, old);
      continue;
    }
    EXPECT_NE(ini.find(c.fileHolds), std::string::npos) << ini;
    // The front-end's own keys stay; the old login does not.
    const std::string kept = "limit=25\r\ntime_refresh=2\r\nautorun=1\r\n";
    // The kept keys must be the very end of the file, in their old order, so this also fails if a
    // generated key is written after them.
    EXPECT_EQ(ini.substr(ini.size() - kept.size()), kept);
    EXPECT_EQ(ini.find("Login=old"), std::string::npos);
  }

  // Nothing listens on the provider's port: no connection.
  WriteFile(IniPath(), old);
  Create("127.0.0.1:1").FormCreate();
  SetLogin(u"user1");
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(view.Text(Control::Label6), u"Настройки не загружены");
  EXPECT_EQ(Ini(), old);
}

// Unescaped, the '&' would end the login parameter and the '+' could be read as a blank. A blank
// becomes %20, the Cyrillic letter its two UTF-8 bytes D0 BF, hence %D0%BF, and '~' stays as it is
// because it is an unreserved character in URLs.
TEST_F(AccountRequestTest, LoginAndPasswordTravelPercentEncoded) {
  Start();
  SetLogin(u"a b&c=d", u"п%+~");
  Handle(FrontEnd::Event::Button2Click);
  const std::string request = standIn->Requests().back();
  EXPECT_EQ(request.substr(0, request.find("\r\n")),
            "GET /request.php?login=a%20b%26c%3Dd&pass=%D0%BF%25%2B~ HTTP/1.0");
}

TEST_F(AccountRequestTest, WhatCannotBeWrittenIsRefusedWithTheReasonBeforeAnythingIsSent) {
  const struct {
    std::u16string login, password, status;
  } cases[] = {
      {u"   ", u"pw1", u"Введите логин и пароль"},  // a login of blanks is no login
      {u"user1", u"", u"Введите логин и пароль"},
      // Quorvel would read both only up to the '#'.
      {u"us#er", u"pw1", u"Символ '#' недопустим в логине"},
      {u"user1", u"pw#1", u"Символ '#' недопустим в пароле"},
  };
  Start();
  // Counted after Start(), so the comparison below covers the clicks alone.
  const size_t before = RequestCount();
  for (const auto& c : cases) {
    // Cleared in each round, because the first two rows expect the same status and the second
    // could otherwise pass on the text left by the first.
    view.SetText(Control::Label6, u"");
    SetLogin(c.login, c.password);
    Handle(FrontEnd::Event::Button2Click);
    EXPECT_EQ(view.Text(Control::Label6), c.status);
  }
  EXPECT_EQ(RequestCount(), before);
  EXPECT_FALSE(FileExists(IniPath()));
  EXPECT_TRUE(view.errors.empty());
}

// The queued task runs while the first click is still waiting for its answer, so the second
// Handle() is nested in the first. It must return without a request of its own and without
// changing the status, which is why the count rises by exactly one.
TEST_F(AccountRequestTest, ASecondClickDuringTheRequestLeavesItAlone) {
  Start();
  SetLogin(u"slow");
  std::u16string statusAfterSecondClick;
  const size_t before = RequestCount();
  loop.tasks.push_back([&] {
    Handle(FrontEnd::Event::Button2Click);
    statusAfterSecondClick = view.Text(Control::Label6);
  });
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(statusAfterSecondClick, u"Загрузка");
  EXPECT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");
  EXPECT_EQ(RequestCount(), before + 1);
}

// Unlike a second click, a poll that meets a running request does report its failure in Label6.
// That text is only passing: when the outer request finishes, it sets its own status and writes
// the complete file.
TEST_F(AccountRequestTest, APollDuringTheRequestIsBusyAndTheRequestStillWrites) {
  Start();
  SetLogin(u"slow");
  std::u16string statusOfNestedPoll;
  loop.tasks.push_back([&] {
    timer.Fire();
    statusOfNestedPoll = view.Text(Control::Label6);
  });
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_EQ(statusOfNestedPoll, u"Невозможно получить баланс");
  EXPECT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");
  // The offset found in kWritten also fits the first-run text, which begins with it: 11 bytes of
  // section line and 6 of "Login=" put the name at 17. Its 5 characters give way to the 4 of
  // "slow".
  EXPECT_EQ(Ini(), std::string(kWrittenAtFirstRun).replace(kWritten.find("user1"), 5, "slow"));
}

// N1Click ends the loop from inside the wait, and the click handler then returns with no answer.
// Label6 must still show the loading text, with neither a failure status nor an error reported and
// no file created, since the program is already closing.
TEST_F(AccountRequestTest, ClosingTheProgramDuringTheWaitTouchesNothing) {
  Start();
  SetLogin(u"stall");
  loop.tasks.push_back([&] { Handle(FrontEnd::Event::N1Click); });
  Handle(FrontEnd::Event::Button2Click);
  EXPECT_TRUE(loop.terminated);
  EXPECT_EQ(view.Text(Control::Label6), u"Загрузка");
  EXPECT_TRUE(view.errors.empty());
  EXPECT_FALSE(FileExists(IniPath()));
}

}  // namespace
}  // namespace tessaly::test
