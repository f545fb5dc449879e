#!/usr/bin/python3
"""The library's controls on a real X display (run under xvfb-run): a two-line clipboard text
pasted with Ctrl+V under the Russian layout goes into the login box as one line and stays on the
clipboard as it was; a choice made with the mouse in the combo box's dropped list; a click on the
popup button."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

# The window host's smoke run drives its program the same way: its helpers serve here too (and the
# source tree gets no compiled copy of them).
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "gui", "xvfb"))
from window_smoke import Program, fail, run, window_origin  # noqa: E402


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
