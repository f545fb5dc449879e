// The satellite card's address as an ordinary user gives it: the controller over the desktop's
// real adapters and NetworkManager (Debian's own, with its own system bus and polkit, in the
// test's private namespaces, veth pairs as cards), nmcli run as uid 65534. What NetworkManager
// did is read where it keeps it: the link (ip), the profile (nmcli, its keyfile) and its own
// audit lines.

#include "frontend/linux_desktop_services.h"

#include "gui/code_page.h"
#include "platform/command_runner.h"
#include "tests/frontend/front_end_fixture.h"
#include "tests/frontend/network_manager_sandbox.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

namespace tessaly::test {
namespace {

const std::string kUser = std::to_string(kOrdinaryUid);
const char kProfiles[] = "/etc/NetworkManager/system-connections";

using Options = NetworkManagerSandbox::Options;

// NetworkManager where the ordinary user may change and bring up connections.
Options Permitted(std::vector<std::string> unmanaged = {}) {
  Options options;
  options.permit = kUser;
  options.unmanaged = std::move(unmanaged);
  return options;
}

std::string Nmcli(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"nmcli"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunTool(argv);
}

// The card's IPv4 addresses as ip shows them ("192.168.5.7/24 ..."), one a line.
std::string LinkAddresses(const std::string& card) {
  std::string shown;
  std::istringstream lines(Ip("-o -4 address show dev " + card));
  for (std::string line; std::getline(lines, line);) {
    const auto at = line.find("inet ");
    if (at != std::string::npos) shown += line.substr(at + 5, line.find(" brd") - at - 5) + "\n";
  }
  return shown;
}

// Waits up to 20 s for NetworkManager to get somewhere; the check's last answer.
bool Eventually(const std::function<bool()>& check) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string Shown(const std::vector<std::u16string>& errors) {
  std::string text;
  for (const auto& e : errors) text += gui::WideToAnsi(e, gui::CodePage::Utf8) + "\n";
  return text;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether an audit line of `op` ends as `result` (with whatever follows it, e.g. the reason).
bool Audited(const std::vector<std::string>& lines, const std::string& op, const std::string& result) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return Has(line, "op=\"" + op + "\"") && Has(line, "uid=" + kUser + " result=\"" + result);
  });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The keyfiles NetworkManager wrote, whole.
std::string Keyfiles() {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(kProfiles))
    text += "# " + entry.path().filename().string() + "\n" + ReadFile(entry.path().string());
  return text;
}

class NetworkManagerAddressTest : public FrontEndTest {
 protected:
  // The provider stand-in starts inside each test's namespaces, where loopback is up.
  static void SetUpTestSuite() {}
  static void TearDownTestSuite() {}

  // The program directory belongs to the ordinary user.
  NetworkManagerAddressTest() { EXPECT_EQ(chown(programDir.c_str(), kOrdinaryUid, kOrdinaryUid), 0); }

  // A card (a veth pair; the peer is no satellite card), made before NetworkManager starts, so
  // that it finds the card as at boot; both ends up, as a card with its signal is.
  static void MakeCard(const std::string& name, const std::string& mac, int n) {
    const std::string peer = "dvbpeer" + std::to_string(n);
    Ip("link add " + name + " address " + mac + " type veth peer name " + peer + " address 52:54:00:aa:bb:0" +
       std::to_string(n));
    Ip("link set " + name + " up");
    Ip("link set " + peer + " up");
  }

  // The window's controller over the real adapters and NetworkManager, the rest faked.
  FrontEnd& Start(LinuxDesktopServices& desktop, const std::string& provider = "127.0.0.1:9") {
    services = std::make_unique<FrontEndServices>(FrontEndServices{
        view, loop, timer, http, processes, clock, tray, notifier, autostart, lock, desktop.Adapters(),
        desktop.Persistence(), dialups, desktopProxy, quorvelWatch});
    frontEnd = std::make_unique<FrontEnd>(*services, programDir, provider);
    EXPECT_TRUE(frontEnd->FormCreate());
    return *frontEnd;
  }

  // Both steps of the first run: login, "Далее >>", "Далее >>".
  void FirstRun(LinuxDesktopServices& desktop, const std::string& provider) {
    Start(desktop, provider);
    ASSERT_TRUE(frontEnd->FirstRunMode());
    SetLogin(u"user1");
    Handle(FrontEnd::Event::Button2Click);
    ASSERT_EQ(view.Text(Control::Label6), u"Настройки сгенерированы");
    Handle(FrontEnd::Event::Button6Click);
  }

