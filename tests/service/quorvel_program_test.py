"""The quorvel program run as users and service managers run it: command line, service
commands against a stand-in systemctl (and the unit checked by systemd-analyze), service mode
with a notify socket of our own, console signals, "-k stop" between two processes, and a bad
configuration.

Usage: quorvel_program_test.py --quorvel PATH [unittest arguments]
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

QUORVEL = None
WAIT = 30.0

VERSION = "%s version 0.5.0.26\n"
USAGE = (
    "\nUsage:  quorvel -?                              or\n"
    "        quorvel -h                              or\n"
    "        quorvel -help                           to show this help page\n"
    "        quorvel -V                              or\n"
    "        quorvel --version                       to show the version\n\n"
    "        quorvel                                 to run as application\n\n"
    "        quorvel -install [service-name]         to install service (automatic start)\n"
    "        quorvel -installmanual [service-name]   to install service (manual start)\n"
    "        quorvel -uninstall [service-name]       to uninstall service\n"
    "        quorvel -start [service-name]           to start installed service\n"
    "        quorvel -stop [service-name]            to stop installed service\n"
    "        quorvel -restart [service-name]         to restart installed service\n"
    "        quorvel -app                            to run as application\n"
    "        quorvel -k stop                         to stop the running instance of this program\n\n")
BAD = "\nBad command line!\n"

# Answers like systemctl for the verbs the program uses, logs every call and keeps each
# service's state in a file.
FAKE_SYSTEMCTL = r"""#!/bin/sh
echo "$*" >> "$FAKE_LOG"
state="$FAKE_STATE/$(echo "$*" | sed 's/.* //')"
case "$1" in
  show) if [ -f "$QUORVEL_UNIT_DIR/$5" ]; then echo loaded; else echo not-found; fi ;;
  is-active) s=$(cat "$state" 2>/dev/null || echo inactive); echo "$s"; [ "$s" = active ] ;;
  start) if [ -n "$FAKE_FAIL_START" ]; then echo "Job for $2 failed." >&2; exit 1; fi; echo active > "$state" ;;
  stop) echo inactive > "$state" ;;
