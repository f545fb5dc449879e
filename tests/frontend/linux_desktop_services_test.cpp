// The controller over the desktop's real services: adapters in a network namespace of the test's
// own (seen by ip), dial-up entries from a stand-in nmcli, the browser proxy in a keyfile settings
// store (read back by gsettings), the autostart entry and the instance lock.

#include "frontend/linux_desktop_services.h"

#include "frontend/set_data_error.h"
#include "tests/frontend/front_end_fixture.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace tessaly::test {
namespace {

// The fixture's fake window and services, with the desktop's real adapters, dial-up entries and
// proxy in place of their fakes.
class LinuxDesktopServicesTest : public FrontEndTest {
 protected:
  // With `networkManager`, the desktop's own NetworkManager client in place of the fake.
  FrontEnd& Start(LinuxDesktopServices& desktop, bool networkManager = false) {
    mkdir(programDir.c_str(), 0755);
    services = std::make_unique<FrontEndServices>(FrontEndServices{
        view, loop, timer, http, processes, clock, tray, notifier, autostart, lock, desktop.Adapters(),
        networkManager ? desktop.Persistence() : persistence, desktop.Dialups(), desktop.Proxy(), quorvelWatch});
    frontEnd = std::make_unique<FrontEnd>(*services, programDir, standIn->Host());
    EXPECT_TRUE(frontEnd->FormCreate());
    return *frontEnd;
  }
  int ItemOf(Control c, const std::u16string& text) const {
    const auto items = view.Items(c);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == text) return int(i);
    ADD_FAILURE() << "no such item";
    return -1;
  }
};

TEST_F(LinuxDesktopServicesTest, SatelliteCardIsChosenAndGetsItsAddress) {
  RUN_IN_PRIVATE_NAMESPACES();
  Ip("link add tvlan0 address 52:54:00:12:34:56 type veth peer name tvlan1 address 52:54:00:12:34:57");
  Ip("link add tvsat0 address 00:08:ca:11:22:33 type veth peer name tvsat1 address 52:54:00:aa:bb:01");
  Ip("link add tvsat2 address 00:d0:d7:01:02:03 type veth peer name tvsat3 address 52:54:00:aa:bb:02");
  WriteFile(programDir + "quorvel.ini", "[Options]\r\nmyip= 192.168.5.7\r\n");

  // No NetworkManager runs here, nor a system bus it could run on: Debian's nmcli says so in its
  // own way, and the kernel is asked directly.
  const std::string noBus = "unix:path=" + programDir + "no-system-bus";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
  LinuxDesktopServices desktop;
  Start(desktop, true);
  // Every interface but loopback is listed; of the two cards the last one is chosen.
  EXPECT_EQ(view.Items(Control::ComboBox1).size(), 6u);
  const int card = ItemOf(Control::ComboBox1, u"tvsat2 (veth)");
  EXPECT_EQ(view.ItemIndex(Control::ComboBox1), card);

  frontEnd->Handle(FrontEnd::Event::Button7Click);  // reads myip
  frontEnd->Handle(FrontEnd::Event::Button1Click);
  EXPECT_NE(Ip("-br addr show dev tvsat2").find("192.168.5.7/24"), std::string::npos);
  // A second click is silent; the address is there once.
  frontEnd->Handle(FrontEnd::Event::Button1Click);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(Ip("-o -4 addr show").find("192.168.5.7"), Ip("-o -4 addr show").rfind("192.168.5.7"));

  // As an ordinary user, without the right to change interfaces, the user reads in Russian what
  // failed and what to do, and nothing is changed.
  view.SetItemIndex(Control::ComboBox1, ItemOf(Control::ComboBox1, u"tvsat0 (veth)"));
  {
    WithoutCapabilities ordinary({CAP_NET_ADMIN});
    ASSERT_TRUE(ordinary.Dropped());
    frontEnd->Handle(FrontEnd::Event::Button1Click);
  }
  EXPECT_EQ(view.errors,
            std::vector<std::u16string>{
                u"Не удалось назначить DVB-карте tvsat0 адрес 192.168.5.7: NetworkManager не запущен, а без него "
                u"адрес может назначить только администратор (Operation not permitted). Запустите NetworkManager "
                u"и повторите, либо выполните от имени администратора: ip address add 192.168.5.7/24 dev tvsat0"});
  EXPECT_EQ(Ip("-br addr show dev tvsat0").find("192.168.5.7"), std::string::npos);
}

