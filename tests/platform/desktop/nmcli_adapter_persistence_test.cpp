#include "platform/desktop/nmcli_adapter_persistence.h"

#include "platform/desktop/set_data_error.h"
#include "tests/platform/desktop/stub_nmcli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// What a real NetworkManager answers is tested with Debian's own in the front-end's tests
// (network_manager_address_test.cpp); here only what none can be made to answer, and what is
// decided before nmcli is asked.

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

TEST(NmcliAdapterPersistence, FailuresRaiseTheErrorNamingEnableDhcpWithNmclisReason) {
  struct Case {
    const char* what;
    int modifyExit;
    int reapplyExit;
    const char* reason;
  };
  // Changed but not applied: Debian's polkit rules never let a user change a profile without
  // letting them apply it, so no real NetworkManager answers this way.
  const std::vector<Case> cases = {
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

  // Without nmcli at all nothing is done, and the caller turns to the kernel.
  TempDir dir;
  EXPECT_FALSE(NmcliAdapterPersistence(NmcliCommand(dir.File("no-nmcli"))).SetStatic("eth0", "1.2.3.4", "255.0.0.0"));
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

TEST(NmcliAdapterPersistence, WithoutASystemBusThereIsNoNetworkManager) {
  // Debian's nmcli where no system bus runs (a desktop without one, a container): it cannot
  // even ask whether NetworkManager runs, and ends with its generic error, not "not running".
  TempDir dir;
  const SystemBusAddress nowhere("unix:path=" + dir.File("no-bus"));
  const NmcliCommand nmcli;
  const NmcliCommand::Result version = nmcli.Run({"--version"});
  ASSERT_EQ(version.exitCode, 0) << "NetworkManager's client is missing (Debian's network-manager): "
                                 << version.Reason();
  EXPECT_FALSE(NmcliAdapterPersistence(nmcli).SetStatic("dvb0_0", "192.168.5.7", "255.255.255.0"));
  // Where a system bus runs, the same exit code is NetworkManager's own refusal ("Insufficient
  // privileges"): the front-end's tests meet it from Debian's NetworkManager.
}

}  // namespace
