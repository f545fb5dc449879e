#!/usr/bin/python3
"""Debian's real NetworkManager for a test, in the test's own namespaces.

Run as root inside private mount, network and PID namespaces (unshare --mount --net --pid
--fork --mount-proc): everything NetworkManager keeps or looks at is made the namespace's own
first, so that nothing of the machine is read or changed and parallel runs never meet: a tmpfs on
/run (the system bus's socket, NetworkManager's run state), on /var/lib/NetworkManager and on
/etc/NetworkManager/system-connections (the profiles it writes), a read-only sysfs of the
namespace on /sys (otherwise it waits for udev, which does not run here), a private
/etc/resolv.conf, and a private folder of polkit rules over /etc/polkit-1/rules.d. Then a system
bus with a configuration of its own (no service is ever activated on it), polkit's daemon and
NetworkManager itself, which is told to leave DNS and the host name alone.

Without a login session nobody is a desktop's active local user, so Debian's own rule (users of
`netdev` or `sudo` in an active session) lets nobody change a connection; `--permit USER` adds a
rule that gives USER what that rule gives a desktop user of `netdev` (changing system connections,
bringing them up and down).

Used as a module (the walk of Tessaly's first run) or from the command line (the C++ tests):

  network_manager_sandbox.py up AREA [--permit USER] [--unmanaged IFACE]... [--without-bus]
                                     [--without-network-manager]
  network_manager_sandbox.py stop AREA     NetworkManager ends (the bus and polkit stay)
  network_manager_sandbox.py start AREA    NetworkManager starts again, with the same settings

AREA is a folder of the test's: the configurations, the daemons' logs ("network-manager.log")
and their process ids. `up` returns once NetworkManager answers on the bus and every interface
has left the states it passes through at its start; a daemon that does not come up is an error
(exit status 1, with its log). The daemons end with the PID namespace.
"""

import argparse
import json
import os
import pwd
import signal
import subprocess
import sys
import time

BUS_SOCKET = "/run/dbus/system_bus_socket"
START_TIMEOUT = 30.0
# States of a device that NetworkManager passes through while it starts or takes a device over.
PASSING_STATES = ("unknown", "unavailable")

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <fork/>
  <pidfile>{pidfile}</pidfile>
  <auth>EXTERNAL</auth>
  <listen>unix:path={socket}</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
