"""The quorvel program on loopback with its real peers, for the tests that drive the whole road:
a folder of its own with squid's layout, a local origin serving given files, the test
acceleration server logging the client in, and a console session.
"""

import argparse
import hashlib
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

WAIT = 120


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def free_port(kind=socket.SOCK_STREAM):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def port_free(port, kind=socket.SOCK_STREAM):
    """Nothing holds the port. The run's own closed connections may linger in TIME_WAIT."""
    s = socket.socket(socket.AF_INET, kind)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def parse_paths(paths=(), options=None):
    """The tests' command line: --quorvel, --server, --source and any further `paths` as absolute
    paths; `options(parser)` adds a script's own options. The rest is unittest's."""
    parser = argparse.ArgumentParser()
    names = ("quorvel", "server", "source") + tuple(paths)
    for name in names:
        parser.add_argument("--" + name, required=True)
    if options:
        options(parser)
    args, rest = parser.parse_known_args()
    for name in names:
        setattr(args, name, os.path.abspath(getattr(args, name)))
    return args, rest


def run_tests(namespace, **parse):
    """A test script's main: its command line (parse_paths) goes to namespace["ARGS"], which its
    cases read, and unittest runs the script's cases with the rest."""
    namespace["ARGS"], rest = parse_paths(**parse)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


def first_line(p, prefix):
    """The first line of a process's output, which must start with `prefix`."""
    line = p.stdout.readline()
    if not line.startswith(prefix):
        raise AssertionError("unexpected first line %r" % line)
    return line.strip()


def listening_port(p):
    """The port of the "listening HOST:PORT" line the test server and the relay print first."""
    return int(first_line(p, "listening ").rsplit(":", 1)[1])


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False


