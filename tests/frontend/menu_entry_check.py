#!/usr/bin/python3
"""What `cmake --install` gives the desktop for Tessaly, installed under a prefix with a blank in
its path: the menu entry passes desktop-file-validate, names the icon and the installed program,
and GIO starts that program from it (a stand-in that records its start replaces the real one);
the icon theme holds the icon at every size the program carries. The autostart entry Tessaly
writes itself has its own test.

usage: menu_entry_check.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SIZES = (16, 32, 48, 64)


def main():
    build = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tv-menu-entry-")
    failures = []
    try:
        prefix = os.path.join(work, "my apps")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        entry = os.path.join(prefix, "share", "applications", "tessaly.desktop")
        result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        if result.returncode != 0 or result.stdout + result.stderr:
            failures.append("desktop-file-validate: " + result.stdout + result.stderr)
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        program = os.path.join(prefix, "bin", "tessaly")
        for line in ('Exec="%s"' % program, "Icon=tessaly", "Name=Velotra"):
            if line not in lines:
                failures.append("the entry has no line %r: %r" % (line, lines))
        for size in SIZES:
            icon = os.path.join(prefix, "share", "icons", "hicolor", "%dx%d" % (size, size), "apps", "tessaly.png")
            if not os.path.isfile(icon):
                failures.append("no icon " + icon)

        # GIO reads Exec as a desktop session does.
        started = os.path.join(work, "started")
        with open(program, "w") as f:
            f.write('#!/bin/sh\necho "$0" > "%s"\n' % started)
        os.chmod(program, 0o755)
        env = {"PATH": "/usr/bin:/bin", "HOME": work}
        subprocess.run(["gio", "launch", entry], check=True, env=env, timeout=30)
        deadline = time.monotonic() + 10
        while not os.path.exists(started) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(started):
            failures.append("gio launch did not start " + program)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("menu-entry-check: FAILED: " + failure)
    if not failures:
        print("menu-entry-check: the menu entry and the icons are installed and start the program")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