  // The daily window of a finished first run whose address is "192.168.5.7", with the settings
  // open (they read it), `card` chosen.
  void StartWithAddress(LinuxDesktopServices& desktop, const std::u16string& card) {
    WriteFile(IniPath(), "[Options]\r\nmyip= 192.168.5.7\r\n");
    Start(desktop);
    Handle(FrontEnd::Event::Button7Click);
    const auto items = view.Items(Control::ComboBox1);
    const auto at = std::find(items.begin(), items.end(), card);
    ASSERT_NE(at, items.end());
    view.SetItemIndex(Control::ComboBox1, int(at - items.begin()));
  }
};

// The name of the profile active on the card (terse output escapes a ':' in it).
std::string ActiveProfileOf(const std::string& card) {
  std::string name = Nmcli({"-g", "GENERAL.CONNECTION", "device", "show", card});
  for (auto at = name.find("\\:"); at != std::string::npos; at = name.find("\\:", at)) name.erase(at, 1);
  return name;
}

TEST_F(NetworkManagerAddressTest, APermittedUserGivesTheCardItsAddressWhichOutlivesARestart) {
  RUN_IN_PRIVATE_NAMESPACES_OR_FAIL();
  MakeCard("dvb0_0", "00:08:ca:11:22:33", 0);
  NetworkManagerSandbox nm(Permitted());
  // As on a desktop: NetworkManager's automatic profile is active on the card, asking DHCP.
  ASSERT_TRUE(Eventually([] { return Has(ActiveProfileOf("dvb0_0"), "Wired connection"); }));
  const std::string automatic = ActiveProfileOf("dvb0_0");
  ProviderStandIn provider;
  LinuxDesktopServices desktop;
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Became());
    FirstRun(desktop, provider.Host());
  }
  EXPECT_TRUE(view.errors.empty()) << Shown(view.errors);
  EXPECT_EQ(Key("first_run_done"), "1");
  EXPECT_EQ(view.FormHeight(), 240);

  EXPECT_EQ(LinkAddresses("dvb0_0"), "192.168.5.7/24\n");
  EXPECT_EQ(Nmcli({"-g", "ipv4.method,ipv4.addresses", "connection", "show", "id", automatic}),
            "manual\n192.168.5.7/24");
  EXPECT_TRUE(Has(Keyfiles(), "id=" + automatic + "\n") && Has(Keyfiles(), "address1=192.168.5.7/24\n"))
      << Keyfiles();
  const auto audit = nm.AuditLines();
  EXPECT_TRUE(Audited(audit, "connection-update", "success")) << Joined(audit);
  EXPECT_TRUE(Audited(audit, "device-reapply", "success")) << Joined(audit);

  // NetworkManager ends, the address is taken off the link; started again, it gives it back
  // from the profile it kept.
  nm.StopNetworkManager();
  Ip("address flush dev dvb0_0");
  ASSERT_EQ(LinkAddresses("dvb0_0"), "");
  nm.StartNetworkManager();
  EXPECT_TRUE(Eventually([] { return !LinkAddresses("dvb0_0").empty(); }));
  EXPECT_EQ(LinkAddresses("dvb0_0"), "192.168.5.7/24\n");
  EXPECT_EQ(ActiveProfileOf("dvb0_0"), automatic);
}

