#!/usr/bin/env python3
"""scripts/run as a new user meets it, on the programs of an existing build: the one-shot run's
summary and exit code, the stay-up run ended by Ctrl-C (SIGINT to the whole foreground process
group, as a terminal sends it), and a run whose server dies at the start. After each, no process,
port or file of the run may be left: only the logs stay in the run directory.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from road import port_free

ARGS = None
WAIT = 300


def processes_naming(*needles):
    """Processes whose command line holds one of the needles."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace") + " "
        except OSError:
            continue
        if any(n in cmdline for n in needles):
            found.append("%s: %s" % (pid, cmdline))
    return found


def quorvel_ports(summary):
    """The browser port, the console and squid's port of a run's summary."""
    m = re.search(r"browser port 127\.0\.0\.1:(\d+), console 127\.0\.0\.1:(\d+), squid on 127\.0\.0\.1:(\d+)", summary)
    assert m, summary
    return {"browser port": int(m[1]), "console": int(m[2]), "squid on": int(m[3])}


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="quorvel-run-")
        os.chmod(self.tmp, 0o755)  # squid runs as its own user
        self.run_dir = os.path.join(self.tmp, "run")
        self.env = dict(os.environ, QV_NO_BUILD="1", QV_BUILD_DIR=ARGS.build, QV_RUN_DIR=self.run_dir)

    def tearDown(self):
        shutil.rmtree(self.tmp, True)

    def script(self, *args):
        return [os.path.join(ARGS.source, "scripts/run")] + list(args)

    def assert_nothing_left(self, summary, others=()):
        ports = {name: int(port) for name, port in re.findall(
            r"(browser port |console |squid on |acceleration server +|-> )127\.0\.0\.1:(\d+)", summary)}
        self.assertEqual(len(ports), 5, summary)
        server_port = ports.pop("acceleration server  ")
        self.assertTrue(port_free(server_port, socket.SOCK_DGRAM), "the server's port %d" % server_port)
        for name, port in ports.items():
            self.assertTrue(port_free(port), "%s %d is still taken" % (name, port))
        self.assertEqual(processes_naming(self.run_dir, "=127.0.0.1:%d " % ports["-> "]), [])
        self.assertEqual(sorted(os.listdir(self.run_dir)),
                         sorted(["origin.log", "quorvel.log", "quorvel.out.log", "server.log", *others]))
        self.assertEqual(os.listdir(self.tmp), ["run"])

    def test_once_prints_the_summary_and_leaves_nothing(self):
        # An earlier run's log goes; a file of the user's in the directory stays.
        os.makedirs(self.run_dir)
        for name in ("quorvel.log", "notes.txt"):
            with open(os.path.join(self.run_dir, name), "w") as f:
                f.write("earlier\n")
        p = subprocess.run(self.script("--once"), env=self.env, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        out = p.stdout
        self.assertRegex(out, r"\n  \[[^]]+\] Connecting as user \"demo\"\.\.\.\n  \[[^]]+\] Connected \(ping \d+ms\)\n")
        m = re.search(r"\n  fetched +(\d+) bytes, HTTP 200, identical to the origin's page\n"
                      r"  on the wire +(\d+) bytes from the server, (\d+) bytes to it \(UDP payload\)\n"
                      r"  compression +(\d+\.\d) : 1\n"
                      r"  round trip +\d+ ms at login \(ping\), \d+ ms for the whole fetch\n", out)
        self.assertTrue(m, out)
        fetched, wire_in, wire_out, ratio = int(m[1]), int(m[2]), int(m[3]), float(m[4])
        # The demo page is HTML: it must cross the link compressed, several times smaller.
        self.assertLess(wire_in * 3, fetched)
        self.assertGreater(wire_out, 0)
        self.assertAlmostEqual(ratio, fetched / wire_in, delta=0.06)
        self.assertIn("\n  UDP payload: %d/%d in/out bytes" % (wire_in, wire_out), out)
        self.assertRegex(out, r"\n  TCP: [1-9]\d*/[1-9]\d* out/in bytes")
        self.assertTrue(out.rstrip().endswith("Stopped; the logs are in " + self.run_dir), out)
        log = open(os.path.join(self.run_dir, "quorvel.log")).read()
        self.assertTrue(log.rstrip().endswith("Stopped"), log)
        self.assertNotIn("earlier", log)
        self.assert_nothing_left(out, others=["notes.txt"])
        self.assertEqual(open(os.path.join(self.run_dir, "notes.txt")).read(), "earlier\n")

        # A second run right away keeps every port the first had at its default: the first run's
        # closed connections (the console session's among them) still linger on them.
        again = subprocess.run(self.script("--once"), env=self.env, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        first, second = quorvel_ports(out), quorvel_ports(again.stdout)
        for name, default in (("browser port", 3128), ("console", 12123), ("squid on", 22110)):
            if first[name] == default:
                self.assertEqual(second[name], default, name)

    def test_stays_up_until_ctrl_c(self):
        out_file = tempfile.TemporaryFile("w+")
        self.addCleanup(out_file.close)
        # A session of its own, so that its process group gets the signal a terminal sends.
        p = subprocess.Popen(self.script(), env=self.env, stdout=out_file, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True)

        def output():
            out_file.seek(0)
            return out_file.read()

        deadline = time.monotonic() + WAIT
        while "stays up until Ctrl-C" not in output():
            self.assertIsNone(p.poll(), output())
            self.assertLess(time.monotonic(), deadline, output())
            time.sleep(0.1)
        # What the script tells the user to do works.
        command = re.search(r"\n    (curl -x http://127\.0\.0\.1:\d+ http://\S+)\n", output())
        self.assertTrue(command, output())
        body = subprocess.run(command[1].split() + ["-sS", "--max-time", "120"], capture_output=True, timeout=WAIT)
        self.assertEqual(body.returncode, 0, body.stderr)
        self.assertEqual(body.stdout, open(os.path.join(self.run_dir, "www/index.html"), "rb").read())

        # So does the console command it prints, on a machine with nc or without.
        console = re.search(r"\nThe console: (.+) \(try \"dc\"", output())
        self.assertTrue(console, output())
        session = subprocess.run(console[1], shell=True, input="dc\nquit\n", capture_output=True, text=True,
                                 timeout=60)
        self.assertIn("UDP payload: ", session.stdout, console[1])
        self.assertIn("Disconnecting", session.stdout, console[1])

        os.killpg(p.pid, signal.SIGINT)
        self.assertEqual(p.wait(WAIT), 0, output())
        self.assertTrue(output().rstrip().endswith("Stopped; the logs are in " + self.run_dir), output())
        self.assert_nothing_left(output())

    def test_a_failed_start_says_why_and_stops_what_it_started(self):
        # A build whose acceleration server dies at once; the origin is up by then.
        build = os.path.join(self.tmp, "build")
        os.makedirs(os.path.join(build, "service"))
        os.makedirs(os.path.join(build, "tools"))
        os.symlink(os.path.join(ARGS.build, "service/quorvel"), os.path.join(build, "service/quorvel"))
        server = os.path.join(build, "tools/qv_accel_server")
        with open(server, "w") as f:
            f.write("#!/bin/sh\necho 'cannot bind' >&2\nexit 3\n")
        os.chmod(server, stat.S_IRWXU)
        env = dict(self.env, QV_BUILD_DIR=build)
        p = subprocess.run(self.script("--once"), env=env, capture_output=True, text=True, timeout=WAIT)
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn("scripts/run: server ended while waiting for the acceleration server", p.stderr)
        self.assertIn("everything it started is stopped", p.stderr)
        self.assertEqual(processes_naming(self.run_dir), [])
        self.assertEqual(sorted(os.listdir(self.run_dir)), ["origin.log", "server.log"])
        self.assertIn("cannot bind", open(os.path.join(self.run_dir, "server.log")).read())

    def test_missing_programs_and_bad_arguments(self):
        env = dict(self.env, QV_BUILD_DIR=os.path.join(self.tmp, "nothing"))
        for args, env, message in ((["--once"], env, "no quorvel program in"),
                                   (["--fast"], self.env, "unknown argument '--fast'"),
                                   (["--once", "x"], self.env, "--once takes no arguments")):
            p = subprocess.run(self.script(*args), env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(p.returncode, 1, args)
            self.assertIn(message, p.stderr, args)
            self.assertEqual(p.stdout, "", args)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a build directory with quorvel and qv_accel_server")
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.build = os.path.abspath(ARGS.build)
    ARGS.source = os.path.abspath(ARGS.source)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