"""

NETWORK_MANAGER_CONFIG = """[main]
plugins=keyfile
dhcp=internal
dns=none
rc-manager=unmanaged
hostname-mode=none
[logging]
level=INFO
"""

PERMIT_RULE = """// A desktop user of netdev, as Debian's rule and NetworkManager's policy treat one in an
// active local session.
polkit.addRule(function(action, subject) {
  if (subject.user == %s &&
      (action.id == "org.freedesktop.NetworkManager.settings.modify.system" ||
       action.id == "org.freedesktop.NetworkManager.network-control"))
    return polkit.Result.YES;
});
"""


class SandboxError(Exception):
    pass


def _run(*argv):
    result = subprocess.run(argv, capture_output=True, timeout=60)
    if result.returncode != 0:
        raise SandboxError("%s: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


def _tail(path, lines=40):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


class NetworkManagerSandbox:
    def __init__(self, area, permit=None, unmanaged=()):
        self.area = os.path.abspath(area)
        self.permit = permit
        self.unmanaged = list(unmanaged)
        self.state_file = os.path.join(self.area, "sandbox.json")
        self.log = os.path.join(self.area, "network-manager.log")
        self.pids = {}
        self.procs = {}  # the daemons this process started, to be waited for
        if os.path.exists(self.state_file):
            with open(self.state_file) as f:
                state = json.load(f)
            self.permit, self.unmanaged, self.pids = state["permit"], state["unmanaged"], state["pids"]

    def _save(self):
        with open(self.state_file, "w") as f:
            json.dump({"permit": self.permit, "unmanaged": self.unmanaged, "pids": self.pids}, f)

    def prepare(self):
        """The namespace's own copies of everything NetworkManager, polkit and the bus touch."""
        os.makedirs(self.area, exist_ok=True)
        if os.getuid() != 0:
            raise SandboxError("NetworkManager needs root (in namespaces of the test's own)")
        for target, options in (("/run", "mode=755"), ("/var/lib/NetworkManager", "mode=755"),
                                ("/etc/NetworkManager/system-connections", "mode=700")):
            if not os.path.isdir(target):
                raise SandboxError("%s is missing: is network-manager installed (scripts/deps tests)?" % target)
            _run("mount", "-t", "tmpfs", "-o", options, "tmpfs", target)
        os.makedirs("/run/dbus")
        # The machine's sysfs shows the machine's interfaces; one mounted here shows the
        # namespace's (a second sandbox in the same namespace finds it there already).
        with open("/proc/self/mountinfo") as f:
            sysfs_mounts = [line for line in f if line.split()[4] == "/sys"]
        if len(sysfs_mounts) < 2:
            _run("mount", "-t", "sysfs", "-o", "ro", "sysfs", "/sys")
        # What is bound over the machine's files lives on the namespace's /run, which outlives AREA.
        resolv = "/run/resolv.conf"
        with open(resolv, "w") as f:
            f.write("# the test's own\n")
        _run("mount", "--bind", resolv, "/etc/resolv.conf")
        rules = "/run/polkit-rules"
        os.makedirs(rules)
        if self.permit:
            with open(os.path.join(rules, "50-test-desktop-user.rules"), "w") as f:
                f.write(PERMIT_RULE % json.dumps(self.permit))
        os.chmod(rules, 0o755)
        _run("mount", "--bind", rules, "/etc/polkit-1/rules.d")
        _run("ip", "link", "set", "lo", "up")

    def start_bus(self):
        config = os.path.join(self.area, "system-bus.conf")
        pidfile = os.path.join(self.area, "system-bus.pid")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(pidfile=pidfile, socket=BUS_SOCKET))
        _run("dbus-daemon", "--config-file=" + config)
        with open(pidfile) as f:
            self.pids["bus"] = int(f.read())
        self._save()

    def _spawn(self, name, argv):
        out = open(os.path.join(self.area, name + ".log"), "ab")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                start_new_session=True)
        self.pids[name] = proc.pid
        self.procs[name] = proc
        self._save()
        return proc

    def _wait(self, what, check, proc, log):
        deadline = time.monotonic() + START_TIMEOUT
        while not check():
            if proc is not None and proc.poll() is not None:
                raise SandboxError("%s ended with status %s:\n%s" % (what, proc.returncode, _tail(log)))
            if time.monotonic() > deadline:
                raise SandboxError("%s did not come up within %.0f s:\n%s" % (what, START_TIMEOUT, _tail(log)))
            time.sleep(0.05)

    def _owned(self, name):
        result = subprocess.run(["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                capture_output=True, timeout=30)
        return result.returncode == 0 and b"boolean true" in result.stdout

    def start_polkit(self):
        proc = self._spawn("polkit", ["/usr/lib/polkit-1/polkitd", "--no-debug"])
        self._wait("polkit", lambda: self._owned("org.freedesktop.PolicyKit1"), proc,
                   os.path.join(self.area, "polkit.log"))

    def start_network_manager(self):
        config = os.path.join(self.area, "NetworkManager.conf")
        config_dir = os.path.join(self.area, "conf.d")
        os.makedirs(config_dir, exist_ok=True)
        with open(config, "w") as f:
            f.write(NETWORK_MANAGER_CONFIG)
            if self.unmanaged:
                f.write("[keyfile]\nunmanaged-devices=%s\n" %
                        ";".join("interface-name:" + name for name in self.unmanaged))
        proc = self._spawn("network-manager", ["NetworkManager", "--debug", "--config=" + config,
                                               "--config-dir=" + config_dir, "--system-config-dir=" + config_dir])
        self._wait("NetworkManager", self._settled, proc, self.log)

    def _settled(self):
        """NetworkManager answers, and no device is where it passes at the start."""
        running = subprocess.run(["nmcli", "-t", "-f", "RUNNING", "general"], capture_output=True, timeout=30)
        if running.returncode != 0 or running.stdout.strip() != b"running":
            return False
        devices = subprocess.run(["nmcli", "-t", "-f", "STATE", "device"], capture_output=True, timeout=30)
        states = devices.stdout.decode(errors="replace").split()
        return devices.returncode == 0 and not any(s.startswith(PASSING_STATES) for s in states)

    def stop_network_manager(self):
        pid = self.pids.pop("network-manager", None)
        self._save()
        if pid is None:
            return
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            return
        deadline = time.monotonic() + START_TIMEOUT
        while os.path.exists("/proc/%d" % pid) and _state(pid) != "Z":
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                break
            time.sleep(0.05)
        proc = self.procs.pop("network-manager", None)
        if proc is not None:
            proc.wait()

    def up(self, bus=True, network_manager=True):
        self.prepare()
        if bus:
            self.start_bus()
            self.start_polkit()
            if network_manager:
                self.start_network_manager()

    def down(self):
        self.stop_network_manager()
        for name in ("polkit", "bus"):
            pid = self.pids.pop(name, None)
            if pid is not None:
                try:
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        self._save()


def _state(pid):
    """A process's state letter; a zombie waits for the namespace's first process to reap it."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "Z"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("command", choices=("up", "stop", "start"))
    parser.add_argument("area")
    parser.add_argument("--permit", help="a user (name or uid) whom polkit lets change connections")
    parser.add_argument("--unmanaged", action="append", default=[], help="an interface NetworkManager leaves alone")
    parser.add_argument("--without-bus", action="store_true", help="no system bus at all (nor polkit, nor NetworkManager)")
    parser.add_argument("--without-network-manager", action="store_true", help="the bus and polkit only")
    args = parser.parse_args()
    permit = args.permit
    if permit is not None and permit.isdigit():
        permit = pwd.getpwuid(int(permit)).pw_name
    try:
        sandbox = NetworkManagerSandbox(args.area, permit, args.unmanaged)
        if args.command == "up":
            sandbox.up(bus=not args.without_bus, network_manager=not args.without_network_manager)
        elif args.command == "stop":
            sandbox.stop_network_manager()
        else:
            sandbox.start_network_manager()
    except (SandboxError, OSError, subprocess.SubprocessError) as e:
        print("network_manager_sandbox: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