esac
"""


def place_program(folder):
    """The program as folder/quorvel (a hard link where possible: the program finds its
    configuration and its own path through the name it was started by)."""
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "quorvel")
    try:
        os.link(QUORVEL, target)
    except OSError:
        shutil.copy2(QUORVEL, target)
    return target


def run(argv, env=None, timeout=120, cwd=None):
    p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout,
                       stdin=subprocess.DEVNULL, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def wait_for(condition, what):
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Home:
    """A folder with the program, its configuration and its log."""

    def __init__(self, test, ini=""):
        self.dir = tempfile.mkdtemp(prefix="quorvel-home-")
        test.addCleanup(shutil.rmtree, self.dir, True)
        self.program = place_program(self.dir)
        with open(os.path.join(self.dir, "quorvel.ini"), "w") as f:
            # Every port the system's choice and no caching proxy: instances run side by side.
            f.write("[Options]\nLogFile=quorvel.log\nLogRotation=false\nEnableLocalProxy=false\n"
                    "LocalProxyPort=0\nLocalQuorvelPort=0\nLocalClientPort=0\n" + ini)
        self.log = os.path.join(self.dir, "quorvel.log")
        self.processes = []
        test.addCleanup(self.kill_all)

    def start(self, args=(), env=None):
        out = open(os.path.join(self.dir, "out-%d.txt" % len(self.processes)), "w+")
        p = subprocess.Popen([self.program] + list(args), env=env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL)
        p.out = out
        self.processes.append(p)
        return p

    def output(self, p):
        p.out.flush()
        with open(p.out.name) as f:
            return f.read()

    def log_text(self):
        try:
            with open(self.log) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, text, count=1):
        wait_for(lambda: self.log_text().count(text) >= count, repr(text) + " in the log")

    def kill_all(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
                p.wait()
            p.out.close()


def queue_files(home):
    """The files of the signal queue of the instance that runs with home's configuration, as they
    are in /dev/shm now: the queue and its lock file, named after the configuration file's path."""
    digest = 0xcbf29ce484222325
    for byte in os.path.realpath(os.path.join(home.dir, "quorvel.ini")).encode():
        digest = ((digest ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    name = "QuorvelSignals_CB157509B3A34DFDAB31333E9D2AB18F_%016X" % digest
    return [f for f in (name, name + ".lock") if os.path.exists(os.path.join("/dev/shm", f))]


class CommandLineTest(unittest.TestCase):
    def test_switches(self):
        cases = [
            (["-h"], 0, VERSION % "Quorvel" + USAGE),
            (["/HELP"], 0, VERSION % "Quorvel" + USAGE),
            (["-?"], 0, VERSION % "Quorvel" + USAGE),
            (["--help"], 0, VERSION % "Quorvel" + USAGE),
            (["--version"], 0, VERSION % "Quorvel"),
            (["--VERSION"], 0, VERSION % "Quorvel"),
            (["-version"], 0, VERSION % "Quorvel"),
            (["-V"], 0, VERSION % "Quorvel"),
            (["/v"], 0, VERSION % "Quorvel"),
            (["-V", "x"], 1, BAD + VERSION % "x" + USAGE),
            # Help and the version only as the sole argument; a second word names the service.
            (["-h", "x"], 1, BAD + VERSION % "x" + USAGE),
            (["--version", "x"], 1, BAD + VERSION % "x" + USAGE),
            (["install"], 1, BAD + VERSION % "Quorvel" + USAGE),
            (["-install", "a", "b"], 1, BAD + VERSION % "a" + USAGE),
            (["-bogus"], 1, BAD + VERSION % "Quorvel" + USAGE),
            (["-k"], 1, "Error: no signal specified after -k option\n"),
            (["-K", "STOP"], 1, 'Error: unknown signal "STOP" specified after -k option\n'),
            (["/k", "Stop", "-k"], 1, 'Error: unknown signal "Stop" specified after -k option\n'
                                      "Error: no signal specified after -k option\n"),
            (["-kx", "stop"], 1, BAD + VERSION % "stop" + USAGE),
        ]
        for args, code, out in cases:
            with self.subTest(args=args):
                self.assertEqual(run([QUORVEL] + args)[:2], (code, out))

    def test_app_prints_given_name_and_runs(self):
        home = Home(self)
        p = home.start(["-app", "x"])
        home.wait_log("Started")
        self.assertEqual(home.output(p), VERSION % "x" + "Press Ctrl-C or Ctrl-Break to exit\n")
        p.send_signal(signal.SIGINT)
        self.assertEqual(p.wait(WAIT), 0)
        # Without the caching proxy (and its folders) a run has no error to log, the stop neither.
        self.assertNotIn("Error", home.log_text())


def signal_masks(pid):
    """The blocked and ignored signal sets of the process's main thread."""
    masks = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("SigBlk", "SigIgn"):
                masks[key] = int(value, 16)
    return masks


def signal_bits(*signals):
    return sum(1 << (s - 1) for s in signals)


class ConsoleSignalsTest(unittest.TestCase):
    def test_console_signals_blocked_and_pipe_ignored(self):
        # The console signals are taken by a thread with sigwait, never by a handler; a write to a
        # peer that went away is an error, not the end of the program.
        home = Home(self)
        p = home.start()
        home.wait_log("Started")
        masks = signal_masks(p.pid)
        console = signal_bits(signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM)
        self.assertEqual(masks["SigBlk"] & console, console)
        self.assertTrue(masks["SigIgn"] & signal_bits(signal.SIGPIPE))
        p.send_signal(signal.SIGINT)
        self.assertEqual(p.wait(WAIT), 0)

    def test_each_console_signal_stops_cleanly(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                home = Home(self)
                p = home.start()
                home.wait_log("Started")
                p.send_signal(sig)
                self.assertEqual(p.wait(WAIT), 0)
                self.assertIn("Stopping...", home.log_text())
                self.assertTrue(home.log_text().rstrip().endswith("Stopped"), home.log_text())


class StopSignalTest(unittest.TestCase):
    def test_k_stop_reaches_running_instance_after_other_invocations(self):
        home = Home(self)
        p = home.start()
        home.wait_log("Started")
        # Neither of these may cut the running instance off its signal queue.
        self.assertEqual(run([home.program, "--version"])[0], 0)
        self.assertEqual(run([home.program, "-h"])[0], 0)
        sent = time.monotonic()
        self.assertEqual(run([home.program, "-k", "stop"])[:2], (0, ""))
        self.assertEqual(p.wait(WAIT), 42)
        elapsed = time.monotonic() - sent
        self.assertLess(elapsed, WAIT)
        sys.stderr.write("stopped %.3f s after -k stop returned\n" % elapsed)
        self.assertIn("Stopped", home.log_text())

    def test_full_queue_is_an_error_not_a_hang(self):
        home = Home(self)
        p = home.start()
        home.wait_log("Started")
        # A stopped instance consumes nothing; the queue holds 100 signals.
        p.send_signal(signal.SIGSTOP)
        try:
            self.assertEqual(run([home.program] + ["-k", "stop"] * 100)[:2], (0, ""))
            self.assertEqual(run([home.program, "-k", "stop"])[:2],
                             (1, "Error: can not send stop signal\nReason: The signal queue is full\n"))
        finally:
            p.send_signal(signal.SIGCONT)
        self.assertEqual(p.wait(WAIT), 42)

    def test_k_stop_reaches_only_the_instance_of_its_configuration(self):
        one, other = Home(self), Home(self)
        p, q = one.start(), other.start()
        one.wait_log("Started")
        other.wait_log("Started")
        # The instance meant cannot take the signal while it is paused; the other one, which
        # can, must leave it alone.
        q.send_signal(signal.SIGSTOP)
        try:
            self.assertEqual(run([other.program, "-k", "stop"])[:2], (0, ""))
            time.sleep(1.0)
            self.assertIsNone(p.poll(), "the stop meant for the other instance stopped this one")
        finally:
            q.send_signal(signal.SIGCONT)
        self.assertEqual(q.wait(WAIT), 42)
        # Another spelling of the same program's path reaches the same instance.
        self.assertEqual(run(["./quorvel", "-k", "stop"], cwd=one.dir)[:2], (0, ""))
        self.assertEqual(p.wait(WAIT), 42)

    def test_k_stop_without_instance_says_so(self):
        home = Home(self)
        self.assertEqual(run([home.program, "-k", "stop"])[:2],
                         (1, "Error: can not send stop signal\nReason: No running instance\n"))
        # An instance of another configuration is not this one.
        other = Home(self)
        other.start()
        other.wait_log("Started")
        self.assertEqual(run([home.program, "-k", "stop"])[:2],
                         (1, "Error: can not send stop signal\nReason: No running instance\n"))


class SignalQueueFilesTest(unittest.TestCase):
    """The signal queue lives in /dev/shm as long as its instance runs, whichever way it stops."""

    def service(self, home):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(sock.close)
        path = os.path.join(home.dir, "notify")
        sock.bind(path)
        sock.settimeout(WAIT)
        p = home.start(["qvshm"], env=dict(os.environ, QUORVEL_SERVICE_MODE="1", NOTIFY_SOCKET=path,
                                             RUNTIME_DIRECTORY=home.dir))
        self.assertEqual(sock.recv(256), b"READY=1")
        return p

    def console(self, home):
        p = home.start()
        home.wait_log("Started")
        return p

    def test_a_clean_stop_takes_the_queue_away(self):
        def k_stop(home, p):
            self.assertEqual(run([home.program, "-k", "stop"])[:2], (0, ""))
        for mode, start, stop, code in (("console", self.console, k_stop, 42),
                                        ("console", self.console, lambda home, p: p.terminate(), 0),
                                        ("service", self.service, k_stop, 0),
                                        ("service", self.service, lambda home, p: p.terminate(), 0)):
            with self.subTest(mode=mode, stop="-k stop" if stop is k_stop else "SIGTERM"):
                home = Home(self)
                p = start(home)
                self.assertEqual(len(queue_files(home)), 2, "the running instance's queue and lock")
                stop(home, p)
                self.assertEqual(p.wait(WAIT), code)
                self.assertEqual(queue_files(home), [])
        # A "-k stop" that finds no instance leaves nothing behind either.
        home = Home(self)
        self.assertEqual(run([home.program, "-k", "stop"])[0], 1)
        self.assertEqual(queue_files(home), [])

    def test_a_second_instance_leaves_the_first_one_its_queue(self):
        home = Home(self)
        first = self.console(home)
        second = home.start()
        home.wait_log("Started", 2)
        second.terminate()
        self.assertEqual(second.wait(WAIT), 0)
        self.assertEqual(len(queue_files(home)), 2)
        self.assertEqual(run([home.program, "-k", "stop"])[:2], (0, ""))
        self.assertEqual(first.wait(WAIT), 42)
        self.assertEqual(queue_files(home), [])

    def test_what_a_killed_instance_left_goes(self):
        home = Home(self)
        p = self.console(home)
        p.kill()
        p.wait()
        self.assertEqual(len(queue_files(home)), 2, "a killed process takes nothing away")
        # The next instance takes the queue over, "-k stop" reaches it, and its stop clears up.
        p = home.start()
        home.wait_log("Started", 2)
        self.assertEqual(run([home.program, "-k", "stop"])[:2], (0, ""))
        self.assertEqual(p.wait(WAIT), 42)
        self.assertEqual(queue_files(home), [])
        # With no instance after the killed one, "-k stop" says so and clears up.
        p = home.start()
        home.wait_log("Started", 3)
        p.kill()
        p.wait()
        self.assertEqual(run([home.program, "-k", "stop"])[:2],
                         (1, "Error: can not send stop signal\nReason: No running instance\n"))
        self.assertEqual(queue_files(home), [])


class BadConfigurationTest(unittest.TestCase):
    def test_bad_value_names_key_and_value_and_fails(self):
        for args, env in (([], None), (["qvbad"], dict(os.environ, QUORVEL_SERVICE_MODE="1"))):
            with self.subTest(service_mode=bool(env)):
                home = Home(self, "LogLevel=abc\n")
                if env:
                    env["RUNTIME_DIRECTORY"] = home.dir
                code, out, err = run([home.program] + args, env=env)
                self.assertEqual(code, 1)
                self.assertIn("Error: in option 'Options.LogLevel': invalid option value 'abc'\n", err)
                # Nothing started: no log file was opened.
                self.assertFalse(os.path.exists(home.log))


class ServiceModeTest(unittest.TestCase):
    def notify_socket(self, folder):
        s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(s.close)
        path = os.path.join(folder, "notify")
        s.bind(path)
        s.settimeout(WAIT)
        return s, path

    def service_env(self, home, notify):
        env = dict(os.environ, QUORVEL_SERVICE_MODE="1", NOTIFY_SOCKET=notify, RUNTIME_DIRECTORY=home.dir)
        return env

    def test_ready_single_instance_and_stop(self):
        home = Home(self)
        sock, path = self.notify_socket(home.dir)
        env = self.service_env(home, path)
        p = home.start(["qvsvc"], env=env)
        self.assertEqual(sock.recv(256), b"READY=1")
        code, out, err = run([home.program, "qvsvc"], env=env)
        self.assertEqual((code, out, err), (1, "", "Error: can not start service 'qvsvc'\n"
                                                    "Reason: Multiple running service instances are not allowed\n"))
        # Another name is another service.
        other_sock, other_path = self.notify_socket(tempfile.mkdtemp(dir=home.dir))
        other = home.start(["qvother"], env=self.service_env(home, other_path))
        self.assertEqual(other_sock.recv(256), b"READY=1")
        other.terminate()
        self.assertEqual(other_sock.recv(256), b"STOPPING=1")
        self.assertEqual(other.wait(WAIT), 0)

        p.terminate()
        self.assertEqual(sock.recv(256), b"STOPPING=1")
        self.assertEqual(p.wait(WAIT), 0)
        self.assertTrue(home.log_text().rstrip().endswith("Stopped"), home.log_text())

    def test_k_stop_is_a_clean_stop_of_a_service(self):
        home = Home(self)
        sock, path = self.notify_socket(home.dir)
        p = home.start(["qvsvc"], env=self.service_env(home, path))
        self.assertEqual(sock.recv(256), b"READY=1")
        self.assertEqual(run([home.program, "-k", "stop"])[:2], (0, ""))
        self.assertEqual(p.wait(WAIT), 0)

    def test_invalid_name_refused_before_it_becomes_a_path(self):
        home = Home(self)
        code, out, err = run([home.program, "../x"], env=self.service_env(home, ""))
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("Error: can not start service '../x'\nReason: Invalid service name"), err)
        self.assertFalse(os.path.exists(os.path.join(home.dir, "../x.lock")))


class ServiceCommandsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quorvel-svc-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.units = os.path.join(self.dir, "units")
        state = os.path.join(self.dir, "state")
        os.makedirs(self.units)
        os.makedirs(state)
        systemctl = os.path.join(self.dir, "systemctl")
        with open(systemctl, "w") as f:
            f.write(FAKE_SYSTEMCTL)
        os.chmod(systemctl, 0o755)
        self.calls = os.path.join(self.dir, "calls.log")
        self.env = dict(os.environ, QUORVEL_UNIT_DIR=self.units, QUORVEL_SYSTEMCTL=systemctl,
                        FAKE_LOG=self.calls, FAKE_STATE=state)
        # A program path with blanks and characters systemd would otherwise expand.
        self.program = place_program(os.path.join(self.dir, "Program Files %h $HOME"))

    def quorvel(self, *args, env=None):
        open(self.calls, "w").close()
        code, out, err = run([self.program] + list(args), env=env or self.env)
        with open(self.calls) as f:
            return code, out, f.read().splitlines()

    def test_verbs(self):
        unit = os.path.join(self.units, "qv.service")
        self.assertEqual(self.quorvel("-install", "qv"),
                         (0, "Installing service 'qv'...\nService 'qv' is installed\n",
                          ["daemon-reload", "enable qv.service"]))
        with open(unit) as f:
            text = f.read()
        self.assertIn('\nExecStart="%s" "qv"\n' % self.program.replace("%", "%%"), text)
        self.assertIn("\nType=notify\n", text)
        self.assertIn("\nEnvironment=QUORVEL_SERVICE_MODE=1\n", text)

        self.assertEqual(self.quorvel("-INSTALL", "qv"),
                         (1, "Installing service 'qv'...\nError: can not create service qv\n"
                             "Reason: The specified service already exists.\n", []))
        self.assertEqual(self.quorvel("/installmanual", "manual"),
                         (0, "Installing service 'manual'...\nService 'manual' is installed\n", ["daemon-reload"]))
        code, out, calls = self.quorvel("-install", "a/b")
        self.assertEqual(code, 1)
        self.assertTrue(out.startswith("Installing service 'a/b'...\nError: can not create service a/b\n"
                                       "Reason: Invalid service name"), out)
        # systemd runs no program whose path holds a quote or a backslash: no unit is written.
        for odd in ('say "q"', "back\\slash"):
            program = place_program(os.path.join(self.dir, odd))
            code, out, _ = run([program, "-install", "odd"], env=self.env)
            self.assertEqual(code, 1)
            self.assertTrue(out.startswith("Installing service 'odd'...\nError: can not create service odd\n"
                                           "Reason: systemd can not run a program whose path holds a quote"), out)
        self.assertEqual(sorted(os.listdir(self.units)), ["manual.service", "qv.service"])

        # Stopping a stopped service sends no stop.
        self.assertEqual(self.quorvel("-stop", "qv"),
                         (0, "Stopping service 'qv'...\nService 'qv' is stopped\n",
                          ["show -p LoadState --value qv.service", "is-active qv.service"]))
        code, out, calls = self.quorvel("-start", "qv")
        self.assertEqual((code, out), (0, "Starting service 'qv'...\nService 'qv' is started\n"))
        self.assertIn("start qv.service", calls)
        code, out, calls = self.quorvel("-restart", "qv")
        self.assertEqual((code, out), (0, "Stopping service 'qv'...\nService 'qv' is stopped\n"
                                          "Starting service 'qv'...\nService 'qv' is started\n"))
        self.assertLess(calls.index("stop qv.service"), calls.index("start qv.service"))

        self.assertEqual(self.quorvel("-start", "qv", env=dict(self.env, FAKE_FAIL_START="1"))[:2],
                         (1, "Starting service 'qv'...\nError: can not start service qv\n"
                             "Reason: Job for qv.service failed.\n"))
        self.assertEqual(self.quorvel("-start", "nosuch")[:2],
                         (1, "Starting service 'nosuch'...\nError: can not open service nosuch\n"
                             "Reason: The specified service does not exist as an installed service.\n"))
        code, out, calls = self.quorvel("-uninstall", "qv")
        self.assertEqual((code, out), (0, "Uninstalling service 'qv'...\nService 'qv' is uninstalled\n"))
        self.assertEqual(calls[1:], ["disable qv.service", "daemon-reload"])
        self.assertFalse(os.path.exists(unit))

    def test_unit_passes_systemd_analyze(self):
        self.assertEqual(self.quorvel("-install", "qv")[0], 0)
        p = subprocess.run(["systemd-analyze", "verify", os.path.join(self.units, "qv.service")],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual((p.returncode, p.stderr), (0, ""))

    @unittest.skipIf(os.path.isdir("/run/systemd/system"), "this machine runs systemd")
    def test_without_systemd_the_manager_cannot_be_opened(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUORVEL_")}
        self.assertEqual(run([QUORVEL, "-install"], env=env)[:2],
                         (1, "Installing service 'Quorvel'...\nError: can not open service manager\n"
                             "Reason: System has not been booted with systemd as init system (PID 1)\n"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    options, rest = parser.parse_known_args()
    QUORVEL = os.path.abspath(options.quorvel)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
