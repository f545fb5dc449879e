#pragma once
// The desktop's proxy settings, which Chromium, Firefox and every program using libproxy follow:
// GSettings "org.gnome.system.proxy" (mode, and host and port of its http and https children;
// its ignore-hosts list). Written through GIO's default settings store, the one the desktop reads
// (dconf, or the keyfile named by GSETTINGS_BACKEND=keyfile).
//
// Where the schema is not installed, or GIO would only keep the values in memory (no store it
// could write to), the desktop has no proxy settings for us: the browser proxy is then not set.

#include <string>

#include "platform/desktop/dialup_proxy_record.h"

namespace desktop {

class DesktopProxy {
 public:
  // Whether the settings exist and are kept where the desktop reads them.
  static bool Available();

  // Proxy on ("manual") or off ("none"); `server` as "host:port" (a missing port is 80; an IPv6
  // host is written in brackets), put into both http and https. `bypass` holds the hosts that go
  // direct, separated by ';' (or ',' or blanks) as a browser's bypass text is written; an empty
  // one leaves the desktop's own list, which keeps localhost direct. Reports nothing: false when
  // nothing was stored (not Available, or a key locked by the administrator).
  static bool Set(bool on, const std::string& bypass, const std::string& server);
  // As Set, but values that are not stored throw SetDataError naming `server`, with the reason.
  static void SetForLan(bool on, const std::string& bypass, const std::string& server);

  // A dial-up entry's proxy record applied to the desktop. The desktop has one proxy for every
  // connection, so this is the same setting Set makes. Throws SetDataError naming `entry` when
  // the settings are not Available or refuse the values.
  static void SetForDialup(const std::string& entry, const DialupProxyRecord& record);
};

}  // namespace desktop