def read_options(path):
    """The [Options] keys of a configuration file such as quorvel.ini, as written."""
    keys, section = {}, None
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line.startswith("["):
                section = line
            elif section == "[Options]" and "=" in line:
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Console:
    """A console session; each reply is read up to the prompt that follows it."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.buf = b""
        self.read_until(b">")

    def read_until(self, end):
        while end not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("console closed; got %r" % self.buf)
            self.buf += chunk
        i = self.buf.index(end) + len(end)
        text, self.buf = self.buf[:i], self.buf[i:]
        return text

    def cmd(self, line):
        self.sock.sendall(line.encode("latin-1") + b"\r\n")
        return self.read_until(b"\r\n>")[:-1].decode("latin-1")

    def close(self):
        self.sock.close()


class Road:
    """The program in a folder of its own with squid's layout, the origin, the server."""

    def __init__(self, paths, server_args, files, ini_extra="", relay_args=None, origin_port=None,
                 server_up=True, start=True, open_files=None):
        """paths: .quorvel, .server and .source (and .relay with relay_args); files: name -> bytes
        served by the origin; ini_extra: "Key=value" lines of the [Options] section, replacing the
        road's own value of a key they name; relay_args: the program reaches the server through
        qv_impairment_relay started with these arguments; origin_port: an origin already running
        there serves the road instead of one of its own; server_up: the server runs from the
        start (else its port is only chosen); start: the program is started and awaited;
        open_files: the program (and the squid it starts) runs with this descriptor limit, soft and
        hard, whatever the test's own is."""
        self.paths = paths
        self.open_files = open_files
        self.server_args = server_args
        self.server = None
        self.client = None
        self.dir = tempfile.mkdtemp(prefix="quorvel-road-")
        os.chmod(self.dir, 0o755)
        self.procs = []
        self.relay = None
        try:
            self.set_up(files, ini_extra, relay_args, origin_port, server_up, start)
        except BaseException:
            self.cleanup()
            raise

    def set_up(self, files, ini_extra, relay_args, origin_port, server_up, start):
        self.program = os.path.join(self.dir, "quorvel")
        shutil.copy2(self.paths.quorvel, self.program)
        subprocess.run(["bash", os.path.join(self.paths.source, "scripts/squid-layout"), self.dir], check=True)
        www = os.path.join(self.dir, "www")
        os.makedirs(www)
        self.files = dict(files)
        for name, data in self.files.items():
            with open(os.path.join(www, name), "wb") as f:
                f.write(data)

        if origin_port is None:
            origin = self.start([sys.executable, os.path.join(self.paths.source, "tools/proxy_peer.py"),
                                 "origin", www])
            origin_port = int(first_line(origin, "PORT ").split()[1])
        self.origin_port = origin_port
        if server_up:
            self.start_server()
        else:
            self.server_port = free_port(socket.SOCK_DGRAM)
        server_port = self.server_port
        if relay_args is not None:
            self.relay = self.start([self.paths.relay, "--listen", "127.0.0.1:0",
                                     "--target", "127.0.0.1:%d" % server_port] + relay_args)
            server_port = listening_port(self.relay)

        self.proxy_port, self.quorvel_port, self.cache_port, self.console_port, self.mapping_port = (
            free_port() for _ in range(5))
        options = {"LogFile": "quorvel.log", "LogRotation": "false", "LogLevel": "30",
                   "RemoteServerAddr": "127.0.0.1", "RemoteServerPort": server_port,
                   "LocalClientAddr": "127.0.0.1", "LocalProxyAddr": "127.0.0.1",
                   "LocalProxyPort": self.proxy_port, "LocalQuorvelPort": self.quorvel_port,
                   "LocalCachePort": self.cache_port, "EnableTcpTerminal": "true",
                   "TcpTerminalListenPort": self.console_port, "OutputBitrateLimit": "0"}
        for line in ini_extra.splitlines():
            if line.strip():
                key, _, value = line.partition("=")
                options[key.strip()] = value.strip()
        with open(os.path.join(self.dir, "quorvel.ini"), "w") as f:
            f.write("[Options]\n" + "".join("%s=%s\n" % item for item in options.items()) +
                    "[PortMapping]\n127.0.0.1:%d=127.0.0.1:%d\n" % (self.mapping_port, self.origin_port))
        self.log = os.path.join(self.dir, "quorvel.log")
        if start:
            self.start_client()

    def start_client(self, wait=True):
        """Starts the program; with `wait`, until it logged "Started" and squid listens."""
        limit = None
        if self.open_files:
            def limit():
                resource.setrlimit(resource.RLIMIT_NOFILE, (self.open_files, self.open_files))
        self.client = self.start([self.program], out=os.path.join(self.dir, "out.txt"), preexec_fn=limit)
        if not wait:
            return self.client
        wait_for(lambda: "Started" in self.log_text() or self.client.poll() is not None, "Started")
        if self.client.poll() is not None:
            raise AssertionError("quorvel ended: " + self.log_text())
        # squid initialises its cache, then listens on LocalCache.
        wait_for(lambda: accepts(self.cache_port), "squid on the LocalCache port")
        return self.client

    def start_server(self, port=0):
        """The server on `port` (0: a free one, then kept for restarts)."""
        self.server = self.start([self.paths.server, "--listen", "127.0.0.1:%d" % port, "--user", "user:735",
                                  "--map", "origin.test:80=127.0.0.1:%d" % self.origin_port] + self.server_args)
        self.server_port = listening_port(self.server)
        # Its line of counters a second would fill the pipe within minutes and stop the server.
        self.server.drain = self.drain(self.server, os.path.join(self.dir, "server.out"))

    def server_counters(self):
        """The test server's JSON counters, one dict a second, oldest first."""
        counters = []
        for line in self.text(os.path.join(self.dir, "server.out")).splitlines():
            if line.startswith("{"):
                try:
                    counters.append(json.loads(line))
                except ValueError:
                    pass  # a line still being written
        return counters

    def kill_server(self):
        self.server.kill()
        self.server.wait()
        self.server.drain.join()

    def start(self, argv, out=None, preexec_fn=None):
        f = open(out, "w") if out else None
        try:
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, text=True, cwd=self.dir, preexec_fn=preexec_fn,
                                 stdout=f or subprocess.PIPE, stderr=subprocess.STDOUT)
        finally:
            if f:
                f.close()
        self.procs.append(p)
        return p

    @staticmethod
    def drain(p, path):
        # Line by line, so that a test reads the server's counters of the last second.
        def copy():
            with open(path, "w", buffering=1) as f:
                for line in p.stdout:
                    f.write(line)
        thread = threading.Thread(target=copy, daemon=True)
        thread.start()
        return thread

    def log_text(self):
        return self.text(self.log)

    def output_text(self):
        """What the program printed (its standard output and error)."""
        return self.text(os.path.join(self.dir, "out.txt"))

    @staticmethod
    def text(path):
        try:
            with open(path, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def curl(self, *args):
        p = subprocess.run(["curl", "-sS", "--max-time", "240"] + list(args), capture_output=True,
                           timeout=300)
        if p.returncode != 0:
            raise AssertionError("curl %s: %d %s" % (args, p.returncode, p.stderr))
        return p.stdout

    def stop(self):
        """SIGINT to the program; its exit code."""
        code = None
        if self.client and self.client.poll() is None:
            self.client.send_signal(signal.SIGINT)
            code = self.client.wait(WAIT)
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait()
            if getattr(p, "drain", None):
                p.drain.join()
            if p.stdout:
                p.stdout.close()
        return code

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, True)
