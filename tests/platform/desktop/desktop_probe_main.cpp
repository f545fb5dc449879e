// A small program the desktop tests run as a process of its own: to hold the instance lock as a
// second copy of a program would, and to use the desktop's settings and interfaces with an
// environment or rights the test chose for it.
//
//   lock NAME                      "locked" and waits until killed, or "busy" and exit code 3
//   proxy on|off BYPASS SERVER     "stored" or "not stored"
//   dialup-proxy ENTRY             "stored", or the error text and exit code 1
//   add-address INDEX ADDR MASK    "added", or the system's reason and exit code 1

#include "platform/desktop/desktop_proxy.h"
#include "platform/desktop/instance_lock.h"
#include "platform/desktop/net_adapters.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "lock" && argc == 3) {
      desktop::InstanceLock lock;
      if (!lock.Acquire(argv[2])) {
        std::puts("busy");
        return 3;
      }
      std::puts("locked");
      std::fflush(stdout);
      for (;;) pause();
    }
    if (command == "proxy" && argc == 5) {
      std::puts(desktop::DesktopProxy::Set(std::strcmp(argv[2], "on") == 0, argv[3], argv[4]) ? "stored" : "not stored");
      return 0;
    }
    if (command == "dialup-proxy" && argc == 3) {
      desktop::DesktopProxy::SetForDialup(argv[2], desktop::MakeDialupProxyRecord());
      std::puts("stored");
      return 0;
    }
    if (command == "add-address" && argc == 5) {
      const std::error_code error = desktop::NetAdapters::AddIPv4(std::stoi(argv[2]), argv[3], argv[4]);
      std::puts(error ? error.message().c_str() : "added");
      return error ? 1 : 0;
    }
  } catch (const std::exception& e) {
    std::puts(e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s lock|proxy|dialup-proxy|add-address ...\n", argv[0]);
  return 2;
}
