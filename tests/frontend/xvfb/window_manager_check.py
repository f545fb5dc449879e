#!/usr/bin/python3
"""Tessaly's window under a real window manager (openbox on Xvfb), in every layout, at scale 1 and 2.

For each display (1024x768 at QT_SCALE_FACTOR 1 and 2, and 2048x1536 at scale 2, the same screen
in logical pixels) it starts Xvfb on a display number of its own, openbox on it, and the built
tessaly in fresh program directories, and brings the window into each layout as a user does,
with xdotool: configured (collapsed, then "Настройки >>" expanded), the first run with the VPN
(step 1, step 2, finished) and without it (step 2, then "Далее >>", which reports in the error box
that the machine has no network card). In each it checks what the window manager was told and
did:
  - the frame offers no maximise and no resize (_NET_WM_ALLOWED_ACTIONS), WM_NORMAL_HINTS fix
    the size, and neither a resize request (xdotool windowsize) nor a double click on the title
    bar changes it;
  - the frame (_NET_FRAME_EXTENTS around the client) lies inside the work area (_NET_WORKAREA);
    a window taller than the work area (the expanded layout at scale 2 on a 768-pixel screen)
    keeps its title bar at the work area's top;
  - _NET_WM_ICON carries the program's icon at 16, 32, 48 and 64 pixels (times the scale).
Screenshots of every layout go to --out. Run it inside private network and process namespaces
(Tessaly ends processes by name when it closes). Exit status 0 when every check holds.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gui", "tray"))
from tray_bus_peer import start_xvfb  # noqa: E402

TITLE = "Velotra 0.5.0.26"
# (screen, scale) pairs
DISPLAYS = [("1024x768x24", 1), ("1024x768x24", 2), ("2048x1536x24", 2)]
# Client sizes of the layouts (the form's outer sizes less the 8 x 34 its frame counts).
COLLAPSED, EXPANDED = (402, 156), (402, 610)
STEP1, STEP2, STEP2_VPN, FINISHED = (402, 251), (402, 226), (402, 196), (402, 206)
ICON_SIZES = (16, 32, 48, 64)

FAILURES = []


def say(text):
    print("window-manager-check: " + text, flush=True)


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        say("FAILED: " + what)
    return ok


def run(*argv, env=None):
    result = subprocess.run(argv, capture_output=True, timeout=30, env=env)
    if result.returncode != 0:
        raise RuntimeError("%s: %s" % (" ".join(argv), result.stderr.decode(errors="replace").strip()))
    return result.stdout.decode(errors="replace")


def wait_for(what, probe, timeout=30.0):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.1)


def numbers(text):
    return [int(n) for n in re.findall(r"-?\d+", text)]


class Desktop:
    """Xvfb and openbox; the work area."""

    def __init__(self, screen, home):
        self.xvfb, self.display = start_xvfb(screen)
        self.env = dict(os.environ, DISPLAY=self.display, HOME=home)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_for("openbox", lambda: "window id" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"))
        area = numbers(wait_for("the work area", lambda: self.xprop("-root", "_NET_WORKAREA").partition("=")[2]))
        self.area = area[:4]  # x, y, width, height of the first desktop

    def xprop(self, *args):
        result = subprocess.run(["xprop", *args], capture_output=True, env=self.env, timeout=30)
        return result.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return run("xdotool", *args, env=self.env)

    def stop(self):
        for proc in (self.wm, self.xvfb):
            proc.terminate()
            proc.wait()


class Tessaly:
    """The program in a program directory of its own; its main window."""

    def __init__(self, desktop, args, scale, configured, workdir):
        self.desktop = desktop
        self.scale = scale
        program_dir = os.path.join(workdir, "program")
        os.makedirs(program_dir)
        shutil.copy2(args.tessaly, program_dir)
        if configured:
            with open(os.path.join(program_dir, "quorvel.ini"), "w", newline="") as f:
                f.write("[Options]\r\nLogin=user1\r\nPassword=pw1\r\nRemoteServerAddr=127.0.0.1\r\n")
        env = dict(desktop.env, QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=str(scale), GSETTINGS_BACKEND="keyfile",
                   XDG_CONFIG_HOME=os.path.join(workdir, "config"), XDG_RUNTIME_DIR=os.path.join(workdir, "runtime"),
                   TESSALY_PROVIDER_HOST=args.provider)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        self.log = open(os.path.join(workdir, "tessaly.log"), "wb")
        self.proc = subprocess.Popen([os.path.join(program_dir, "tessaly")], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT)
        self.id = wait_for("the window", lambda: self.windows()[:1])[0]

    def windows(self):
        try:
            return self.desktop.xdotool("search", "--onlyvisible", "--name", TITLE).split()
        except RuntimeError:
            return []

    def geometry(self, window=None):
        info = run("xwininfo", "-id", window or self.id, env=self.desktop.env)
        get = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
        return get("Absolute upper-left X"), get("Absolute upper-left Y"), get("Width"), get("Height")

    def wait_for_size(self, size, what):
        want = (size[0] * self.scale, size[1] * self.scale)
        wait_for(what, lambda: self.geometry()[2:] == want)
        time.sleep(0.5)  # the frame check after the window is painted

    def click(self, x, y, window=None):
        """A click at a point of the client area, in the layout's own pixels."""
        self.desktop.xdotool("mousemove", "--window", window or self.id, str(x * self.scale), str(y * self.scale),
                             "click", "1")
        time.sleep(0.3)

    def type_into(self, x, y, text):
        self.click(x, y)
        self.desktop.xdotool("type", "--delay", "20", text)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()


