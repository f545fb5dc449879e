"""The quorvel program on loopback with its real peers, for the tests that drive the whole road:
a folder of its own with squid's layout, a local origin serving given files, the test
acceleration server logging the client in, and a console session.
"""

import argparse
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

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


def parse_paths():
    """The tests' command line: --quorvel, --server and --source as absolute paths; the rest is
    unittest's."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--source", required=True)
    paths, rest = parser.parse_known_args()
    for name in ("quorvel", "server", "source"):
        setattr(paths, name, os.path.abspath(getattr(paths, name)))
    return paths, rest


def accepts(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return True
    except OSError:
        return False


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

    def __init__(self, paths, server_args, files, ini_extra="", server_up=True, start=True):
        """paths: .quorvel, .server and .source; files: name -> bytes served by the origin;
        ini_extra: lines added to the [Options] section; server_up: the server runs from the
        start (else its port is only chosen); start: the program is started and awaited."""
        self.paths = paths
        self.server_args = server_args
        self.server = None
        self.dir = tempfile.mkdtemp(prefix="quorvel-road-")
        os.chmod(self.dir, 0o755)
        self.procs = []
        try:
            self.set_up(files, ini_extra, server_up, start)
        except BaseException:
            self.cleanup()
            raise

    def set_up(self, files, ini_extra, server_up, start):
        self.program = os.path.join(self.dir, "quorvel")
        shutil.copy2(self.paths.quorvel, self.program)
        subprocess.run(["bash", os.path.join(self.paths.source, "scripts/squid-layout"), self.dir], check=True)
        www = os.path.join(self.dir, "www")
        os.makedirs(www)
        self.files = dict(files)
        for name, data in self.files.items():
            with open(os.path.join(www, name), "wb") as f:
                f.write(data)

        origin = self.start([sys.executable, os.path.join(self.paths.source, "tools/proxy_peer.py"), "origin", www])
        self.origin_port = int(self.first_line(origin, "PORT ").split()[1])
        if server_up:
            self.start_server()
        else:
            self.server_port = free_port(socket.SOCK_DGRAM)

        self.proxy_port, self.quorvel_port, self.cache_port, self.console_port, self.mapping_port = (
            free_port() for _ in range(5))
        with open(os.path.join(self.dir, "quorvel.ini"), "w") as f:
            f.write("[Options]\nLogFile=quorvel.log\nLogRotation=false\nLogLevel=30\n"
                    "RemoteServerAddr=127.0.0.1\nRemoteServerPort=%d\nLocalClientAddr=127.0.0.1\n"
                    "LocalProxyAddr=127.0.0.1\nLocalProxyPort=%d\nLocalQuorvelPort=%d\nLocalCachePort=%d\n"
                    "EnableTcpTerminal=true\nTcpTerminalListenPort=%d\nOutputBitrateLimit=0\n%s"
                    "[PortMapping]\n127.0.0.1:%d=127.0.0.1:%d\n"
                    % (self.server_port, self.proxy_port, self.quorvel_port, self.cache_port, self.console_port,
                       ini_extra, self.mapping_port, self.origin_port))
        self.log = os.path.join(self.dir, "quorvel.log")
        if start:
            self.start_client()

    def start_client(self, wait=True):
        """Starts the program; with `wait`, until it logged "Started" and squid listens."""
        self.client = self.start([self.program], out=os.path.join(self.dir, "out.txt"))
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
        self.server_port = int(self.first_line(self.server, "listening ").rsplit(":", 1)[1])
        # Its counters, a line a second, must not fill the pipe and stall it.
        self.server.drain = threading.Thread(target=self.server.stdout.read, daemon=True)
        self.server.drain.start()

    def kill_server(self):
        self.server.kill()
        self.server.wait()
        self.server.drain.join()

    def start(self, argv, out=None):
        if out:
            with open(out, "w") as f:
                p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, text=True, cwd=self.dir, stdout=f,
                                     stderr=subprocess.STDOUT)
        else:
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, text=True, cwd=self.dir, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
        self.procs.append(p)
        return p

    @staticmethod
    def first_line(p, prefix):
        line = p.stdout.readline()
        if not line.startswith(prefix):
            raise AssertionError("unexpected first line %r" % line)
        return line.strip()

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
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
        if getattr(self, "client", None) and self.client.poll() is None:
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