TEST_F(NetworkManagerAddressTest, ARefusedUserReadsNmclisReasonAndTheFirstRunIsOfferedAgain) {
  RUN_IN_PRIVATE_NAMESPACES_OR_FAIL();
  MakeCard("dvb0_0", "00:08:ca:11:22:33", 0);
  // Nobody but root may change connections: a user outside a desktop's active session.
  NetworkManagerSandbox nm(Options{});
  ASSERT_TRUE(Eventually([] { return Has(ActiveProfileOf("dvb0_0"), "Wired connection"); }));
  const std::string automatic = ActiveProfileOf("dvb0_0");
  const std::vector<std::string> profile = {"-g", "ipv4.method,ipv4.addresses", "connection", "show", "id",
                                            automatic};
  ASSERT_EQ(Nmcli(profile), "auto\n");
  ProviderStandIn provider;
  LinuxDesktopServices desktop;
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Became());
    FirstRun(desktop, provider.Host());
  }
  EXPECT_EQ(Shown(view.errors),
            "Не удалось назначить DVB-карте dvb0_0 адрес 192.168.5.7: NetworkManager отказал (Error: Failed to modify "
            "connection '" + automatic + "': Insufficient privileges). Разрешите своему пользователю менять настройки "
            "сети или задайте этот адрес карте в настройках сети вручную (маска 255.255.255.0).\n");
  const auto audit = nm.AuditLines();
  EXPECT_TRUE(Audited(audit, "connection-update", "fail\" reason=\"Insufficient privileges")) << Joined(audit);

  // Nothing half done: neither the link, nor the profile, nor a keyfile, nor the browser proxy,
  // and the first run is not marked finished.
  EXPECT_EQ(LinkAddresses("dvb0_0"), "");
  EXPECT_EQ(Nmcli(profile), "auto\n");
  EXPECT_FALSE(Has(Nmcli({"-g", "NAME", "connection", "show"}), "Velotra"));
  EXPECT_EQ(Keyfiles(), "");
  EXPECT_TRUE(desktopProxy.lan.empty());
  EXPECT_EQ(Key("first_run_done"), "0");

  // The next start is the first run again, with the login it has.
  view = FakeView();
  {
    AsOrdinaryUser user;
    Start(desktop);
  }
  EXPECT_TRUE(frontEnd->FirstRunMode());
  EXPECT_EQ(view.Text(Control::Edit1), u"user1");
}

TEST_F(NetworkManagerAddressTest, AnUnmanagedCardGetsAProfileOfItsOwnUnlessNetworkManagerMustLeaveItAlone) {
  RUN_IN_PRIVATE_NAMESPACES_OR_FAIL();
  MakeCard("dvb0_0", "00:08:ca:11:22:33", 0);
  MakeCard("dvb1_0", "00:d0:d7:01:02:03", 1);
  // dvb1_0 as a distribution's configuration leaves a card it configures itself.
  NetworkManagerSandbox nm(Permitted({"dvb1_0"}));
  // dvb0_0 as an administrator leaves a card to others.
  Nmcli({"device", "set", "dvb0_0", "managed", "no"});
  ASSERT_EQ(Nmcli({"-g", "GENERAL.STATE", "device", "show", "dvb0_0"}), "10 (unmanaged)");
  LinuxDesktopServices desktop;
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Became());
    StartWithAddress(desktop, u"dvb0_0 (veth)");
    Handle(FrontEnd::Event::Button1Click);
  }
  EXPECT_TRUE(view.errors.empty()) << Shown(view.errors);
  EXPECT_EQ(ActiveProfileOf("dvb0_0"), "Velotra dvb0_0");
  EXPECT_EQ(Nmcli({"-g", "ipv4.method,ipv4.addresses", "connection", "show", "id", "Velotra dvb0_0"}),
            "manual\n192.168.5.7/24");
  EXPECT_EQ(LinkAddresses("dvb0_0"), "192.168.5.7/24\n");
  auto audit = nm.AuditLines();
  EXPECT_TRUE(Audited(audit, "connection-add", "success")) << Joined(audit);
  EXPECT_TRUE(Audited(audit, "connection-activate", "success")) << Joined(audit);

  // Where NetworkManager must leave the card alone, the profile is kept for the day it may take
  // the card, and the user reads why the card has no address; a second try changes that profile.
  view = FakeView();
  {
    AsOrdinaryUser user;
    StartWithAddress(desktop, u"dvb1_0 (veth)");
    Handle(FrontEnd::Event::Button1Click);
    Handle(FrontEnd::Event::Button1Click);
  }
  const std::u16string refusal =
      u"Не удалось назначить DVB-карте dvb1_0 адрес 192.168.5.7: NetworkManager отказал (Error: Connection "
      u"activation failed: Connection 'Velotra dvb1_0' is not available on device dvb1_0 because device is "
      u"strictly unmanaged). Разрешите своему пользователю менять настройки сети или задайте этот адрес карте в "
      u"настройках сети вручную (маска 255.255.255.0).";
  EXPECT_EQ(view.errors, (std::vector<std::u16string>{refusal, refusal}));
  EXPECT_EQ(LinkAddresses("dvb1_0"), "");
  EXPECT_EQ(Nmcli({"-g", "ipv4.method,ipv4.addresses", "connection", "show", "id", "Velotra dvb1_0"}),
            "manual\n192.168.5.7/24");
  audit = nm.AuditLines();
  EXPECT_TRUE(Audited(audit, "connection-activate", "fail\" reason=\"Connection 'Velotra dvb1_0' is not available"))
      << Joined(audit);
  EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const std::string& line) {
    return Has(line, "op=\"connection-update\"") && Has(line, "name=\"Velotra dvb1_0\"");
  })) << Joined(audit);
}

