#pragma once
// The machine's D-Bus system bus, on which NetworkManager answers its clients.

namespace desktop {

// Whether anything takes a connection at the system bus's address (DBUS_SYSTEM_BUS_ADDRESS, else
// the standard socket). Only the connection is made, no conversation, so it never waits for a
// bus that does not answer.
bool SystemBusReachable();

}  // namespace desktop
