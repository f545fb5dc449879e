#!/usr/bin/python3
"""Tessaly and Quorvel together, as a user meets them, on loopback.

Installs the built programs as the README tells a desktop user to (cmake --install into a folder
the user owns, with the menu entry), then starts the provider's web service stand-in (a demo
user), the test acceleration server and an origin web server, and Tessaly from that installation
as an ordinary user: when the walk runs as root,
Tessaly runs as uid 65534 (nobody, which every Debian system has, so that nothing is added to the
machine), in a user namespace of its own where root is only mapped; with no capabilities either
way.

--walk (no display needed beyond $DISPLAY, which xvfb-run gives): starts a window manager
(openbox), walks the first run with xdotool (login, password, the link and connection choices,
"Далее >>" twice, connect), fetches a page through the proxy Tessaly configured and checks it byte
for byte, checks that Quorvel loaded the written quorvel.ini and logged into the server, that the
balance reached the tray icon's hint (and that the icon carries the program's name and its
picture at each of its sizes), that disconnecting changes the button's caption within a second,
stops Quorvel and its squid and leaves nothing of theirs in /dev/shm, and that closing the window
leaves no process of the program directory; a screenshot of each step goes to --out. Exit status
0 when every check holds.

Without --walk the window stays for the user until it is closed (or Ctrl-C).

The satellite card (--card, or made by the caller) gets its address from Debian's NetworkManager,
which the walk, run as root, starts first on a system bus of the namespace's own
(tools/network_manager_sandbox.py), with polkit letting the ordinary user change connections as it
lets a desktop user of netdev; the walk then checks the address on the card's link, in its
profile, and in NetworkManager's audit of the user's calls. Without root (scripts/run's walk of an
ordinary user in a user namespace) NetworkManager cannot run there, and a stand-in of nmcli
records what it is told.

The tray check needs a notification area on the session bus (tests/gui/tray/tray_bus_peer.py
gives one and records the item's bus name in $TV_TRAY_RECORDS/item); without one it is skipped
with a note. The bus must let the ordinary user in (tools/tessaly_walk_bus.conf).
"""

import argparse
import ctypes
import glob
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from network_manager_sandbox import NetworkManagerSandbox, SandboxError  # noqa: E402

TITLE = "Velotra 0.5.0.26"
NAME = "Velotra"  # the program's name, as its menu entry and tray icon show it
ICON_SIZES = (16, 32, 48, 64)  # the sizes of the program's pictures
LOGIN = "user1"
PASSWORD = "pw1"
ORIGIN_HOST = "origin.test"
SERVER_PORT = 12121  # the port Tessaly writes into quorvel.ini
PROXY_PORT = 3128  # the browser port Tessaly writes
CARD = "dvb0"
CARD_MAC = "00:08:ca:35:01:01"
CARD_ADDRESS = "192.168.5.7/24"  # the provider stand-in's <ip>, as NetworkManager is told it
ORDINARY_UID = 65534
# Button4 within the window's client area, at the first run's end and afterwards.
BUTTON4 = (8, 160, 393, 33)

CHILDREN = []  # (name, Popen)


def say(text):
    print("tessaly-walk: " + text, flush=True)


class Failure(Exception):
    pass


def fail(text):
    raise Failure(text)


def start(name, argv, log, env=None, cwd=None):
    out = open(log, "wb")
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, env=env, cwd=cwd,
                            start_new_session=True)
    CHILDREN.append((name, proc))
    return proc


def stop_children():
    for name, proc in reversed(CHILDREN):
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                say("%s (pid %d) did not stop; killing it" % (name, proc.pid))
                proc.kill()
                proc.wait()
    CHILDREN.clear()


def wait_for(what, check, timeout=60.0):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        for name, proc in CHILDREN:
            if proc.poll() is not None and name != "tessaly":
                fail("%s ended (status %s) while waiting for %s" % (name, proc.returncode, what))
        if time.monotonic() > deadline:
            fail("timed out after %.0fs waiting for %s" % (timeout, what))
        time.sleep(0.1)


def first_line_matching(path, pattern):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.search(pattern, line)
                if m:
                    return m
    except FileNotFoundError:
        pass
    return None


