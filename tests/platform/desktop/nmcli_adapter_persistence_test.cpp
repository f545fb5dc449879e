#include "platform/desktop/nmcli_adapter_persistence.h"

#include "platform/desktop/set_data_error.h"
#include "tests/platform/desktop/stub_nmcli.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

using desktop::NmcliAdapterPersistence;
using desktop::NmcliCommand;
using desktop::SetDataError;
using Calls = std::vector<std::vector<std::string>>;

const std::vector<std::string> kActive = {"-t", "-f", "DEVICE,UUID", "connection", "show", "--active"};

std::vector<std::string> Modify(const std::string& how, const std::string& which, const std::string& addresses) {
  return {"connection", "modify", how, which, "ipv4.method", "manual", "ipv4.addresses", addresses};
}

const std::vector<std::string> kReapply = {"device", "reapply", "dvb0_0"};

TEST(NmcliAdapterPersistence, TheActiveProfileOfTheInterfaceBecomesManualAndIsApplied) {
  TempDir dir;
  StubNmcli nmcli(dir);
  // Names with a colon come escaped; the interface's own line is the one taken.
  nmcli.Answer(kActive, 0,
               "wlan0:0b4c8a52-1111-4444-8888-000000000001\n"
               "dvb0\\:0:0b4c8a52-1111-4444-8888-000000000002\n"
               "dvb0_0:0b4c8a52-1111-4444-8888-000000000003\n");
  nmcli.Answer(Modify("uuid", "0b4c8a52-1111-4444-8888-000000000003", "192.168.5.7/24"), 0);
  nmcli.Answer(kReapply, 0);
  EXPECT_TRUE(
      NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("dvb0_0", "192.168.5.7", "255.255.255.0"));
  EXPECT_EQ(nmcli.Calls(),
            (Calls{kActive, Modify("uuid", "0b4c8a52-1111-4444-8888-000000000003", "192.168.5.7/24"), kReapply}));
}

TEST(NmcliAdapterPersistence, WithNoneActiveOurOwnProfileIsChangedOrAddedAndBroughtUp) {
  const auto up = std::vector<std::string>{"-w", "15", "connection", "up", "id", "Velotra dvb0_0", "ifname", "dvb0_0"};
  const auto add = std::vector<std::string>{"connection", "add", "type", "ethernet", "con-name", "Velotra dvb0_0",
                                            "ifname", "dvb0_0", "ipv4.method", "manual", "ipv4.addresses",
                                            "10.1.2.3/16"};
  for (bool profileExists : {true, false}) {
    TempDir dir;
    StubNmcli nmcli(dir);
    nmcli.Answer(kActive, 0, "wlan0:0b4c8a52-1111-4444-8888-000000000001\n");
    nmcli.Answer(Modify("id", "Velotra dvb0_0", "10.1.2.3/16"), profileExists ? 0 : NmcliCommand::kDoesNotExist, "",
                 profileExists ? "" : "Error: unknown connection 'Velotra dvb0_0'.\n");
    nmcli.Answer(add, 0, "Connection 'Velotra dvb0_0' successfully added.\n");
    nmcli.Answer(up, 0);
    EXPECT_TRUE(NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("dvb0_0", "10.1.2.3", "255.255.0.0"));
    Calls expected{kActive, Modify("id", "Velotra dvb0_0", "10.1.2.3/16")};
    if (!profileExists) expected.push_back(add);
    expected.push_back(up);
    EXPECT_EQ(nmcli.Calls(), expected) << profileExists;
  }
}

