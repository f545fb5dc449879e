#include "platform/desktop/nmcli_adapter_persistence.h"

#include "platform/desktop/net_adapters.h"
#include "platform/desktop/set_data_error.h"
#include "platform/desktop/system_bus.h"

#include <arpa/inet.h>

namespace desktop {

namespace {

const char kValueName[] = "EnableDHCP";
// How long bringing our own profile up may take; a manual address needs no answer from the
// network, so activation is quick unless it fails.
const char kActivationWaitSeconds[] = "15";

// nmcli says "not running" only when it reached the system bus; without a bus at all it cannot
// even ask, and ends with its generic error. Either way no NetworkManager is there to answer.
bool Absent(const NmcliCommand::Result& result) {
  return result.exitCode == NmcliCommand::kNotStarted || result.exitCode == NmcliCommand::kNotRunning ||
         (result.exitCode == NmcliCommand::kGenericError && !SystemBusReachable());
}

}  // namespace

bool NmcliAdapterPersistence::SetStatic(const std::string& interfaceName, const std::string& address,
                                        const std::string& mask) {
  in_addr parsed{};
  const int prefix = MaskPrefixLength(mask);
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1 || prefix < 0)
    throw SetDataError(kValueName, "not an IPv4 address and mask: '" + address + "' '" + mask + "'");
  const std::string addresses = address + "/" + std::to_string(prefix);

  const NmcliCommand::Result active = m_nmcli.Run({"-t", "-f", "DEVICE,UUID", "connection", "show", "--active"});
  if (Absent(active)) return false;
  if (!active.Ok()) throw SetDataError(kValueName, active.Reason());
  auto run = [this](const std::vector<std::string>& arguments) {
    const NmcliCommand::Result result = m_nmcli.Run(arguments);
    if (!result.Ok()) throw SetDataError(kValueName, result.Reason());
  };
  for (const std::string& line : NmcliCommand::Lines(active.out)) {
    const auto fields = NmcliCommand::TerseFields(line);
    if (fields.size() != 2 || fields[0] != interfaceName) continue;
    run({"connection", "modify", "uuid", fields[1], "ipv4.method", "manual", "ipv4.addresses", addresses});
    // The changed profile takes effect on the running connection without taking it down.
    run({"device", "reapply", interfaceName});
    return true;
  }

  const std::string own = OwnProfileName(interfaceName);
  NmcliCommand::Result result =
      m_nmcli.Run({"connection", "modify", "id", own, "ipv4.method", "manual", "ipv4.addresses", addresses});
  if (result.exitCode == NmcliCommand::kDoesNotExist) {
    result = m_nmcli.Run({"connection", "add", "type", "ethernet", "con-name", own, "ifname", interfaceName,
                          "ipv4.method", "manual", "ipv4.addresses", addresses});
  }
  if (!result.Ok()) throw SetDataError(kValueName, result.Reason());
  run({"-w", kActivationWaitSeconds, "connection", "up", "id", own, "ifname", interfaceName});
  return true;
}

}  // namespace desktop
