#!/usr/bin/env python3
"""The quorvel program on the whole road, on loopback, with real peers:

  curl -x LocalProxy -> IncomingConnection -> squid (LocalCache) -> LocalQuorvel -> ProxyConnection
       -> UDP -> the test acceleration server (qv_accel_server, logging the client in) -> origin

and curl --socks5-hostname through LocalProxy, a port mapping through a plain socket, and the
console through a socket: every command, a stream listed and closed with closestream, and the
object and pool counts back at their start values once the traffic ended. The same road runs
once more with 10 % loss, reordering and duplicates between the client and the server.
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
WAIT = 120


def wait_for(condition, what, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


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

    def __init__(self, server_args, big_size):
        self.dir = tempfile.mkdtemp(prefix="quorvel-road-")
        os.chmod(self.dir, 0o755)
        self.procs = []
        try:
            self.set_up(server_args, big_size)
        except BaseException:
            self.cleanup()
            raise

    def set_up(self, server_args, big_size):
        self.program = os.path.join(self.dir, "quorvel")
        shutil.copy2(ARGS.quorvel, self.program)
        subprocess.run(["bash", os.path.join(ARGS.source, "scripts/squid-layout"), self.dir], check=True)
        www = os.path.join(self.dir, "www")
        os.makedirs(www)
        self.files = {"page.html": os.urandom(30000), "big.bin": os.urandom(big_size)}
        for name, data in self.files.items():
            with open(os.path.join(www, name), "wb") as f:
                f.write(data)

        origin = self.start([sys.executable, os.path.join(ARGS.source, "tools/proxy_peer.py"), "origin", www])
        self.origin_port = int(self.first_line(origin, "PORT ").split()[1])
        server = self.start([ARGS.server, "--listen", "127.0.0.1:0", "--user", "user:735",
                             "--map", "origin.test:80=127.0.0.1:%d" % self.origin_port] + server_args)
        server_port = int(self.first_line(server, "listening ").rsplit(":", 1)[1])

        self.proxy_port, self.quorvel_port, self.cache_port, self.console_port, self.mapping_port = (
            free_port() for _ in range(5))
        with open(os.path.join(self.dir, "quorvel.ini"), "w") as f:
            f.write("[Options]\nLogFile=quorvel.log\nLogRotation=false\nLogLevel=30\n"
                    "RemoteServerAddr=127.0.0.1\nRemoteServerPort=%d\nLocalClientAddr=127.0.0.1\n"
                    "LocalProxyAddr=127.0.0.1\nLocalProxyPort=%d\nLocalQuorvelPort=%d\nLocalCachePort=%d\n"
                    "EnableTcpTerminal=true\nTcpTerminalListenPort=%d\nOutputBitrateLimit=0\n"
                    "[PortMapping]\n127.0.0.1:%d=127.0.0.1:%d\n"
                    % (server_port, self.proxy_port, self.quorvel_port, self.cache_port, self.console_port,
                       self.mapping_port, self.origin_port))
        self.log = os.path.join(self.dir, "quorvel.log")
        self.client = self.start([self.program], out=os.path.join(self.dir, "out.txt"))
        wait_for(lambda: "Started" in self.log_text() or self.client.poll() is not None, "Started")
        if self.client.poll() is not None:
            raise AssertionError("quorvel ended: " + self.log_text())
        # squid initialises its cache, then listens on LocalCache.
        wait_for(lambda: accepts(self.cache_port), "squid on the LocalCache port")

    def start(self, argv, out=None):
        p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, text=True, cwd=self.dir,
                             stdout=open(out, "w") if out else subprocess.PIPE, stderr=subprocess.STDOUT)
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
        return code

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, True)


class RoadCase:
    """The checks of one road; subclasses say how the server impairs the link."""

    SERVER_ARGS = []
    BIG = 2 << 20

    @classmethod
    def setUpClass(cls):
        cls.road = Road(cls.SERVER_ARGS, cls.BIG)

    @classmethod
    def tearDownClass(cls):
        cls.road.cleanup()

    def fetch_through_squid(self, name):
        return self.road.curl("-x", "http://127.0.0.1:%d" % self.road.proxy_port, "http://origin.test/" + name)

    def test_http_through_the_caching_proxy(self):
        for name in ("page.html", "big.bin"):
            self.assertEqual(sha(self.fetch_through_squid(name)), sha(self.road.files[name]), name)

    def test_socks5_through_the_browser_port(self):
        body = self.road.curl("--socks5-hostname", "127.0.0.1:%d" % self.road.proxy_port,
                              "http://origin.test/big.bin")
        self.assertEqual(sha(body), sha(self.road.files["big.bin"]))

    def test_port_mapping(self):
        s = socket.create_connection(("127.0.0.1", self.road.mapping_port), timeout=240)
        s.sendall(b"GET /page.html HTTP/1.0\r\nHost: origin.test\r\n\r\n")
        response = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            response += chunk
        s.close()
        head, _, body = response.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1."), head)
        self.assertEqual(sha(body), sha(self.road.files["page.html"]))


class CleanRoadTest(RoadCase, unittest.TestCase):
    def test_console(self):
        road = self.road
        console = Console(road.console_port)
        # The counts before any traffic (squid's probe of its parent has come and gone).
        wait_for(lambda: console.cmd("sl") == "0 connections:\r\n", "no stream")
        objects = console.cmd("oc")
        pools = console.cmd("p")
        self.assertRegex(objects, r"^\d+ objects alive\r\n$")
        self.assertRegex(pools, r"^Pools free/total\(tags\): input=\d+/2000\(.*\) output=\d+/2000\(.*\)\r\n$")
        help_text = ("Available commands: Help eXit Quit Pools StreamsList CloseStream CloseAllStreams "
                     "ObjsCount DataCounts ! ?\r\nUse \"Help <command>\" to show help for command\r\n")
        self.assertEqual(console.cmd("help"), help_text)
        self.assertEqual(console.cmd("?"), help_text)
        self.assertEqual(console.cmd("HELP x"), "eXit - disconnect from terminal\r\n")
        self.assertEqual(console.cmd("cas"), "All streams closed\r\n")
        self.assertEqual(console.cmd("!"), "All streams closed\r\n")
        self.assertEqual(console.cmd("cs zz"), "Error: Bad stream id\r\n")
        self.assertEqual(console.cmd("nope"), "Error: Unknown command \"nope\"!\r\n" + help_text)
        self.assertEqual(console.cmd("\r"), "Error: Can not parse command!\r\n")

        # Traffic, then a stream held open by a client that sends nothing.
        self.assertEqual(sha(self.fetch_through_squid("page.html")), sha(road.files["page.html"]))
        dc = console.cmd("dc").split("\r\n")
        self.assertEqual(len(dc), 6, dc)
        udp_in, udp_out = map(int, re.match(r"UDP payload: (\d+)/(\d+) in/out bytes \(ratio \d+\.\d\d\)$",
                                            dc[0]).groups())
        self.assertGreater(udp_in, len(road.files["page.html"]) // 2)  # compressed page and headers
        self.assertGreater(udp_out, 0)
        self.assertRegex(dc[1], r"^UDP full: \d+/\d+ in/out bytes \(ratio \d+\.\d\d\) [1-9]\d*/[1-9]\d* in/out packets$")
        self.assertRegex(dc[2], r"^TCP: [1-9]\d*/[1-9]\d* out/in bytes \(ratio \d+\.\d\d\)$")
        self.assertRegex(dc[3], r"^UDP-in/TCP-out ratio \d+\.\d\d, UDP-out/TCP-in ratio \d+\.\d\d$")
        self.assertRegex(dc[4], r"^TCP non-cached: [1-9]\d*/[1-9]\d* out/in bytes \(ratio \d+\.\d\d\)$")

        held = socket.create_connection(("127.0.0.1", road.quorvel_port), timeout=30)
        listing = []

        def one_stream():
            listing[:] = [console.cmd("sl")]
            return listing[0].startswith("1 connections:\r\n")

        wait_for(one_stream, "the held stream in the listing")
        m = re.match(r"1 connections:\r\nid=([0-9A-F]{8}) status=Active UL=0b,0% DL=0b,0% req=\r\n$", listing[0])
        self.assertTrue(m, listing[0])
        stream_id = m.group(1)
        self.assertRegex(console.cmd("sl short"),
                         r"^1 connections:\r\nid=%s status=Active UL=0b,0%% DL=0b,0%%\r\n$" % stream_id)
        self.assertEqual(console.cmd("cs " + stream_id), "Stream closed\r\n")
        self.assertEqual(held.recv(100), b"")  # the client's end is closed
        held.close()
        wait_for(lambda: console.cmd("sl") == "0 connections:\r\n", "the closed stream gone")
        self.assertEqual(console.cmd("cs 0x" + stream_id), "Error: Stream not found\r\n")

        # Everything the traffic took is back.
        wait_for(lambda: console.cmd("oc") == objects, "the object count back at %r" % objects, timeout=60)
        wait_for(lambda: console.cmd("p") == pools, "the pools back at %r" % pools, timeout=60)
        console.sock.sendall(b"quit\r\n")
        self.assertEqual(console.read_until(b"\r\n"), b"Disconnecting\r\n")
        self.assertEqual(console.sock.recv(10), b"")
        console.close()

    @classmethod
    def tearDownClass(cls):
        code = cls.road.stop()
        log = cls.road.log_text()
        pid_file = os.path.join(cls.road.dir, "squid/var/logs/squid.pid")
        squid_gone = not os.path.exists(pid_file)
        cls.road.cleanup()
        assert code == 0, "quorvel ended with %r: %s" % (code, log)
        assert log.rstrip().endswith("Stopped"), log
        assert "Connected (ping" in log, log
        assert "Thread exception" not in log, log
        assert squid_gone, "squid's pid file is left"


class LossyRoadTest(RoadCase, unittest.TestCase):
    SERVER_ARGS = ["--loss", "0.1", "--reorder", "0.1,15", "--duplicate", "0.05", "--seed", "11"]


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--quorvel", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    for name in ("quorvel", "server", "source"):
        setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
