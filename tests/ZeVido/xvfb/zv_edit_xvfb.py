#!/usr/bin/python3
"""The library's password box on a real X display (run under xvfb-run): Latin text typed with
xdotool under the US layout and Cyrillic text under the Russian one arrive whole; Backspace,
Delete, Home, End and Shift+Left edit and select; with the Russian layout as the only layout
Ctrl+C and Ctrl+X leave the clipboard to its owner and Ctrl+V pastes; the wheel scrolls the
multi-line editor."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gui", "xvfb"))
import window_smoke as x  # noqa: E402  (the program driver and the X helpers)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    runtime = tempfile.mkdtemp(prefix="zv-edit-")
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")
    x.run("setxkbmap", "us")

    program = x.Program(args.program, env)
    ready = program.expect("ready").split()[1:]
    password, memo, button = [(int(ready[i]), int(ready[i + 1])) for i in range(0, 6, 2)]
    ox, oy = x.window_origin("Tessaly edit")

    def at(point):
        return [str(ox + point[0]), str(oy + point[1])]

    def expect_text(text):
        line = program.expect("text ")
        if line != "text " + text:
            x.fail("the password box holds %r, not %r" % (line[5:], text))

    def expect_sel(first, last):
        line = ""
        while line != "sel %d %d" % (first, last):
            line = program.expect("sel ")

    def key(*names):
        for name in names:
            x.run("xdotool", "key", name)

    x.run("xdotool", "mousemove", *at(password), "click", "1")
    # Latin under the US layout, Cyrillic with the Russian layout's own keys (xdotool's spare
    # keycode for letters the layout lacks races with the window under load).
    x.run("xdotool", "type", "--delay", "40", "Secret ")
    for n in range(1, 8):
        expect_text("Secret "[:n])
    x.run("setxkbmap", "ru")
    x.run("xdotool", "type", "--delay", "40", "парольёж")
    for n in range(1, 9):
        expect_text("Secret " + "парольёж"[:n])

    key("BackSpace")
    expect_text("Secret парольё")
    key("Home")
    expect_sel(0, 0)
    key("Delete")
    expect_text("ecret парольё")
    key("End")
    expect_sel(13, 13)
    key("shift+Left", "shift+Left")
    expect_sel(11, 13)

    # The clipboard belongs to xclip, which serves it twice: Ctrl+V takes once, the check after.
    xclip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-loops", "2"], stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.stdin.write("вставка".encode())
    xclip.stdin.close()
    # Ctrl+C and Ctrl+X on the keys of C and X, which type Cyrillic letters under this layout.
    key("ctrl+Cyrillic_es", "ctrl+Cyrillic_che")
    key("ctrl+Cyrillic_em")
    # Ctrl+X reports a change like every keyboard clipboard command, but the text stays.
    line = ""
    while line != "text ecret паролвставка":
        line = program.expect("text ")
        if line not in ("text ecret парольё", "text ecret паролвставка"):
            x.fail("Ctrl+C, Ctrl+X and Ctrl+V left %r" % line[5:])
    held = x.run("xclip", "-selection", "clipboard", "-o")
    if held != "вставка":
        x.fail("the clipboard holds %r after Ctrl+C and Ctrl+X on a password" % held)
    xclip.wait(timeout=20)
    x.run("setxkbmap", "us")

    # One notch of the wheel down over the multi-line editor: three lines.
    x.run("xdotool", "mousemove", *at(memo), "click", "5")
    line = program.expect("top ")
    if line != "top 3":
        x.fail("one wheel notch moved the memo to %r" % line)

    x.run("xdotool", "mousemove", *at(button), "click", "1")
    program.expect("button")
    try:
        status = program.proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.proc.kill()
        x.fail("the program did not end after its button was clicked")
    if status != 0:
        x.fail("the program ended with status %d" % status)
    print("PASS")


if __name__ == "__main__":
    main()
