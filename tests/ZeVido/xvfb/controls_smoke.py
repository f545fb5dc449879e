#!/usr/bin/python3
"""The library's controls on a real X display (run under xvfb-run): a two-line clipboard text
pasted with Ctrl+V under the Russian layout goes into the login box as one line and stays on the
clipboard as it was; a choice made with the mouse in the combo box's dropped list; a click on the
popup button."""

import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

PROGRAMS = []


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    for program in PROGRAMS:
        if program.poll() is None:
            program.kill()
            program.wait()
    sys.exit(1)


class Program:
    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], stdout=subprocess.PIPE, env=env)
        PROGRAMS.append(self.proc)
        self.buffer = b""

    def expect(self, prefix, timeout=10.0):
        """The next output line that starts with `prefix`; earlier lines are skipped."""
        deadline = time.monotonic() + timeout
        while True:
            while b"\n" in self.buffer:
                line, self.buffer = self.buffer.split(b"\n", 1)
                text = line.decode("utf-8")
                print("program:", text)
                if text.startswith(prefix):
                    return text
            left = deadline - time.monotonic()
            if left <= 0:
                fail("no line %r from the program" % prefix)
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 4096)
                if not chunk:
                    fail("the program ended before %r (status %s)" % (prefix, self.proc.wait()))
                self.buffer += chunk


def run(*command, input=None):
    result = subprocess.run(command, input=input, capture_output=True, timeout=20)
    if result.returncode != 0:
        fail("%s: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    return result.stdout.decode()


def window_origin(name):
    window = run("xdotool", "search", "--sync", "--onlyvisible", "--name", name).split()[0]
    shell = dict(line.split("=", 1) for line in run("xdotool", "getwindowgeometry", "--shell", window).split())
    return int(shell["X"]), int(shell["Y"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    runtime = tempfile.mkdtemp(prefix="zv-smoke-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")
    run("setxkbmap", "us")

    program = Program(args.program, env)
    ready = [int(v) for v in program.expect("ready").split()[1:]]
    login, combo_button, second_item, button = [(ready[i], ready[i + 1]) for i in range(0, 8, 2)]
    ox, oy = window_origin("Tessaly controls")

    def click(point):
        run("xdotool", "mousemove", str(ox + point[0]), str(oy + point[1]), "click", "1")

    # A two-line text on the clipboard (xclip keeps serving it from a child of its own), pasted
    # with Ctrl+V while the Russian layout is the only layout.
    clipboard = "user\r\nname\n"
    xclip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.communicate(clipboard.encode(), timeout=20)
    click(login)
    run("setxkbmap", "ru")
    run("xdotool", "key", "ctrl+Cyrillic_em")
    if program.expect("login ") != "login username":
        fail("Ctrl+V did not paste the lines joined")
    run("setxkbmap", "us")
    if run("xclip", "-selection", "clipboard", "-o") != clipboard:
        fail("the paste changed the clipboard")

    click(combo_button)
    time.sleep(0.5)
    click(second_item)
    if program.expect("combo ") != "combo 1 Через прокси":
        fail("the click in the dropped list did not choose the second item")

    click(button)
    program.expect("button")
    try:
        status = program.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.proc.kill()
        fail("the program did not end after its button was clicked")
    if status != 0:
        fail("the program ended with status %d" % status)
    print("PASS")


if __name__ == "__main__":
    main()
