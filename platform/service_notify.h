#pragma once
// Readiness and stop notices to the service manager (systemd's Type=notify protocol, spoken
// directly: one datagram to the AF_UNIX socket named by $NOTIFY_SOCKET, so no libsystemd).

#include <string>

namespace platform {

// Sends `state` (for example "READY=1" or "STOPPING=1"). A path starting with '@' names an
// abstract socket. Without $NOTIFY_SOCKET there is no manager to tell: true, nothing sent.
// false when the socket cannot be reached.
bool NotifyServiceManager(const std::string& state);

}  // namespace platform
