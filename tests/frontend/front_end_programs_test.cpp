// The controller with the real programs it starts: the quorvel program of this build with its
// squid, the viewer of the day's log, and the balance asked through Quorvel's port.

#include "frontend/system_clock.h"
#include "frontend/system_process_control.h"
#include "gui/code_page.h"
#include "tests/frontend/front_end_fixture.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tessaly::test {
namespace {

// Processes of that name of any user, not yet ended.
std::vector<pid_t> Alive(const std::string& name) {
  std::vector<pid_t> all = FindProcessesByName("/proc", name, getuid(), getpid());
  if (const passwd* proxy = getpwnam("proxy")) {
    const std::vector<pid_t> theirs = FindProcessesByName("/proc", name, proxy->pw_uid, getpid());
    all.insert(all.end(), theirs.begin(), theirs.end());
  }
  return all;
}

// Where Quorvel's squid serves by default.
constexpr int kSquidPort = 22110;

bool Listens(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class ProgramsTest : public FrontEndTest {
 protected:
  // The controller with the real process service in a program directory beside this build's
  // quorvel and squid's template; connected, with Quorvel and its squid up.
  void Connect() {
    // squid's configuration takes the directory unquoted, so this one has no blank.
    programDir = dir.Path() + "prog/";
    mkdir(programDir.c_str(), 0755);
    std::filesystem::copy_file(QUORVEL_PROGRAM, programDir + "quorvel");
    ASSERT_EQ(std::system(("bash '" + SourceDir() + "/scripts/squid-layout' '" + programDir + "'").c_str()), 0);
    provider = std::make_unique<ProviderStandIn>();
    Create(provider->Host(), &processControl);
    ASSERT_TRUE(frontEnd->FormCreate());
    SetLogin(u"user1");
    Handle(FrontEnd::Event::Button2Click);
    ASSERT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");

    Handle(FrontEnd::Event::Button4Click);
    EXPECT_TRUE(view.errors.empty());
    EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
    // Quorvel reads the file it was given beside it, logs its start and starts its squid.
    const LocalDate today = clock.today = SystemClock().Today();
    char name[40];
    std::snprintf(name, sizeof name, "quorvel-%04d-%02d-%02d.log", today.year, today.month, today.day);
    log = programDir + name;
    EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("Quorvel version") != std::string::npos; }, 60))
        << ReadFile(log);
    EXPECT_EQ(Alive("quorvel").size(), 1u);
    // Started as root, squid runs as its own user: ended by name, it would stay. Once it serves
    // on its port, its stop takes the time a user's squid takes.
    EXPECT_TRUE(WaitFor([] { return !Alive("squid").empty() && Listens(kSquidPort); }, 60)) << ReadFile(log);
    EXPECT_EQ(ReadFile(log).find("Error"), std::string::npos) << ReadFile(log);
  }

  std::unique_ptr<ProviderStandIn> provider;
  SystemProcessControl processControl{&loop};
  std::string log;
};

TEST_F(ProgramsTest, ConnectStartsQuorvelAndDisconnectEndsItWithItsSquid) {
  RUN_IN_PRIVATE_NAMESPACES();
  Connect();
  // The window shows the new state while Quorvel's clean stop runs.
  std::u16string captionDuringStop;
  loop.tasks.push_back([&] { captionDuringStop = view.Text(Control::Button4); });
  const int pumped = loop.pumped;
  Handle(FrontEnd::Event::Button4Click);
  // A handler that threw leaves the caption as it was and its message here.
  for (const std::u16string& error : view.errors) ADD_FAILURE() << gui::WideToAnsi(error, gui::CodePage::Utf8);
  EXPECT_EQ(captionDuringStop, kConnectCaption);
  EXPECT_GT(loop.pumped, pumped);
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  // Quorvel had the time for its clean stop, which ends its squid.
  EXPECT_NE(ReadFile(log).find("Stopped"), std::string::npos) << ReadFile(log);
  EXPECT_TRUE(Alive("quorvel").empty());
  EXPECT_TRUE(Alive("squid").empty());
}

TEST_F(ProgramsTest, AQuorvelThatDiesIsSeenAndItsSquidEnds) {
  RUN_IN_PRIVATE_NAMESPACES();
  Connect();
  quorvelWatch.Fire();
  EXPECT_EQ(view.Text(Control::Button4), kDisconnectCaption);
  const std::vector<pid_t> quorvel = Alive("quorvel");
  ASSERT_EQ(quorvel.size(), 1u);
  kill(quorvel[0], SIGKILL);
  EXPECT_TRUE(WaitFor([] { return Alive("quorvel").empty(); }, 10));

  quorvelWatch.Fire();
  EXPECT_EQ(view.Text(Control::Button4), kConnectCaption);
  ASSERT_EQ(notifier.balloons.size(), 1u);
  EXPECT_EQ(notifier.balloons[0].title, u"Внимание");
  EXPECT_TRUE(Alive("squid").empty()) << "the squid of a killed Quorvel, run as another user";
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
