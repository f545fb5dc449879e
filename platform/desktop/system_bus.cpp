/*
 * Looks up the system bus address and opens a plain stream to it, without D-Bus authentication;
 * failure of either step means unreachable, and an opened stream is closed at once.
 */
#include "platform/desktop/system_bus.h"

#include <gio/gio.h>

namespace desktop {

bool SystemBusReachable() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  GIOStream* stream = g_dbus_address_get_stream_sync(address, nullptr, nullptr, &error);
  g_free(address);
  if (!stream) {
    g_clear_error(&error);
    return false;
  }
  g_io_stream_close(stream, nullptr, nullptr);
  g_object_unref(stream);
  return true;
}

}  // namespace desktop