TEST_F(LinuxDesktopServicesTest, DialupEntriesAndTheBrowserProxy) {
  // GIO takes the settings store's place from the environment once per process; no other test
  // of this program touches GIO.
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CONFIG_HOME", (dir.Path() + "config").c_str(), 1);
  const std::string nmcli = dir.Path() + "nmcli";
  WriteFile(nmcli,
            "#!/bin/sh\nprintf '%s\\n' 'Wired connection 1:802-3-ethernet' 'МТС GPRS:gsm' 'Дом\\: ADSL:pppoe'\n");
  chmod(nmcli.c_str(), 0755);
  WriteFile(programDir + "quorvel.ini", "[Options]\r\nmyras=Подключение по локальной сети\r\n");
  WriteFile(programDir + "zembra.conf", "[local]\r\nport=3129\r\n");

  LinuxDesktopServices desktop(nmcli);
  Start(desktop);
  EXPECT_EQ(view.Items(Control::ComboBox4),
            (std::vector<std::u16string>{u"Подключение по локальной сети", u"МТС GPRS", u"Дом: ADSL"}));

  auto get = [](const char* schema, const char* key) { return RunTool({"gsettings", "get", schema, key}); };
  frontEnd->Handle(FrontEnd::Event::Button3Click);
  EXPECT_EQ(get("org.gnome.system.proxy", "mode"), "'manual'");
  EXPECT_EQ(get("org.gnome.system.proxy.http", "host"), "'127.0.0.1'");
  EXPECT_EQ(get("org.gnome.system.proxy.http", "port"), "3129");

  view.SetItemIndex(Control::ComboBox4, 1);
  frontEnd->Handle(FrontEnd::Event::Button3Click);
  EXPECT_EQ(get("org.gnome.system.proxy.https", "port"), "3128");
  EXPECT_EQ(get("org.gnome.system.proxy.https", "host"), "'127.0.0.1'");
  EXPECT_EQ(frontEnd->MyRas(), u"МТС GPRS");
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(LinuxDesktopServicesTest, AutostartEntryAndInstanceLock) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir.Path() + "config").c_str(), 1);
  {
    auto first = std::make_unique<LinuxDesktopServices>();
    EXPECT_FALSE(first->Lock().IsAlreadyRunning(kInstanceLockName));
    EXPECT_TRUE(LinuxDesktopServices().Lock().IsAlreadyRunning(kInstanceLockName));
    first.reset();
    EXPECT_FALSE(LinuxDesktopServices().Lock().IsAlreadyRunning(kInstanceLockName));
  }

  LinuxDesktopServices desktop;
  desktop.AutostartEntry().Enable(programDir + "tessaly");
  const std::string entry = dir.Path() + "config/autostart/Tessaly.desktop";
  EXPECT_NE(ReadFile(entry).find("Exec=\"" + programDir + "tessaly\"\n"), std::string::npos);
  desktop.AutostartEntry().Disable();
  EXPECT_FALSE(FileExists(entry));
  desktop.AutostartEntry().Disable();
  // A file where the autostart folder belongs.
  std::filesystem::remove_all(dir.Path() + "config/autostart");
  WriteFile(dir.Path() + "config/autostart", "");
  EXPECT_THROW(desktop.AutostartEntry().Enable(programDir + "tessaly"), SetDataError);

  if (saved)
    setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace tessaly::test