TEST_F(NetworkManagerAddressTest, TheCardsActiveProfileIsChangedInPlace) {
  RUN_IN_PRIVATE_NAMESPACES_OR_FAIL();
  MakeCard("dvb0_0", "00:08:ca:11:22:33", 0);
  NetworkManagerSandbox nm(Permitted());
  // The user's own profile from an earlier provider; its name holds the terse output's separator.
  Nmcli({"connection", "add", "type", "ethernet", "con-name", "Спутник: DVB", "ifname", "dvb0_0", "ipv4.method",
         "manual", "ipv4.addresses", "10.9.8.7/8"});
  Nmcli({"-w", "15", "connection", "up", "id", "Спутник: DVB"});
  ASSERT_EQ(LinkAddresses("dvb0_0"), "10.9.8.7/8\n");
  LinuxDesktopServices desktop;
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Became());
    StartWithAddress(desktop, u"dvb0_0 (veth)");
    Handle(FrontEnd::Event::Button1Click);
    // Again: the same profile, the address once.
    Handle(FrontEnd::Event::Button1Click);
  }
  EXPECT_TRUE(view.errors.empty()) << Shown(view.errors);
  EXPECT_EQ(ActiveProfileOf("dvb0_0"), "Спутник: DVB");
  EXPECT_EQ(Nmcli({"-g", "ipv4.addresses", "connection", "show", "id", "Спутник: DVB"}), "192.168.5.7/24");
  EXPECT_EQ(LinkAddresses("dvb0_0"), "192.168.5.7/24\n");
  EXPECT_FALSE(Has(Nmcli({"-g", "NAME", "connection", "show"}), "Velotra"));
  const auto audit = nm.AuditLines();
  EXPECT_EQ(std::count_if(audit.begin(), audit.end(),
                          [](const std::string& line) {
                            return Has(line, "op=\"connection-update\"") && Has(line, "name=\"Спутник: DVB\"") &&
                                   Has(line, "uid=" + kUser + " result=\"success\"");
                          }),
            2)
      << Joined(audit);
}

TEST_F(NetworkManagerAddressTest, WithoutARunningNetworkManagerTheKernelsWayIsNamed) {
  RUN_IN_PRIVATE_NAMESPACES_OR_FAIL();
  MakeCard("dvb0_0", "00:08:ca:11:22:33", 0);
  const std::u16string expected =
      u"Не удалось назначить DVB-карте dvb0_0 адрес 192.168.5.7: NetworkManager не запущен, а без него адрес может "
      u"назначить только администратор (Operation not permitted). Запустите NetworkManager и повторите, либо "
      u"выполните от имени администратора: ip address add 192.168.5.7/24 dev dvb0_0";
  struct Case {
    const char* what;
    bool bus;
    int nmcliExit;  // nmcli's answer there, as root
  };
  const Case cases[] = {
      {"no system bus", false, 1},
      {"NetworkManager installed, not running", true, 8},
  };
  for (const Case& c : cases) {
    Options options;
    options.bus = c.bus;
    options.networkManager = false;
    // Each case mounts its own /run over the one before.
    NetworkManagerSandbox nm(options);
    std::string out, err;
    EXPECT_EQ(platform::RunCommand({"nmcli", "general"}, &out, &err), c.nmcliExit) << c.what << ": " << err;
    LinuxDesktopServices desktop;
    view = FakeView();
    {
      AsOrdinaryUser user;
      ASSERT_TRUE(user.Became());
      StartWithAddress(desktop, u"dvb0_0 (veth)");
      Handle(FrontEnd::Event::Button1Click);
    }
    EXPECT_EQ(view.errors, std::vector<std::u16string>{expected}) << c.what;
    EXPECT_EQ(LinkAddresses("dvb0_0"), "") << c.what;
  }
}

}  // namespace
}  // namespace tessaly::test
