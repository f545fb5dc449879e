// The controller with the real programs it starts: the quorvel program of this build with its
// squid, the viewer of the day's log, and the balance asked through Quorvel's port.

#include "frontend/system_clock.h"
#include "frontend/system_process_control.h"
#include "gui/code_page.h"
#include "tests/frontend/front_end_fixture.h"

#include <pwd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tessaly::test {
namespace {

using ProgramsTest = FrontEndTest;

// Processes of that name of any user, not yet ended.
std::vector<pid_t> Alive(const std::string& name) {
  std::vector<pid_t> all = FindProcessesByName("/proc", name, getuid(), getpid());
  if (const passwd* proxy = getpwnam("proxy")) {
    const std::vector<pid_t> theirs = FindProcessesByName("/proc", name, proxy->pw_uid, getpid());
    all.insert(all.end(), theirs.begin(), theirs.end());
  }
  return all;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST_F(ProgramsTest, ConnectStartsQuorvelAndDisconnectEndsItWithItsSquid) {
  RUN_IN_PRIVATE_NAMESPACES();
  // squid's configuration takes the directory unquoted, so this one has no blank.
  programDir = dir.Path() + "prog/";
  mkdir(programDir.c_str(), 0755);
  std::filesystem::copy_file(QUORVEL_PROGRAM, programDir + "quorvel");
  ASSERT_EQ(std::system(("bash '" + SourceDir() + "/scripts/squid-layout' '" + programDir + "'").c_str()), 0);
  SystemProcessControl processControl;
  ProviderStandIn provider;
  Create(provider.Host(), &processControl);
  ASSERT_TRUE(frontEnd->FormCreate());
  SetLogin(u"user1");
  Handle(FrontEnd::Event::Button2Click);
  ASSERT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");

  Handle(FrontEnd::Event::Button4Click);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  // Quorvel reads the file it was given beside it, logs its start and starts its squid.
  const LocalDate today = clock.today = SystemClock().Today();
  char logName[40];
  std::snprintf(logName, sizeof logName, "quorvel-%04d-%02d-%02d.log", today.year, today.month, today.day);
  EXPECT_TRUE(WaitFor([&] { return ReadFile(programDir + logName).find("Quorvel version") != std::string::npos; }, 60))
      << ReadFile(programDir + logName);
  EXPECT_EQ(Alive("quorvel").size(), 1u);
  EXPECT_TRUE(WaitFor([] { return !Alive("squid").empty(); }, 60)) << ReadFile(programDir + logName);
  EXPECT_EQ(ReadFile(programDir + logName).find("Error"), std::string::npos) << ReadFile(programDir + logName);

  Handle(FrontEnd::Event::Button4Click);
  // A handler that threw leaves the caption as it was and its message here.
  for (const std::u16string& error : view.errors) ADD_FAILURE() << gui::WideToAnsi(error, gui::CodePage::Utf8);
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  EXPECT_TRUE(Alive("quorvel").empty());
  EXPECT_TRUE(WaitFor([] { return Alive("squid").empty(); }, 10));
}

TEST_F(ProgramsTest, TheBalanceTakesQuorvelsPortWhenChosenFromTheStart) {
  RUN_IN_PRIVATE_NAMESPACES();
  // The stand-in stands where Quorvel's browser port would be.
  ProviderStandIn proxy("127.0.0.1:3128");
  WriteFile(IniPath(), "[Options]\r\nLogin=user1\r\nPassword=pw1\r\nstart_minimize=1\r\nvelotra_balance=1\r\n");
  Create("provider.test");
  ASSERT_TRUE(frontEnd->FormCreate());
  ASSERT_EQ(proxy.Requests().size(), 1u);
  const std::string request = proxy.Requests()[0];
  EXPECT_EQ(request.substr(0, request.find("\r\n")),
            "GET http://provider.test/request.php?login=user1&pass=pw1 HTTP/1.0");
  EXPECT_EQ(view.Text(Control::Label14), u"Ваш баланс: 250.40");
}

TEST_F(ProgramsTest, TheLogOpensInTheDesktopsViewer) {
  // A viewer first on PATH that records what it was given.
  const std::string bin = dir.Path() + "bin/";
  mkdir(bin.c_str(), 0755);
  WriteFile(bin + "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
  chmod((bin + "xdg-open").c_str(), 0755);
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  SystemProcessControl processControl;
  Create(standIn->Host(), &processControl);
  ASSERT_TRUE(frontEnd->FormCreate());
  const std::string log = programDir + "quorvel-2026-03-05.log";
  WriteFile(log, "");
  Handle(FrontEnd::Event::Button5Click);
  setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(WaitFor([&] { return FileExists(bin + "xdg-open.args"); }, 10));
  EXPECT_EQ(ReadFile(bin + "xdg-open.args"), "1\n" + log + "\n");
}

}  // namespace
}  // namespace tessaly::test
