#!/usr/bin/python3
"""The layer's Qt host on a real X display (run under xvfb-run): a click and typed text reach the
right control, Ctrl+V works with the Russian keyboard layout as the only layout, a click toggles a
check box and another one ends the program; a screenshot of the screen shows the form."""

import argparse
import os
import select
import subprocess
import sys
import tempfile
import time

FACE = (0xD4, 0xD0, 0xC8)
WHITE = (0xFF, 0xFF, 0xFF)


class Program:
    def __init__(self, path, env):
        self.proc = subprocess.Popen([path], stdout=subprocess.PIPE, env=env)
        PROGRAMS.append(self.proc)
        self.buffer = b""

    def expect(self, prefix, timeout=20.0):
        """The next output line that starts with `prefix`; earlier lines are skipped. A sanitizer
        build on a busy machine takes many seconds to start Qt and the font system."""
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


def ppm_pixel(path, x, y):
    with open(path, "rb") as f:
        data = f.read()
    # P6, width, height, maximum value, then RGB bytes.
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    width = int(fields[1])
    depth = 2 if int(fields[3]) > 255 else 1  # ImageMagick may write 16-bit samples
    pos += 1
    at = pos + (y * width + x) * 3 * depth
    return tuple(data[at + i * depth] for i in range(3))


PROGRAMS = []


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    for program in PROGRAMS:
        if program.poll() is None:
            program.kill()
            program.wait()
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    runtime = tempfile.mkdtemp(prefix="tv-smoke-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")
    run("setxkbmap", "us")

    program = Program(args.program, env)
    ready = program.expect("ready", timeout=45.0).split()[1:]
    edit, check, button, face = [(int(ready[i]), int(ready[i + 1])) for i in range(0, 8, 2)]
    ox, oy = window_origin("Tessaly smoke")

    def click(point):
        run("xdotool", "mousemove", str(ox + point[0]), str(oy + point[1]), "click", "1")

    # A click into the edit, then typed text: Cyrillic under the Russian layout, Latin under the
    # US one (each typed with the layout's own keys).
    click(edit)
    run("setxkbmap", "ru")
    run("xdotool", "type", "--delay", "20", "Привет")
    run("setxkbmap", "us")
    run("xdotool", "type", "--delay", "20", " abc")
    line = ""
    while line != "edit Привет abc":
        line = program.expect("edit ")

    # Ctrl+V with the Russian layout as the only layout: the V key yields a Cyrillic letter.
    run("setxkbmap", "ru")
    # xclip serves the selection from a child of its own until one paste took it.
    xclip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-loops", "1"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.communicate("вставка".encode(), timeout=20)
    run("xdotool", "key", "ctrl+Cyrillic_em")
    if program.expect("edit ") != "edit Привет abcвставка":
        fail("Ctrl+V under the Russian layout did not paste")
    run("setxkbmap", "us")

    click(check)
    if program.expect("check ") != "check 1":
        fail("the click did not check the box")

    shot_png = os.path.join(args.out, "window-smoke.png")
    shot_ppm = os.path.join(args.out, "window-smoke.ppm")
    run("import", "-window", "root", shot_png)
    run("import", "-window", "root", shot_ppm)
    for where, point, colour in (("form face", face, FACE), ("inside the edit", (edit[0] + 90, edit[1]), WHITE)):
        got = ppm_pixel(shot_ppm, ox + point[0], oy + point[1])
        if got != colour:
            fail("the screenshot shows %s at %s, not the %s %s" % (got, point, where, colour))
    print("screenshot:", shot_png)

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