TEST(NmcliAdapterPersistence, FailuresRaiseTheErrorNamingEnableDhcpWithNmclisReason) {
  struct Case {
    const char* what;
    int modifyExit;
    int reapplyExit;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"refused by polkit", 4, 0, "Error: Failed to modify connection: Insufficient privileges."},
      {"not applied", 0, 4, "Error: Reapplying connection to device 'dvb0_0' failed: Insufficient privileges."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    StubNmcli nmcli(dir);
    nmcli.Answer(kActive, 0, "dvb0_0:u1\n");
    nmcli.Answer(Modify("uuid", "u1", "192.168.5.7/24"), c.modifyExit, "", std::string(c.reason) + "\n");
    nmcli.Answer(kReapply, c.reapplyExit, "", std::string(c.reason) + "\n");
    try {
      NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("dvb0_0", "192.168.5.7", "255.255.255.0");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const SetDataError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Failed to set data for 'EnableDHCP': ") + c.reason) << c.what;
    }
  }

  // Where NetworkManager is absent (no nmcli at all, or not running) nothing is done, and the
  // caller turns to the kernel.
  TempDir dir;
  EXPECT_FALSE(NmcliAdapterPersistence(NmcliCommand(dir.File("no-nmcli"))).SetStatic("eth0", "1.2.3.4", "255.0.0.0"));
  {
    TempDir stopped;
    StubNmcli nmcli(stopped);
    nmcli.Answer(kActive, NmcliCommand::kNotRunning, "", "Error: NetworkManager is not running.\n");
    EXPECT_FALSE(NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("eth0", "1.2.3.4", "255.0.0.0"));
    EXPECT_EQ(nmcli.Calls(), Calls{kActive});
  }
  // An address that is not one: nothing is run.
  StubNmcli nmcli(dir);
  for (const auto& [address, mask] : std::vector<std::pair<std::string, std::string>>{
           {"", "255.255.255.0"}, {"1.2.3", "255.255.255.0"}, {"1.2.3.4", "255.0.255.0"}})
    EXPECT_THROW(NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("eth0", address, mask), SetDataError);
  EXPECT_TRUE(nmcli.Calls().empty());
}


// The system bus nmcli is to reach, for as long as it lives.
class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address) {
    if (const char* old = std::getenv(kName)) m_old = old;
    setenv(kName, address.c_str(), 1);
  }
  ~SystemBusAddress() {
    if (m_old) {
      setenv(kName, m_old->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }

 private:
  static constexpr const char* kName = "DBUS_SYSTEM_BUS_ADDRESS";
  std::optional<std::string> m_old;
};

// A socket that takes connections where a system bus would: something is there to reach.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& path) : m_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    EXPECT_EQ(listen(m_fd, 8), 0);
  }
  ~ListeningSocket() { close(m_fd); }

 private:
  int m_fd;
};

TEST(NmcliAdapterPersistence, WithoutASystemBusThereIsNoNetworkManager) {
  // Debian's nmcli where no system bus runs (a desktop without one, a container): it cannot
  // even ask whether NetworkManager runs, and ends with its generic error, not "not running".
  {
    TempDir dir;
    const SystemBusAddress nowhere("unix:path=" + dir.File("no-bus"));
    const NmcliCommand nmcli;
    const NmcliCommand::Result version = nmcli.Run({"--version"});
    ASSERT_EQ(version.exitCode, 0) << "NetworkManager's client is missing (Debian's network-manager): "
                                   << version.Reason();
    EXPECT_FALSE(NmcliAdapterPersistence(nmcli).SetStatic("dvb0_0", "192.168.5.7", "255.255.255.0"));
  }
  // The same generic error where a system bus is there is NetworkManager's own answer.
  for (bool bus : {false, true}) {
    TempDir dir;
    const SystemBusAddress address("unix:path=" + dir.File("bus"));
    std::optional<ListeningSocket> listening;
    if (bus) listening.emplace(dir.File("bus"));
    StubNmcli nmcli(dir);
    nmcli.Answer(kActive, 1, "", bus ? "Error: NetworkManager refused.\n"
                                     : "Error: Could not create NMClient object: Could not connect: No such file "
                                       "or directory.\n");
    if (bus) {
      EXPECT_THROW(NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("eth0", "1.2.3.4", "255.0.0.0"),
                   SetDataError);
    } else {
      EXPECT_FALSE(NmcliAdapterPersistence(NmcliCommand(nmcli.Program())).SetStatic("eth0", "1.2.3.4", "255.0.0.0"));
    }
    EXPECT_EQ(nmcli.Calls(), Calls{kActive}) << bus;
  }
}

}  // namespace