def check_frame(desktop, tessaly, window, name, shots, main=True):
    """The checks of one layout: placement and icon for every window of the program, the fixed
    frame for the main window."""
    x, y, w, h = tessaly.geometry(window)
    left, right, top, bottom = numbers(desktop.xprop("-id", window, "_NET_FRAME_EXTENTS").partition("=")[2])
    frame = (x - left, y - top, w + left + right, h + top + bottom)
    ax, ay, aw, ah = desktop.area
    say("%s: client %dx%d at %d,%d; frame %dx%d at %d,%d; work area %dx%d at %d,%d"
        % (name, w, h, x, y, frame[2], frame[3], frame[0], frame[1], aw, ah, ax, ay))
    check(frame[0] >= ax and frame[0] + frame[2] <= ax + aw, name + ": the frame lies across the work area's side")
    if frame[3] <= ah:
        check(frame[1] >= ay and frame[1] + frame[3] <= ay + ah, name + ": the frame leaves the work area")
    else:
        check(frame[1] == ay, name + ": taller than the work area, its title bar is not at the work area's top")

    # Qt hands the window manager the icon's pictures at the sizes of the screen's pixels: each
    # size times the scale, the largest picture where the icon has none that large.
    icon = desktop.xprop("-id", window, "_NET_WM_ICON")
    sizes = {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", icon) if w == h}
    expected = {min(size * tessaly.scale, max(ICON_SIZES)) for size in ICON_SIZES}
    check(sizes == expected, name + ": _NET_WM_ICON holds the sizes %s, not %s" % (sorted(sizes), sorted(expected)))
    if main:
        check_fixed(desktop, tessaly, window, name, (x, y, w, h), top)
    run("import", "-window", "root", os.path.join(shots, name + ".png"), env=desktop.env)


def check_fixed(desktop, tessaly, window, name, client, top):
    """Minimise, but neither maximise nor resize."""
    x, y, w, h = client
    actions = desktop.xprop("-id", window, "_NET_WM_ALLOWED_ACTIONS")
    check("_NET_WM_ACTION_MINIMIZE" in actions, name + ": no minimise action: " + actions)
    for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"):
        check(action not in actions, name + ": the window manager offers " + action)
    hints = desktop.xprop("-id", window, "WM_NORMAL_HINTS")
    minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", hints)
    check(minimum and maximum and minimum.groups() == maximum.groups() == (str(w), str(h)),
          name + ": WM_NORMAL_HINTS do not fix the size at %dx%d: %s" % (w, h, hints.strip()))
    desktop.xdotool("windowsize", window, str(w + 200), str(h + 100))
    time.sleep(0.5)
    # openbox's title bar: a double click maximises a window that may be maximised. Its default
    # title layout keeps a maximise button between minimise and close, disabled for this window
    # (and drawn like the others by Debian's default theme): a click on it must do nothing.
    desktop.xdotool("mousemove", str(x + w // 2), str(y - top // 2), "click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.5)
    desktop.xdotool("mousemove", str(x + w - 26), str(y - top // 2), "click", "1")
    time.sleep(0.5)
    check(tessaly.geometry(window) == client, name + ": moved or resized to %s" % (tessaly.geometry(window),))


def walk(desktop, args, scale, screen, workdir, shots):
    tag = "%s-scale%d" % (screen.split("x")[0] + "x" + screen.split("x")[1], scale)

    # Configured: collapsed, then the settings shown ("Настройки >>").
    t = Tessaly(desktop, args, scale, True, os.path.join(workdir, tag + "-configured"))
    try:
        t.wait_for_size(COLLAPSED, "the collapsed layout")
        check_frame(desktop, t, t.id, tag + "-configured", shots)
        t.click(8 + 96, 129 + 12)
        t.wait_for_size(EXPANDED, "the expanded layout")
        check_frame(desktop, t, t.id, tag + "-configured-expanded", shots)
    finally:
        t.stop()

    for vpn in (True, False):
        t = Tessaly(desktop, args, scale, False, os.path.join(workdir, tag + ("-vpn" if vpn else "-card")))
        try:
            t.wait_for_size(STEP1, "the first run's first step")
            if vpn:
                check_frame(desktop, t, t.id, tag + "-first-run-step1", shots)
            # Group 1 stands at 78: login, password, connection type, "Далее >>".
            t.type_into(8 + 16 + 40, 78 + 40 + 10, "user1")
            t.type_into(8 + 16 + 40, 78 + 89 + 10, "pw1")
            if vpn:
                t.click(8 + 168 + 60, 78 + 89 + 10)
                desktop.xdotool("key", "Down")
                time.sleep(0.3)
            t.click(8 + 213 + 80, 78 + 128 + 12)
            t.wait_for_size(STEP2_VPN if vpn else STEP2, "the first run's second step")
            check_frame(desktop, t, t.id, tag + ("-first-run-step2-vpn" if vpn else "-first-run-step2"), shots)
            # Group 2 at 78: "Далее >>".
            t.click(8 + 256 + 60, 78 + 72 + 12)
            if vpn:
                t.wait_for_size(FINISHED, "the finished first run")
                check_frame(desktop, t, t.id, tag + "-first-run-finished", shots)
            else:
                box = wait_for("the error box", lambda: [w for w in t.windows() if w != t.id][:1])[0]
                time.sleep(0.5)
                check_frame(desktop, t, box, tag + "-error-box", shots, main=False)
        finally:
            t.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessaly", required=True)
    parser.add_argument("--standin", required=True, help="tools/provider_standin.py")
    parser.add_argument("--out", required=True, help="the screenshots' folder")
    args = parser.parse_args()

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    workdir = tempfile.mkdtemp(prefix="tv-window-manager-")
    standin = subprocess.Popen([sys.executable, "-u", args.standin, "--listen", "127.0.0.1:0"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        first = standin.stdout.readline().decode()
        args.provider = re.match(r"listening (\S+)", first).group(1)
        for screen, scale in DISPLAYS:
            home = os.path.join(workdir, "home-%s-%d" % (screen, scale))
            os.makedirs(home)
            desktop = Desktop(screen, home)
            try:
                say("display %s at scale %d: work area %s" % (screen, scale, desktop.area))
                walk(desktop, args, scale, screen, workdir, args.out)
            finally:
                desktop.stop()
    finally:
        standin.terminate()
        standin.wait()
        shutil.rmtree(workdir, ignore_errors=True)
    if FAILURES:
        say("%d check(s) failed; screenshots in %s" % (len(FAILURES), args.out))
        return 1
    say("every check held; screenshots in %s" % args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
