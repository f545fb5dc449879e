/*
 * Writes a proxy server and a bypass list into the desktop's GSettings keys. The three setters
 * share Store, which checks that the schemas and a lasting backend exist, parses both texts, tests
 * each key it will write for a lock and only then writes. Store reports failure as text: Set
 * reduces it to false, the other two throw it as SetDataError. Nothing is cached here between
 * calls, and the HTTP and HTTPS schemas get the same host and port.
 */
#include "platform/desktop/desktop_proxy.h"

#include "platform/desktop/set_data_error.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstring>
#include <vector>

namespace desktop {

namespace {

const char kProxySchema[] = "org.gnome.system.proxy";
const char* const kServerSchemas[] = {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https"};

struct ServerAddress {
  std::string host;
  int port = 80;
};

ServerAddress ParseServer(std::string text) {
  if (text.rfind("http://", 0) == 0) text.erase(0, 7);
  while (!text.empty() && text.back() == '/') text.pop_back();
  ServerAddress server;
  std::string portText;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    // The brackets are dropped from an IPv6 host: in "[::1]:8080" the closing one is at index 4,
    // so three characters from index 1 give "::1" and the port text starts at index 6.
    server.host = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') portText = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    // A second colon makes it a bare IPv6 address without a port.
    if (colon != std::string::npos && text.find(':') == colon) {
      server.host = text.substr(0, colon);
      portText = text.substr(colon + 1);
    } else {
      server.host = text;
    }
  }
  // At most five digits reach stoi, so it can neither throw nor overflow; "99999" passes here but
  // fails the range test and leaves 80.
  if (!portText.empty() && portText.size() <= 5 && portText.find_first_not_of("0123456789") == std::string::npos) {
    const int port = std::stoi(portText);
    if (port >= 1 && port <= 65535) server.port = port;
  }
  return server;
}

std::vector<std::string> SplitBypass(const std::string& bypass) {
  std::vector<std::string> hosts;
  std::string current;
  // The appended separator flushes the last entry. Adjacent separators add nothing: "a.com, b.com"
  // gives two hosts.
  for (char c : bypass + ';') {
    if (c == ';' || c == ',' || c == ' ' || c == '\t') {
      if (!current.empty()) hosts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return hosts;
}

bool SchemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  // TRUE also searches the parent sources, such as the system-wide schema directories behind a
  // user's own.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

// GIO falls back to a store in memory when it finds none it could write to; the desktop would
// never see those values.
bool StoreIsPersistent() {
  GSettingsBackend* backend = g_settings_backend_get_default();
  const bool persistent = std::strcmp(G_OBJECT_TYPE_NAME(backend), "GMemorySettingsBackend") != 0 &&
                          std::strcmp(G_OBJECT_TYPE_NAME(backend), "GNullSettingsBackend") != 0;
  // The default backend comes with a reference that the caller must release.
  g_object_unref(backend);
  return persistent;
}

// Owns one reference to a GSettings object; a copy would release it twice. The schema must be
// installed, because g_settings_new aborts the process otherwise.
struct SettingsRef {
  explicit SettingsRef(const char* schema) : settings(g_settings_new(schema)) {}
  ~SettingsRef() { g_object_unref(settings); }
  SettingsRef(const SettingsRef&) = delete;
  SettingsRef& operator=(const SettingsRef&) = delete;
  GSettings* settings;
};

// Stores the values; returns why it could not ("" on success). Every key is checked for being
// writable first, so that a locked key leaves all of them as they were.
std::string Store(bool on, const std::string& bypass, const std::string& serverText) {
  // Must come before any SettingsRef is built, as a missing schema would end the program there
  // instead of giving an error text.
  if (!DesktopProxy::Available()) return "the desktop has no proxy settings (" + std::string(kProxySchema) + ") it keeps";
  const ServerAddress server = ParseServer(serverText);
  const std::vector<std::string> hosts = SplitBypass(bypass);

  SettingsRef proxy(kProxySchema);
  SettingsRef http(kServerSchemas[0]);
  SettingsRef https(kServerSchemas[1]);
  std::vector<std::pair<GSettings*, const char*>> keys = {{proxy.settings, "mode"}};
  // With no bypass hosts the list is neither checked nor written, so the user's existing
  // ignore-hosts stay and a lock on that key does not matter.
  if (!hosts.empty()) keys.push_back({proxy.settings, "ignore-hosts"});
  for (GSettings* s : {http.settings, https.settings}) {
    keys.push_back({s, "host"});
    keys.push_back({s, "port"});
  }
  for (const auto& [settings, key] : keys)
    if (!g_settings_is_writable(settings, key)) return std::string("the key '") + key + "' is locked";

  for (GSettings* s : {http.settings, https.settings}) {
    g_settings_set_string(s, "host", server.host.c_str());
    g_settings_set_int(s, "port", server.port);
  }
  if (!hosts.empty()) {
    std::vector<const char*> list;
    for (const std::string& h : hosts) list.push_back(h.c_str());
    // g_settings_set_strv expects a null-terminated array; the pointers borrow from hosts, which
    // outlives the call.
    list.push_back(nullptr);
    g_settings_set_strv(proxy.settings, "ignore-hosts", list.data());
  }
  // The mode last: a browser that reacts to it finds host and port in place.
  g_settings_set_string(proxy.settings, "mode", on ? "manual" : "none");
  // Writes may still be queued in the backend; this blocks until they are handed over, so a
  // process that exits soon after does not lose them.
  g_settings_sync();
  return {};
}

}  // namespace

bool DesktopProxy::Available() {
  return SchemaInstalled(kProxySchema) && SchemaInstalled(kServerSchemas[0]) && SchemaInstalled(kServerSchemas[1]) &&
         StoreIsPersistent();
}

bool DesktopProxy::Set(bool on, const std::string& bypass, const std::string& server) {
  return Store(on, bypass, server).empty();
}

void DesktopProxy::SetForLan(bool on, const std::string& bypass, const std::string& server) {
  const std::string failure = Store(on, bypass, server);
  if (!failure.empty()) throw SetDataError(server, failure);
}

// Writes the same desktop-wide keys as SetForLan, so the later call wins; the entry serves only to
// name the error.
void DesktopProxy::SetForDialup(const std::string& entry, const DialupProxyRecord& record) {
  const DialupProxySetting setting = ReadDialupProxyRecord(record);
  const std::string failure = Store(setting.proxyOn, "", setting.server);
  if (!failure.empty()) throw SetDataError(entry, failure);
}

}  // namespace desktop