def listens(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def run(*argv, check=True, env=None):
    result = subprocess.run(argv, capture_output=True, timeout=30, env=env)
    if check and result.returncode != 0:
        fail("%s: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


# ---- The program directory and the peers --------------------------------------------------------

class User:
    """Who runs Tessaly, and how to become them."""

    def __init__(self, ordinary):
        self.uid, self.gid = os.getuid(), os.getgid()
        self.prefix = []
        if os.getuid() != 0 or not ordinary:
            self.name = "uid %d, the user running the walk" % self.uid
            return
        with open("/proc/self/uid_map") as f:
            fields = f.read().split()
        if fields[:3] == ["0", "0", "4294967295"]:
            self.uid = self.gid = ORDINARY_UID
            self.prefix = ["setpriv", "--reuid=%d" % ORDINARY_UID, "--regid=%d" % ORDINARY_UID, "--clear-groups",
                           "--inh-caps=-all"]
            self.name = "uid %d" % ORDINARY_UID
        else:
            # Root only in a user namespace, where no other user exists: the walk's check that
            # Tessaly runs without capabilities fails. scripts/run gives such a walk its invoking
            # user back instead.
            self.name = "root of a user namespace"

    def own(self, path):
        if (self.uid, self.gid) == (os.getuid(), os.getgid()):
            return
        for root, dirs, files in os.walk(path):
            os.chown(root, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(root, name), self.uid, self.gid, follow_symlinks=False)


def install(args, area, user, network_manager):
    """The documented installation into a folder the user owns; the program directory."""
    prefix = os.path.join(area, "velotra")
    result = subprocess.run(["cmake", "--install", args.build, "--prefix", prefix], capture_output=True, timeout=300)
    if result.returncode != 0:
        fail("cmake --install %s: %s" % (args.build, result.stderr.decode(errors="replace")))
    program = os.path.join(prefix, "bin")
    for name in ("tessaly", "quorvel", "squid/etc/squid.conf.template", "quorvel.ini.sample"):
        if not os.path.exists(os.path.join(program, name)):
            fail("the installation lacks %s" % name)
    if os.path.exists(os.path.join(program, "quorvel.ini")):
        fail("the installation holds a quorvel.ini: Tessaly would skip its first run")
    # The menu entry starts the installed program.
    entry = os.path.join(prefix, "share", "applications", "tessaly.desktop")
    if not os.path.exists(entry):
        fail("the installation has no menu entry %s" % entry)
    if shutil.which("desktop-file-validate"):
        run("desktop-file-validate", entry)
    with open(entry, encoding="utf-8") as f:
        execs = [line[5:].strip() for line in f if line.startswith("Exec=")]
    argv = shlex.split(execs[0]) if execs else []
    if argv != [os.path.join(program, "tessaly")]:
        fail("the menu entry's Exec is %r, not the installed tessaly" % execs)
    bin_dir = os.path.join(area, "bin")
    os.makedirs(bin_dir)
    if network_manager is None:
        # Without root NetworkManager cannot run here: a stand-in client that keeps what it is
        # told and knows no connections.
        nmcli = os.path.join(bin_dir, "nmcli")
        with open(nmcli, "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "%s"\nexit 0\n' % os.path.join(area, "nmcli.log"))
        os.chmod(nmcli, 0o755)
    user.own(area)
    return program, bin_dir, argv


def start_network_manager(args, user):
    """Debian's NetworkManager in the walk's namespaces, the card made before it starts; None
    where the walk does not run as root (scripts/run's walk of an ordinary user in a user
    namespace, where neither polkit nor nmcli across the namespaces work)."""
    if not user.prefix:
        return None
    sandbox = NetworkManagerSandbox(os.path.join(args.out, "network-manager"), permit=pwd.getpwuid(user.uid).pw_name)
    try:
        sandbox.up()
    except (SandboxError, OSError, subprocess.SubprocessError) as e:
        fail("NetworkManager did not start: %s" % e)
    say("NetworkManager runs on the namespace's own system bus; polkit lets %s change connections" % user.name)
    return sandbox


def check_card_address(network_manager, program, user):
    """The card's address where NetworkManager keeps it: on the link, in the card's profile, and
    NetworkManager's own audit of the user's calls."""
    if network_manager is None:
        nmcli_log = os.path.join(os.path.dirname(os.path.dirname(program)), "nmcli.log")  # beside the installation
        with open(nmcli_log) as f:
            told = f.read()
        if "ipv4.addresses %s" % CARD_ADDRESS not in told or "connection up" not in told:
            fail("NetworkManager's stand-in was not given the card's address %s:\n%s" % (CARD_ADDRESS, told))
        say("the card's address %s went to a stand-in of nmcli (NetworkManager needs root here)" % CARD_ADDRESS)
        return
    link = run("ip", "-o", "-4", "address", "show", "dev", CARD)
    if "inet %s " % CARD_ADDRESS not in link:
        fail("the card %s does not have %s: %s" % (CARD, CARD_ADDRESS, link.strip()))
    profile = run("nmcli", "-g", "GENERAL.CONNECTION", "device", "show", CARD).strip().replace("\\:", ":")
    kept = run("nmcli", "-g", "ipv4.method,ipv4.addresses", "connection", "show", "id", profile).split()
    if kept != ["manual", CARD_ADDRESS]:
        fail("the card's profile %r holds %s, not the manual address %s" % (profile, kept, CARD_ADDRESS))
    with open(network_manager.log, errors="replace") as f:
        audit = [line[line.index("audit: "):].strip() for line in f if "audit: op=" in line]
    calls = [line for line in audit if "uid=%d " % user.uid in line]
    if not calls or any('result="success"' not in line for line in calls):
        fail("NetworkManager's audit of the user's calls: %s" % (audit or "none"))
    say("the card %s has %s on its link and in its profile %r; NetworkManager's %s"
        % (CARD, CARD_ADDRESS, profile, "; ".join(calls)))


def start_peers(args, run_dir):
    www = os.path.join(run_dir, "www")
    os.makedirs(www)
    page = os.path.join(www, "index.html")
    with open(page, "w") as f:
        f.write("<!DOCTYPE html><html><head><title>Velotra demo</title></head><body><h1>Через Velotra</h1><ul>\n")
        for i in range(1, 800):
            f.write("<li><a href=\"/item/%d\">Item %d</a> row of the demo list, number %d.</li>\n" % (i, i, i * 7 % 1000))
        f.write("</ul></body></html>\n")
    origin_log = os.path.join(run_dir, "origin.log")
    start("origin", [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", www],
          origin_log)
    m = wait_for("the origin web server", lambda: first_line_matching(origin_log, r"port (\d+)"))
    origin_port = int(m.group(1))

    server_log = os.path.join(run_dir, "server.log")
    start("acceleration server", [args.accel_server, "--listen", "127.0.0.1:%d" % SERVER_PORT,
                                  "--user", "%s:%s" % (LOGIN, PASSWORD),
                                  "--map", "%s:80=127.0.0.1:%d" % (ORIGIN_HOST, origin_port)], server_log)
    wait_for("the acceleration server", lambda: first_line_matching(server_log, r"^listening "))

    provider_log = os.path.join(run_dir, "provider.log")
    os.makedirs(os.path.join(run_dir, "provider-requests"))
    start("provider stand-in", [sys.executable, "-u", os.path.join(args.source, "tools", "provider_standin.py"),
                                "--listen", "127.0.0.1:0", "--velotra", "127.0.0.1",
                                "--record", os.path.join(run_dir, "provider-requests")], provider_log)
    m = wait_for("the provider stand-in", lambda: first_line_matching(provider_log, r"^listening (\S+)"))
    return m.group(1), page


def session_env(area, bin_dir, provider, user):
    """The environment of the user's desktop session: a home, settings and runtime folder of its
    own in the run's area, never the invoking user's."""
    env = dict(os.environ)
    env["TESSALY_PROVIDER_HOST"] = provider
    env["PATH"] = bin_dir + ":" + env.get("PATH", "/usr/bin:/bin")
    home = os.path.join(area, "home")
    config = os.path.join(home, ".config")
    runtime = os.path.join(area, "runtime")
    os.makedirs(config, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = config
    env["XDG_RUNTIME_DIR"] = runtime
    # The browser proxy in a file of the run (GSettings' keyfile store).
    env["GSETTINGS_BACKEND"] = "keyfile"
    env.setdefault("QT_QPA_PLATFORM", "xcb")
    # The leak checker's suppressions must be readable by the user too.
    lsan = env.get("LSAN_OPTIONS", "")
    m = re.search(r"suppressions=([^:]+)", lsan)
    if m and os.path.exists(m.group(1)):
        copy = os.path.join(area, "lsan.supp")
        shutil.copy(m.group(1), copy)
        env["LSAN_OPTIONS"] = lsan.replace(m.group(1), copy)
    user.own(area)
    return env


# ---- The window --------------------------------------------------------------------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def load_x11():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XGetImage.restype = ctypes.POINTER(XImage)
    x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                              ctypes.c_ulong, ctypes.c_int]
    x11.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p,
                                       ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    return x11


X11 = load_x11()


class Window:
    def __init__(self, shots):
        self.id = run("xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE).split()[0]
        self.shots = shots
        self.count = 0

    def click(self, x, y, settle=0.2):
        """A left click at a point of the window's client area; then `settle` seconds' rest."""
        run("xdotool", "mousemove", "--window", self.id, str(x), str(y), "click", "1")
        time.sleep(settle)

    def type(self, text):
        run("xdotool", "type", "--delay", "20", text)
        time.sleep(0.2)

    def key(self, *keys):
        run("xdotool", "key", *keys)
        time.sleep(0.2)

    def size(self):
        shell = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", self.id).split())
        return int(shell["WIDTH"]), int(shell["HEIGHT"])

    def shot(self, name):
        time.sleep(0.3)
        self.count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.count, name))
        run("import", "-window", "root", path)
        say("screenshot %s" % path)
        return path

    def pixels(self, area):
        """The window's pixels in `area` (left, top, width, height of the client area), as bytes."""
        x, y, w, h = area
        image = X11.XGetImage(self.display(), int(self.id), x, y, w, h, ctypes.c_ulong(~0 & 0xFFFFFFFFFFFFFFFF), 2)
        if not image:
            fail("cannot read the window's pixels")
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        X11.XDestroyImage(image)
        return data

    def display(self):
        if not getattr(self, "_display", None):
            self._display = X11.XOpenDisplay(None)
            if not self._display:
                fail("cannot open the display")
        return self._display

    def error_report(self, what, timeout=60.0):
        """Waits for the program's error report (a second window of its title) and returns its id."""
        found = wait_for(what, lambda: [w for w in dialogs() if w != self.id], timeout=timeout)
        return found[0]

    def dismiss(self, dialog):
        """Presses the error report's button (Return) and waits until it is gone."""
        run("xdotool", "windowactivate", "--sync", dialog, check=False)
        run("xdotool", "key", "--window", dialog, "Return", check=False)
        run("xdotool", "key", "Return", check=False)
        wait_for("the error report to close", lambda: dialog not in dialogs(), timeout=20)
        time.sleep(0.3)

    def close(self):
        """Asks the window to close, as a desktop's close button does (WM_DELETE_WINDOW)."""
        x11 = X11

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

        display = x11.XOpenDisplay(None)
        if not display:
            fail("cannot open the display to close the window")
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(self.id)
        event.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, int(self.id), 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        x11.XCloseDisplay(display)


def processes_in(program):
    """The processes of the program directory, of any user: those whose program file lies there
    (tessaly, quorvel) and those run with one of its files, as squid runs with its configuration.
    Each as (pid, program file, command line)."""
    found = []
    prefix = program.rstrip("/") + "/"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            exe = ""
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                args = [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
            with open("/proc/%s/stat" % entry) as f:
                if f.read().rpartition(")")[2].split()[0] in ("Z", "X"):
                    continue
        except OSError:
            continue
        if exe.startswith(prefix) or any(a.startswith(prefix) for a in args):
            found.append((int(entry), exe, " ".join(args)))
    return found


def others_than(program, name):
    """processes_in without the one whose program file is `name` in the directory."""
    own = os.path.join(program, name)
    return ["%d %s" % (pid, line) for pid, exe, line in processes_in(program) if exe != own]


def squid_service_name(program):
    """The name the program directory's squid runs under (its -n), which names its shared memory."""
    for pid, exe, line in processes_in(program):
        words = line.split()
        if "squid" in os.path.basename(exe or words[0]) and "-n" in words[:-1]:
            return words[words.index("-n") + 1]
    return None


def segments_of(name):
    return sorted(glob.glob("/dev/shm/%s-*" % name))


def hold_segments(names):
    """Shared memory segments squid would make, held by root as another user's squid leaves them."""
    for name in names:
        path = os.path.join("/dev/shm", name)
        with open(path, "wb") as f:
            f.write(b"held by another user")
        os.chown(path, 0, 0)
        os.chmod(path, 0o600)


def dialogs():
    """The windows titled as the program other than the main one: its error reports."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], capture_output=True, timeout=30)
    return result.stdout.decode().split()


def log_started_after_failure(path):
    """Whether the last run in Quorvel's log said "Started"."""
    with open(path, errors="replace") as f:
        text = f.read()
    last = text.rfind("Quorvel version ")
    return "] Started" in text[last:]


def status_of(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


def window_manager_runs():
    display = X11.XOpenDisplay(None)
    if not display:
        return False
    try:
        atom = X11.XInternAtom(display, b"_NET_SUPPORTING_WM_CHECK", 1)
        if not atom:
            return False
        kind, size, count, left = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = X11.XGetWindowProperty(display, X11.XDefaultRootWindow(display), atom, 0, 1, 0, 33,  # XA_WINDOW
                                        ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count),
                                        ctypes.byref(left), ctypes.byref(data))
        if data:
            X11.XFree(data)
        return status == 0 and count.value == 1
    finally:
        X11.XCloseDisplay(display)


def start_window_manager(env, user, out):
    """openbox on the display, as the user's desktop has it; waits until it manages windows."""
    # Once in a dozen runs on a busy machine openbox could not open the display at its first
    # attempt; a second start has always found it.
    for attempt in (1, 2, 3):
        log = os.path.join(out, "openbox-%d.log" % attempt)
        wm = start("window manager", user.prefix + ["openbox", "--sm-disable"], log, env=env)
        # A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and wm.poll() is None:
            if window_manager_runs():
                return
            time.sleep(0.1)
        probe = subprocess.run(user.prefix + ["xdotool", "getdisplaygeometry"], env=env, capture_output=True)
        with open(log, errors="replace") as f:
            say("the window manager did not start (attempt %d): %s; the display %s answers the user: %s" %
                (attempt, f.read().strip(), env.get("DISPLAY"), (probe.stdout or probe.stderr).decode().strip()))
        CHILDREN.remove(("window manager", wm))
        if wm.poll() is None:
            wm.kill()
            wm.wait()
    fail("the window manager did not start (see %s)" % log)


def tray_item():
    """The tray icon's bus name, once it registered with the notification area; None without one."""
    records = os.environ.get("TV_TRAY_RECORDS")
    if not records:
        return None
    item_file = os.path.join(records, "item")
    return wait_for("the tray icon's registration",
                    lambda: os.path.exists(item_file) and open(item_file).read().strip())


def tray_property(item, name):
    return run("gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name)


def check_tray(item):
    """What a panel shows of the tray icon: the program's name, the balance in the hint, and the
    picture at each size the program has, so that a panel of any height need not scale it up."""
    hint = tray_property(item, "ToolTip")
    if "250.40" not in hint:
        fail("the tray hint does not show the balance: %s" % hint)
    title = tray_property(item, "Title")
    if "'%s'" % NAME not in title:
        fail("the tray icon's title is %s, not %s" % (title.strip(), NAME))
    sizes = sorted({(int(w), int(h)) for w, h in re.findall(r"\((\d+), (\d+), \[", tray_property(item, "IconPixmap"))})
    if sizes != [(n, n) for n in ICON_SIZES]:
        fail("the tray icon's pictures are %s, not %s pixels square" % (sizes, ICON_SIZES))
    say("the tray icon is titled %s, its hint shows the balance 250.40, its picture comes at %s pixels"
        % (NAME, ", ".join(map(str, ICON_SIZES))))


def shared_memory():
    return set(os.listdir("/dev/shm"))


def walk(args, program, argv, env, page, shots, user, network_manager):
    # Another user's squid (root's, here) left its shared memory under squid's own default names,
    # as a run with sudo does: the user's squid names its own after the folder and the user.
    foreign = args.own_shm and os.getuid() == 0 and user.uid != 0
    if foreign:
        hold_segments("squid-cf__%s.shm" % part for part in ("metadata", "queues", "readers"))
    # Whatever else uses /dev/shm on this machine was there before.
    shm_before = shared_memory()
    start_window_manager(env, user, args.out)
    tessaly = start("tessaly", user.prefix + argv, os.path.join(args.out, "tessaly.log"), env=env, cwd=env["HOME"])
    window = Window(shots)
    width, height = window.size()
    if (width, height) != (402, 251):
        fail("the first run's window is %dx%d, not 402x251" % (width, height))
    tessaly_pid = wait_for("tessaly's process", lambda: [pid for pid, exe, _ in processes_in(program)
                                                        if exe == os.path.join(program, "tessaly")])[0]
    status = status_of(tessaly_pid)
    if int(status["Uid"][0]) != user.uid or int(status["CapEff"][0], 16) != 0:
        fail("tessaly runs as uid %s with capabilities %s, not as an ordinary user" % (status["Uid"][0],
                                                                                      status["CapEff"][0]))
    say("tessaly runs as %s without capabilities, under openbox" % user.name)
    window.shot("first-run")

    # A second start while the window is up ends at once and leaves the first alone.
    second = subprocess.run(user.prefix + argv, env=env, cwd=env["HOME"], capture_output=True, timeout=30)
    if second.returncode != 0:
        fail("a second tessaly ended with status %d: %s" % (second.returncode, second.stderr.decode(errors="replace")))
    if tessaly.poll() is not None:
        fail("the first tessaly ended when a second one started")
    say("a second tessaly ended at once (status 0); the first one runs on")

    # Step 1: login and password into the group at top 78; the link type one down the list (a
    # leased line instead of the modem), the connection type as it stands (without VPN); then
    # "Далее >>".
    window.click(8 + 16 + 60, 78 + 40 + 10)
    window.type(LOGIN)
    window.click(8 + 16 + 60, 78 + 89 + 10)
    window.type(PASSWORD)
    window.click(8 + 168 + 80, 78 + 41 + 10)
    window.key("Down")
    window.shot("login-typed")
    window.click(8 + 213 + 82, 78 + 128 + 12)
    ini = os.path.join(program, "quorvel.ini")
    wait_for("quorvel.ini", lambda: os.path.exists(ini) and window.size() == (402, 226), timeout=30)
    window.shot("second-step")
    with open(ini, "rb") as f:
        written = f.read().decode("utf-8", errors="replace")
    for line in ("Login=%s" % LOGIN, "Password=%s" % PASSWORD, "RemoteServerAddr=127.0.0.1",
                 "RemoteServerPort=%d" % SERVER_PORT, "OutUdpPacketMaxSize= 1400"):
        if line + "\r\n" not in written:
            fail("quorvel.ini lacks %r:\n%s" % (line, written))
    if os.stat(ini).st_uid != user.uid:
        fail("quorvel.ini belongs to uid %d, not to the user" % os.stat(ini).st_uid)

    # Step 2: "Далее >>" gives the card its address through NetworkManager (an ordinary user may
    # not ask the kernel) and sets the browser proxy.
    window.click(8 + 256 + 60, 78 + 72 + 12)
    wait_for("the finished first run", lambda: window.size() == (402, 206), timeout=30)
    window.shot("first-run-finished")
    check_card_address(network_manager, program, user)

    # Connect: Tessaly starts Quorvel, which loads quorvel.ini and logs into the server.
    window.click(8 + 196, 160 + 16)
    log = lambda: (sorted(glob.glob(os.path.join(program, "quorvel*.log"))) or [""])[-1]
    wait_for("Quorvel's login", lambda: first_line_matching(log(), r"Connected \(ping"), timeout=60)
    wait_for("the browser port 127.0.0.1:%d" % PROXY_PORT, lambda: listens(PROXY_PORT), timeout=60)
    fetched = os.path.join(args.out, "fetched.html")
    result = subprocess.run(["curl", "-sS", "--max-time", "60", "-x", "http://127.0.0.1:%d" % PROXY_PORT,
                             "-o", fetched, "-w", "%{http_code}", "http://%s/index.html" % ORIGIN_HOST],
                            capture_output=True, timeout=90)
    if result.returncode != 0 or result.stdout != b"200":
        fail("curl through 127.0.0.1:%d: %s %s" % (PROXY_PORT, result.stdout, result.stderr))
    with open(fetched, "rb") as a, open(page, "rb") as b:
        if a.read() != b.read():
            fail("the page fetched through Quorvel differs from the origin's")
    say("fetched http://%s/index.html through 127.0.0.1:%d, identical to the origin's page" % (ORIGIN_HOST, PROXY_PORT))

    item = tray_item()
    if item is None:
        say("no notification area on the session bus: the tray icon is not checked")
    else:
        check_tray(item)
    if not [p for p in others_than(program, "tessaly") if "squid" in p]:
        fail("Quorvel's squid does not run: %s" % processes_in(program))
    squid_name = squid_service_name(program)
    if not squid_name or not segments_of(squid_name):
        fail("squid runs without shared memory of a name of its own (%s): %s" % (squid_name, os.listdir("/dev/shm")))
    if foreign:
        say("root's shared memory under squid's default names did not stop the user's squid (%s)" % squid_name)
    window.shot("connected")

    # Disconnect: the caption changes at once, while Quorvel and its squid end.
    connected_look = window.pixels(BUTTON4)
    looks = []
    clicked = time.monotonic()  # the time xdotool takes to send it counts too
    window.click(8 + 196, 160 + 16, settle=0)
    deadline = clicked + 30
    looked = 0
    while time.monotonic() < deadline:
        looks.append((time.monotonic() - clicked, window.pixels(BUTTON4)))
        # The processes are looked at less often than the pixels: a look at /proc takes longer.
        if time.monotonic() - looked > 0.5:
            looked = time.monotonic()
            if not others_than(program, "tessaly"):
                break
        time.sleep(0.02)
    else:
        fail("Quorvel and squid did not end: %s" % others_than(program, "tessaly"))
    time.sleep(1)
    final_look = window.pixels(BUTTON4)
    if final_look == connected_look:
        fail("the button still shows its connected caption")
    changed = next((t for t, look in looks if look == final_look), None)
    if changed is None or changed > 1.0:
        fail("the caption changed only %s s after the click" % ("%.1f" % changed if changed is not None else "never"))
    say("disconnect: the caption changed %.2f s after the click; Quorvel and squid ended within %.1f s"
        % (changed, looks[-1][0]))
    left = sorted(shared_memory() - shm_before)
    if left:
        fail("left in /dev/shm after the disconnect: %s" % ", ".join(left))
    say("nothing of Quorvel or squid is left in /dev/shm")
    window.shot("disconnected")

    # A quorvel.ini the user cannot read (as one written with sudo): the connect starts nothing
    # and says why.
    os.chmod(ini, 0)
    window.click(8 + 196, 160 + 16)
    dialog = window.error_report("the report of the unreadable quorvel.ini", timeout=20)
    window.shot("unreadable-configuration")
    if others_than(program, "tessaly"):
        fail("a connect with an unreadable quorvel.ini started %s" % others_than(program, "tessaly"))
    window.dismiss(dialog)
    os.chmod(ini, 0o600)
    # (The focus frame the report leaves on the button differs from the look after the disconnect.)
    if window.pixels(BUTTON4) == connected_look:
        fail("the button shows the connected caption after a connect with an unreadable quorvel.ini")
    say("an unreadable quorvel.ini: the connect started nothing, an error report said why")

    # squid ends at start (its shared memory held by another user): the window goes back to
    # disconnected and says why, naming squid's reason.
    if foreign:
        hold_segments(["%s-cf__metadata.shm" % squid_name])
        clicked = time.monotonic()
        window.click(8 + 196, 160 + 16)
        dialog = window.error_report("the report of squid's failed start")
        shown = time.monotonic() - clicked
        wait_for("Quorvel's end", lambda: not others_than(program, "tessaly"), timeout=30)
        held = {"%s-cf__metadata.shm" % squid_name}
        left = sorted(shared_memory() - shm_before - held)
        if left:
            fail("left in /dev/shm after the failed start: %s" % ", ".join(left))
        window.shot("squid-failed-at-start")
        m = first_line_matching(log(), r"Error: local proxy ended before it answered on \S+: (FATAL: .*)")
        if not m or log_started_after_failure(log()):
            fail("Quorvel's log does not give squid's reason, or says Started after it")
        window.dismiss(dialog)
        window.shot("squid-failed-window")
        if window.pixels(BUTTON4) == connected_look:
            fail("the button shows the connected caption after squid failed at start")
        os.remove(os.path.join("/dev/shm", "%s-cf__metadata.shm" % squid_name))
        say("squid failing at start: the window said so %.1f s after the click (%s)" % (shown, m.group(1).strip()))

    # Closing the window ends the program and leaves nothing of the program directory behind.
    window.close()
    try:
        status = tessaly.wait(30)
    except subprocess.TimeoutExpired:
        fail("tessaly did not end after its window was closed")
    if status != 0:
        fail("tessaly ended with status %d" % status)
    left = processes_in(program)
    if left:
        fail("processes left after closing the window: %s" % left)
    say("closing the window ended tessaly (status 0) and left no process of its directory behind")


def stay(args, program, argv, env, user):
    tessaly = start("tessaly", user.prefix + argv, os.path.join(args.out, "tessaly.log"), env=env, cwd=env["HOME"])
    say("Tessaly runs from %s; log in as %s / %s. Close its window (or Ctrl-C) to end." % (program, LOGIN, PASSWORD))
    tessaly.wait()


def keep_logs(program, out):
    """The program directory's logs and files, for a look after the run (the area is removed)."""
    if not program or not os.path.isdir(program):
        return
    keep = os.path.join(out, "velotra")
    for path in glob.glob(os.path.join(program, "*.log")) + glob.glob(os.path.join(program, "*.ini")) + \
            glob.glob(os.path.join(program, "squid", "var", "logs", "*.log")):
        target = os.path.join(keep, os.path.relpath(path, program))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(path, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", required=True, help="the build folder to install tessaly and quorvel from")
    parser.add_argument("--accel-server", required=True)
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--out", required=True, help="the run's folder: logs and screenshots")
    parser.add_argument("--walk", action="store_true", help="walk the first run with xdotool and check it")
    parser.add_argument("--own-shm", action="store_true", help="/dev/shm is the walk's own (the caller mounted "
                        "it): another user's squid's shared memory is left there, as a run with sudo leaves it")
    parser.add_argument("--card", action="store_true", help="make a satellite card (veth pair) first; needs root "
                        "in a network namespace of its own")
    args = parser.parse_args()

    args.out = os.path.abspath(args.out)
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    shots = os.path.join(args.out, "screenshots")
    os.makedirs(shots)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    # The user's installation and home: somewhere the user may reach, whatever folder the run's
    # output lies in (a clone under /root is closed to others).
    area = tempfile.mkdtemp(prefix="tessaly-walk-")
    os.chmod(area, 0o755)
    program = None
    network_manager = None
    try:
        # On the user's own display the user's own rights; on the walk's display an ordinary user.
        user = User(ordinary=args.walk)
        if args.card:
            subprocess.run(["ip", "link", "add", CARD, "address", CARD_MAC, "type", "veth", "peer", "name", "dvb1"],
                           check=True)
        if args.walk:
            network_manager = start_network_manager(args, user)
        program, bin_dir, argv = install(args, area, user, network_manager)
        provider, page = start_peers(args, args.out)
        env = session_env(area, bin_dir, provider, user)
        if args.walk:
            walk(args, program, argv, env, page, shots, user, network_manager)
            say("every step passed; screenshots in %s" % shots)
        else:
            stay(args, program, argv, env, user)
        return 0
    except Failure as e:
        say("FAILED: %s" % e)
        say("logs in %s" % args.out)
        try:
            run("import", "-window", "root", os.path.join(shots, "failure.png"), check=False)
            say("screenshot of the failure: %s" % os.path.join(shots, "failure.png"))
        except Exception:
            pass
        return 1
    except KeyboardInterrupt:
        return 1
    finally:
        stop_children()
        if network_manager is not None:
            network_manager.down()
        keep_logs(program, args.out)
        shutil.rmtree(area, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
