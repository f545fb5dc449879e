#!/usr/bin/python3
"""Tessaly and Quorvel together, as a user meets them, on loopback.

Lays out a program directory with the built tessaly and quorvel, squid's template and a stand-in
for NetworkManager's client, then starts the provider's web service stand-in (a demo user), the
test acceleration server and an origin web server, and Tessaly in that directory.

--walk (no display needed beyond $DISPLAY, which xvfb-run gives): walks the first run with xdotool
(login, password, the link and connection choices, "Далее >>" twice, connect), fetches a page
through the proxy Tessaly configured and checks it byte for byte, checks that Quorvel loaded the
written quorvel.ini and logged into the server, that the balance reached the tray icon's hint,
that disconnecting stops Quorvel and its squid and that closing the window leaves no process of
ours; a screenshot of each step goes to --out. Exit status 0 when every check holds.

Without --walk the window stays for the user until it is closed (or Ctrl-C).

The tray check needs a notification area on the session bus (tests/gui/tray/tray_bus_peer.py
gives one and records the item's bus name in $TV_TRAY_RECORDS/item); without one it is skipped
with a note.
"""

import argparse
import ctypes
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

TITLE = "Velotra 0.5.0.26"
LOGIN = "user1"
PASSWORD = "pw1"
ORIGIN_HOST = "origin.test"
SERVER_PORT = 12121  # the port Tessaly writes into quorvel.ini
PROXY_PORT = 3128  # the browser port Tessaly writes
CARD_MAC = "00:08:ca:35:01:01"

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

def lay_out(args, run_dir):
    program = os.path.join(run_dir, "velotra")
    os.makedirs(program)
    for built in (args.tessaly, args.quorvel):
        shutil.copy2(built, program)
    subprocess.run(["bash", os.path.join(args.source, "scripts", "squid-layout"), program], check=True)
    # NetworkManager is not on this machine: a stand-in client that keeps what it is told and
    # knows no connections.
    bin_dir = os.path.join(run_dir, "bin")
    os.makedirs(bin_dir)
    nmcli = os.path.join(bin_dir, "nmcli")
    with open(nmcli, "w") as f:
        f.write('#!/bin/sh\necho "$@" >> "%s"\nexit 0\n' % os.path.join(run_dir, "nmcli.log"))
    os.chmod(nmcli, 0o755)
    return program, bin_dir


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


def tessaly_env(run_dir, bin_dir, provider):
    env = dict(os.environ)
    env["TESSALY_PROVIDER_HOST"] = provider
    env["PATH"] = bin_dir + ":" + env.get("PATH", "/usr/bin:/bin")
    # The desktop's settings (browser proxy, autostart) in files of the run, never the user's.
    config = os.path.join(run_dir, "config")
    os.makedirs(config, exist_ok=True)
    env["XDG_CONFIG_HOME"] = config
    env["GSETTINGS_BACKEND"] = "keyfile"
    if not env.get("XDG_RUNTIME_DIR"):
        runtime = os.path.join(run_dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
    env.setdefault("QT_QPA_PLATFORM", "xcb")
    return env


# ---- The window --------------------------------------------------------------------------------

class Window:
    def __init__(self, shots):
        self.id = run("xdotool", "search", "--sync", "--onlyvisible", "--name", TITLE).split()[0]
        self.shots = shots
        self.count = 0

    def click(self, x, y):
        """A left click at a point of the window's client area."""
        run("xdotool", "mousemove", "--window", self.id, str(x), str(y), "click", "1")
        time.sleep(0.2)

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

    def close(self):
        """Asks the window to close, as a desktop's close button does (WM_DELETE_WINDOW)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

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
    """Pids of processes whose program file lies in the program directory (quorvel, tessaly) or
    that run squid with the directory's configuration."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            exe = ""
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if exe.startswith(program) or (program in cmdline and "squid" in cmdline):
            found.append("%s %s" % (entry, cmdline.strip()))
    return found


def tray_hint():
    records = os.environ.get("TV_TRAY_RECORDS")
    if not records:
        return None
    item_file = os.path.join(records, "item")
    item = wait_for("the tray icon's registration", lambda: os.path.exists(item_file) and open(item_file).read().strip())
    out = run("gdbus", "call", "--session", "--dest", item, "--object-path", "/StatusNotifierItem", "--method",
              "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "ToolTip")
    return out


def walk(args, program, env, page, shots):
    tessaly = start("tessaly", [os.path.join(program, "tessaly")], os.path.join(args.out, "tessaly.log"), env=env,
                    cwd=args.out)
    window = Window(shots)
    width, height = window.size()
    if (width, height) != (402, 251):
        fail("the first run's window is %dx%d, not 402x251" % (width, height))
    window.shot("first-run")

    # A second start while the window is up ends at once and leaves the first alone.
    second = subprocess.run([os.path.join(program, "tessaly")], env=env, cwd=args.out, capture_output=True, timeout=30)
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

    # Step 2: "Далее >>" gives the card its address and sets the browser proxy.
    window.click(8 + 256 + 60, 78 + 72 + 12)
    wait_for("the finished first run", lambda: window.size() == (402, 206), timeout=30)
    window.shot("first-run-finished")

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

    hint = tray_hint()
    if hint is None:
        say("no notification area on the session bus: the tray hint is not checked")
    elif "250.40" not in hint:
        fail("the tray hint does not show the balance: %s" % hint)
    else:
        say("the tray hint shows the balance 250.40")
    window.shot("connected")

    # Disconnect: Quorvel and its squid end.
    window.click(8 + 196, 160 + 16)
    wait_for("Quorvel and squid to end", lambda: not [p for p in processes_in(program) if "tessaly" not in p],
             timeout=30)
    window.shot("disconnected")

    # Closing the window ends the program and leaves nothing of ours behind.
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
    say("closing the window ended tessaly (status 0) and left no process behind")


def stay(args, program, env):
    tessaly = start("tessaly", [os.path.join(program, "tessaly")], os.path.join(args.out, "tessaly.log"), env=env,
                    cwd=args.out)
    say("Tessaly runs from %s; log in as %s / %s. Close its window (or Ctrl-C) to end." % (program, LOGIN, PASSWORD))
    tessaly.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tessaly", required=True)
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--accel-server", required=True)
    parser.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--out", required=True, help="the run's folder: program directory, logs, screenshots")
    parser.add_argument("--walk", action="store_true", help="walk the first run with xdotool and check it")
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
    try:
        if args.card:
            subprocess.run(["ip", "link", "add", "dvb0", "address", CARD_MAC, "type", "veth", "peer", "name", "dvb1"],
                           check=True)
        program, bin_dir = lay_out(args, args.out)
        provider, page = start_peers(args, args.out)
        env = tessaly_env(args.out, bin_dir, provider)
        if args.walk:
            walk(args, program, env, page, shots)
            say("every step passed; screenshots in %s" % shots)
        else:
            stay(args, program, env)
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


if __name__ == "__main__":
    sys.exit(main())
