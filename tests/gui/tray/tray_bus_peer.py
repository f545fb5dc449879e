#!/usr/bin/python3
"""A desktop's panel and notification service on a private session bus, for the tray icon's tests.

Run inside dbus-run-session. It starts an Xvfb display of its own for Qt (on the number Xvfb
itself picks, so that parallel runs never race for one), takes the names
org.kde.StatusNotifierWatcher (unless --no-watcher: a desktop without a notification area) and
org.freedesktop.Notifications, then runs the test program and ends with its exit code. What
arrives is written into a records folder, whose path the program finds in TV_TRAY_RECORDS:
  item          the bus name of the item that registered with the watcher
  notify        one line per Notify call: app name, replaced id, icon, summary, body, time-out,
                separated by the unit separator 0x1f; backslash and line break escaped as \\\\ and \\n
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER = "org.kde.StatusNotifierWatcher"

# Qt uses the D-Bus tray only when the watcher's introspection data declares the host property.
WATCHER_XML = """<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/><arg name="values" type="a{sv}" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="data" type="s" direction="out"/></method>
  </interface>
</node>
"""


def escape(value):
    return str(value).replace("\\", "\\\\").replace("\n", "\\n")


class Watcher(dbus.service.Object):
    def __init__(self, bus, records):
        super().__init__(bus, "/StatusNotifierWatcher")
        self.records = records
        self.items = []

    @dbus.service.method(WATCHER, in_signature="s", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        self.items.append(service if not service.startswith("/") else sender + service)
        with open(os.path.join(self.records, "item"), "w") as f:
            f.write(sender)
        self.StatusNotifierItemRegistered(self.items[-1])

    @dbus.service.method(WATCHER, in_signature="s")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER, signature="s")
    def StatusNotifierItemRegistered(self, service):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, out_signature="s")
    def Introspect(self):
        return WATCHER_XML


class Notifications(dbus.service.Object):
    INTERFACE = "org.freedesktop.Notifications"

    def __init__(self, bus, records, markup):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.records = records
        self.capabilities = ["body", "body-markup"] if markup else ["body"]
        self.last = 0

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        fields = [app, int(replaces), icon, summary, body, int(timeout)]
        with open(os.path.join(self.records, "notify"), "a") as f:
            f.write("\x1f".join(escape(x) for x in fields) + "\n")
        if replaces:
            return replaces
        self.last += 1
        return self.last

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return self.capabilities

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("tray-bus-peer", "test", "1", "1.2")

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, notification):
        pass


def start_xvfb(screen):
    """An Xvfb server on a free display number; returns it and its DISPLAY value."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-watcher", action="store_true", help="a desktop without a notification area")
    parser.add_argument("--markup", action="store_true", help="the notification service reads body markup")
    parser.add_argument("--screen", default="640x480x24", help="the display's size and depth")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    records = tempfile.mkdtemp(prefix="tv-tray-")
    keep = []
    if not args.no_watcher:
        keep.append(dbus.service.BusName(WATCHER, bus))
        keep.append(Watcher(bus, records))
    keep.append(dbus.service.BusName(Notifications.INTERFACE, bus))
    keep.append(Notifications(bus, records, args.markup))

    xvfb, display = start_xvfb(args.screen)
    env = dict(os.environ, TV_TRAY_RECORDS=records, QT_QPA_PLATFORM="xcb", DISPLAY=display)
    child = subprocess.Popen(program, env=env)
    loop = GLib.MainLoop()
    result = {}

    def ended(pid, status):
        result["code"] = os.waitstatus_to_exitcode(status)
        loop.quit()

    GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, ended)
    loop.run()
    xvfb.terminate()
    xvfb.wait()
    shutil.rmtree(records, ignore_errors=True)
    code = result.get("code", 1)
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
