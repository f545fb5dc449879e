#!/usr/bin/env python3
"""The quorvel program under a household's and a hostile user's load, on the whole road
(squid, the test acceleration server, nginx as the origin):

  - a thousand browser connections from a household's four computers that send one byte and
    wait hold no block: the session's re-login and downloads through squid and SOCKS 5 go on
    beside them;
  - a thousand downloads at once through squid either complete byte-exact or are refused at
    their start; none is cut once it started;
  - 512 clients that reset their connections in the middle of downloads leave nothing behind:
    the streams, the objects and the descriptors are back at their start within 2 s;
  - clients that ask for large files through SOCKS 5 and squid and never read hold a bounded
    share: other users download beside them, and the server stops sending to their streams;
    with the test server at its default pool, the server keeps room for the other users too;
  - uploads through SOCKS 5 and squid to a target that never reads hold a bounded share of the
    program's output pool: other users download beside them, and once they leave the pools are
    back where they were;
  - a neighbour's 3,000 connections that never ask for anything, with the program's descriptors
    at 1,024: the user downloads beside them, the console answers, and they all end.

The longer versions with more clients are bench/load.py.
"""

import asyncio
import os
import re
import resource
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time
import unittest

from browser_site import NGINX_BULK_CONF, Nginx
from road import Console, Road, run_tests, sha, wait_for

ARGS = None
MB = 1 << 20


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def sanitized(program):
    """Whether the program was built with AddressSanitizer: several times slower, as CI runs it."""
    with open(program, "rb") as f:
        return b"__asan_init" in f.read()


async def socks5_open(port, host=b"origin.test"):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    writer.write(b"\x05\x01\x00")
    if await reader.readexactly(2) != b"\x05\x00":
        raise ConnectionError("SOCKS method refused")
    writer.write(b"\x05\x01\x00\x03" + bytes([len(host)]) + host + struct.pack(">H", 80))
    reply = await reader.readexactly(10)
    if reply[:2] != b"\x05\x00":
        raise ConnectionError("SOCKS connect refused: %r" % reply)
    return reader, writer


async def open_request(road, via, name, host="origin.test"):
    """A GET of http://HOST/NAME through squid ("squid"), SOCKS 5 through the browser port
    ("socks") or LocalQuorvel as an HTTP proxy ("quorvel"); the open connection."""
    if via == "socks":
        reader, writer = await socks5_open(road.proxy_port, host.encode())
        target = b"/" + name.encode()
    else:
        port = road.proxy_port if via == "squid" else road.quorvel_port
        reader, writer = await asyncio.open_connection("127.0.0.1", port)
        target = b"http://" + host.encode() + b"/" + name.encode()
    writer.write(b"GET " + target + b" HTTP/1.1\r\nHost: " + host.encode() + b"\r\nConnection: close\r\n\r\n")
    return reader, writer


async def read_response(reader):
    """(status, body length announced, body read). A connection that ends inside the body is
    short; one that ends before the status line has status None."""
    head = b""
    try:
        while b"\r\n\r\n" not in head:
            chunk = await reader.read(65536)
            if not chunk:
                return None, None, b""
            head += chunk
    except ConnectionError:
        return None, None, b""
    head, _, body = head.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = None
    for line in lines[1:]:
        key, _, value = line.partition(b":")
        if key.strip().lower() == b"content-length":
            length = int(value)
    try:
        while length is None or len(body) < length:
            chunk = await reader.read(65536)
            if not chunk:
                break
            body += chunk
    except ConnectionError:
        pass
    return status, length, body


def raise_descriptor_limit(needed):
    """Thousands of connections need more descriptors than a shell's usual 1024, in this process
    and in the programs it starts (which inherit the limit): the soft limit goes up to the hard one."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < needed:
        raise AssertionError("open files limited to %d, the load cases need %d" % (hard, needed))
    if soft != resource.RLIM_INFINITY and soft < needed:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY else needed, hard))


class LoadCase(unittest.TestCase):
    INI = ""
    COUNT = 0
    # The program's descriptor limit, soft and hard (None: the test's own).
    OPEN_FILES = None
    # The test server stands for a service far larger than one household: its pools, windows and
    # socket buffers are not what holds a thousand streams back (at its defaults it could send
    # each of them a packet a second at most, and the client would rightly time them out). Like
    # the service, it shapes what it sends to the user's link, here 40 Mbit/s: a flood of
    # loopback speed would only overflow the client's socket buffer.
    SERVER_INI = ("[Options]\nOutUdpPacketsMaxCount=30000\nInUdpPacketsMaxCount=30000\n"
                  "UDPSendBufferSize=4194304\nUDPReceiveBufferSize=4194304\n")
    SERVER_ARGS = ["--downlink", "40000000"]

    @classmethod
    def setUpClass(cls):
        # The program holds two sockets a tunnel, squid two a download.
        raise_descriptor_limit(4 * cls.COUNT + 1024)

    def server_ini(self):
        """SERVER_INI in a file of its own."""
        folder = tempfile.mkdtemp(prefix="quorvel-load-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "server.ini")
        with open(path, "w") as f:
            f.write(self.SERVER_INI)
        return path

    def make_road(self, files, server_args=()):
        """The road in front of nginx serving `files` (a thousand connections at once are more than
        the road's own small origin is made for); `server_args` go to the test server."""
        server_ini = self.server_ini()
        folder = os.path.dirname(server_ini)
        os.makedirs(os.path.join(folder, "www"))
        for name, data in files.items():
            with open(os.path.join(folder, "www", name), "wb") as f:
                f.write(data)
        origin = Nginx(folder, conf=NGINX_BULK_CONF)
        origin.__enter__()
        self.addCleanup(origin.stop)
        road = Road(ARGS, ["--config", server_ini] + self.SERVER_ARGS + list(server_args), {}, self.INI,
                    origin_port=origin.port, open_files=self.OPEN_FILES)
        road.files = dict(files)
        self.addCleanup(road.cleanup)
        self.console = Console(road.console_port)
        self.addCleanup(self.console.close)
        return road

    def log_since(self, road, mark):
        return road.log_text()[mark:]

    def fail_with_log(self, road, message):
        # The console's own lines (a test that polls it writes many) would hide the rest.
        log = "".join(line for line in road.log_text().splitlines(True) if "] Terminal " not in line)
        self.fail("%s\n--- quorvel.log (end) ---\n%s" % (message, log[-8000:]))


class IdleConnectionsTest(LoadCase):
    # A re-login every 3 s, and the login's own time-out short: a starved session shows at once.
    INI = "ConnectionTimeoutMs=3000\nLoginTimeoutMs=4000\nResponseTimeoutMs=1000\nErrorTimeoutMs=2000\n"
    COUNT = 1000
    HOSTS = 4

    def test_thousand_one_byte_connections_starve_nothing(self):
        big = os.urandom(MB)
        road = self.make_road({"big.bin": big, "page.html": os.urandom(20000)})
        self.assertEqual(sha(road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/page.html")),
                         sha(road.files["page.html"]))
        idle = []
        try:
            for i in range(self.COUNT):
                # A household's computers: one address may hold only a part of the connections.
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.bind(("127.0.0.%d" % (1 + i % self.HOSTS), 0))
                s.settimeout(30)
                s.connect(("127.0.0.1", road.proxy_port))
                s.sendall(b"G")
                idle.append(s)
            # Every one of them has become a tunnel to squid.
            wait_for(lambda: road.log_text().count("TuC[") >= self.COUNT + 1, "every tunnel", timeout=60)
            mark = len(road.log_text())
            started = time.monotonic()
            wait_for(lambda: self.log_since(road, mark).count("Login as user") >= 2, "two re-logins", timeout=30)
            self.assertNotIn("Login attempt timed out", self.log_since(road, mark))
            via_squid = road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/big.bin")
            via_socks = road.curl("--socks5-hostname", "127.0.0.1:%d" % road.proxy_port, "http://origin.test/big.bin")
            self.assertEqual(sha(via_squid), sha(big))
            self.assertEqual(sha(via_socks), sha(big))
            log = self.log_since(road, mark)
            self.assertNotIn("Login attempt timed out", log)
            self.assertNotIn("block pool of", log)
            print("\n%d idle connections: re-logins and two 1 MB downloads in %.1f s"
                  % (self.COUNT, time.monotonic() - started), file=sys.stderr)
        finally:
            for s in idle:
                s.close()


class ParallelDownloadsTest(LoadCase):
    COUNT = 1000
    VIA = ("squid",)

    def test_thousand_parallel_downloads_complete_or_are_refused(self):
        sizes = [8 << 10] * 800 + [64 << 10] * 180 + [512 << 10] * 20
        files = {"f%d.bin" % i: os.urandom(sizes[i % len(sizes)]) for i in range(self.COUNT)}
        road = self.make_road(files)

        async def one(i, name):
            try:
                reader, writer = await open_request(road, self.VIA[i % len(self.VIA)], name)
            except (OSError, asyncio.IncompleteReadError):
                return name, (None, None, b"")  # refused before the request
            try:
                return name, await read_response(reader)
            finally:
                writer.close()

        async def all_of_them():
            return await asyncio.gather(*(one(i, name) for i, name in enumerate(files)))

        started = time.monotonic()
        results = asyncio.run(all_of_them())
        took = time.monotonic() - started
        complete, refused, cut = 0, 0, []
        for name, (status, length, body) in results:
            if status == 200 and length == len(body) and sha(body) == sha(files[name]):
                complete += 1
            elif status is None or (status != 200 and length is not None and len(body) == length):
                refused += 1
            else:
                cut.append((name, status, length, len(body)))
        log = road.log_text()
        self.assertEqual(cut, [], "downloads cut after they started")
        self.assertEqual(log.count("TmO["), 0, "streams cut by the inactivity time-out")
        self.assertEqual(log.count("Login attempt timed out"), 0)
        self.assertGreater(complete, self.COUNT // 2)
        print("\n%d parallel downloads through %s: %d complete, %d refused at their start, in %.1f s"
              % (self.COUNT, " and ".join(self.VIA), complete, refused, took), file=sys.stderr)


def server_rate(road, seconds):
    """The test server's datagrams sent per second over the last `seconds` of its counters."""
    counters = road.server_counters()
    if len(counters) <= seconds:
        return None
    return (counters[-1]["datagramsOut"] - counters[-1 - seconds]["datagramsOut"]) / seconds


def socks5_connect(s, host):
    """The SOCKS 5 greeting and a CONNECT to `host`:80 on the blocking socket `s`, up to the
    reply's 10 bytes."""
    s.sendall(b"\x05\x01\x00")
    if s.recv(2) != b"\x05\x00":
        raise ConnectionError("SOCKS method refused")
    s.sendall(b"\x05\x01\x00\x03" + bytes([len(host)]) + host + struct.pack(">H", 80))
    reply = b""
    while len(reply) < 10:
        chunk = s.recv(10 - len(reply))
        if not chunk:
            raise ConnectionError("SOCKS connect refused")
        reply += chunk


def open_hog(road, via, path):
    """A client that asks for `path` through SOCKS 5 ("socks") or squid ("squid") and never reads
    the answer: the smallest receive buffer, nothing taken from it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(30)
    s.connect(("127.0.0.1", road.proxy_port))
    if via == "socks":
        socks5_connect(s, b"origin.test")
        s.sendall(b"GET /%s HTTP/1.1\r\nHost: origin.test\r\n\r\n" % path.encode())
    else:
        s.sendall(b"GET http://origin.test/%s HTTP/1.1\r\nHost: origin.test\r\n\r\n" % path.encode())
    return s


class NonReadingClientsTest(LoadCase):
    """Clients on the LAN that ask for files and never read what comes. Through SOCKS 5 their
    streams stall in the program; through squid, squid takes what they leave (several MB a
    connection) and its own streams end. The server, which hears neither an acknowledgement nor a
    request for more from the stalled streams, stops sending to them, and other users download
    beside the clients that do not read."""
    COUNT = 40
    # From when the clients asked until the server sends less than a datagram a second to each.
    SETTLE = 60.0
    # A user's download of 2 MB beside them, from its request to its last byte.
    BOUND = 20.0

    def test_clients_that_do_not_read_hold_a_bounded_share(self):
        files = {"huge.bin": os.urandom(8 * MB), "mid.bin": os.urandom(MB), "user.bin": os.urandom(2 * MB)}
        road = self.make_road(files)
        road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/user.bin")
        hogs = []
        try:
            asked = time.monotonic()
            for i in range(self.COUNT):
                hogs.append(open_hog(road, "socks", "huge.bin?s%d" % i))
                hogs.append(open_hog(road, "squid", "mid.bin?q%d" % i))

            def settled():
                rate = server_rate(road, 3)
                return rate is not None and rate < self.COUNT
            try:
                wait_for(settled, "the server's rate to fall", timeout=self.SETTLE)
            except AssertionError:
                self.fail_with_log(road, "the server still sends %s datagrams a second, %d of its streams stalled"
                                   % (server_rate(road, 3), self.COUNT))
            settled_after = time.monotonic() - asked
            rate = server_rate(road, 3)
            users = []
            for via, proxy in (("socks", "--socks5-hostname"), ("squid", "-x")):
                started = time.monotonic()
                args = [proxy, ("127.0.0.1:%d" if via == "socks" else "http://127.0.0.1:%d") % road.proxy_port]
                body = road.curl(*args, "http://origin.test/user.bin?" + via)
                users.append((via, time.monotonic() - started))
                if sha(body) != sha(files["user.bin"]):
                    self.fail_with_log(road, "the %s download beside the clients came back corrupted" % via)
            for via, took in users:
                self.assertLess(took, self.BOUND, "the %s download beside the clients" % via)
            print("\n%d SOCKS 5 and %d squid clients that do not read: the server sends %.1f datagrams a second "
                  "%.1f s after they asked; users' 2 MB downloads beside them in %s"
                  % (self.COUNT, self.COUNT, rate, settled_after, ", ".join("%s %.1f s" % u for u in users)),
                  file=sys.stderr)
        finally:
            for s in hogs:
                s.close()


def pools(console):
    """Quorvel's pools as the console's "p" shows them: {"input": (free, total), "output": ...}."""
    text = console.cmd("p")
    found = {}
    for name in ("input", "output"):
        free, _, total = text.split(name + "=", 1)[1].split("(", 1)[0].partition("/")
        found[name] = (int(free), int(total))
    return found


class SinkTarget(threading.Thread):
    """A target that accepts every connection and never reads from it: what is sent to it stays
    in its smallest receive buffer and in the sender's."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(256)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        self.start()

    def run(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.accepted.append(conn)

    def stop(self):
        self.listener.close()
        for conn in self.accepted:
            conn.close()


class Uploader(threading.Thread):
    """A client that sends to the sink through SOCKS 5 ("socks") or as a POST through squid
    ("squid") for as long as it may, and then leaves: it closes its connection."""
    CHUNK = os.urandom(64 << 10)

    def __init__(self, road, via, i):
        super().__init__(daemon=True)
        self.stopping = threading.Event()
        self.sent = 0
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(30)
        s.connect(("127.0.0.1", road.proxy_port))
        if via == "socks":
            socks5_connect(s, b"sink.test")
        else:
            s.sendall(b"POST http://sink.test/up%d HTTP/1.1\r\nHost: sink.test\r\nContent-Length: %d\r\n\r\n"
                      % (i, 1 << 30))
        s.settimeout(0.5)
        self.sock = s
        self.start()

    def run(self):
        while not self.stopping.is_set():
            try:
                self.sent += self.sock.send(self.CHUNK)
            except socket.timeout:
                pass
            except OSError:
                return

    def leave(self):
        self.stopping.set()
        self.join()
        self.sock.close()


class UsersBesideCase(LoadCase):
    """Other users who download beside a hostile load."""
    # A user's download of 2 MB, from its request to its last byte.
    BOUND = 20.0

    def user_downloads(self, road, files):
        """Another user's downloads through SOCKS 5 and squid at once: byte-exact, within BOUND."""
        results = {}

        def fetch(via, proxy):
            started = time.monotonic()
            args = [proxy, ("127.0.0.1:%d" if via == "socks" else "http://127.0.0.1:%d") % road.proxy_port]
            try:
                body = road.curl("--max-time", str(int(self.BOUND)), *args, "http://origin.test/user.bin?" + via)
                results[via] = (sha(body) == sha(files["user.bin"]), time.monotonic() - started, "")
            except AssertionError as e:
                results[via] = (False, time.monotonic() - started, str(e))
        threads = [threading.Thread(target=fetch, args=a) for a in (("socks", "--socks5-hostname"), ("squid", "-x"))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for via, (exact, took, error) in sorted(results.items()):
            if not exact or took >= self.BOUND:
                self.fail_with_log(road, "the %s download beside them: %s after %.1f s %s; pools %s"
                                   % (via, "byte-exact" if exact else "failed", took, error, pools(self.console)))
        return results


class NonReadingTargetTest(UsersBesideCase):
    """Users who upload to a target that accepts and never reads: 10 through SOCKS 5 and 10 as
    POSTs through squid. Their streams keep only a small part of the program's output pool (what
    they sent beyond it waits outside the pool), so that other users' downloads beside them go
    on; once they leave and their streams end by the inactivity time-out, both pools are back
    where they were."""
    COUNT = 10
    # A SOCKS stream that moves nothing ends after 20 s, as one through squid (HTTP) does by
    # default: the default of 2 minutes would only make the test wait longer.
    INI = "NonHTTPStreamDataTimeoutMs=20000\n"
    # Until the uploads have filled every buffer on their way and stalled.
    STALL = 8.0
    # From when they left until the pools are back: the time-out and the ends of squid's streams.
    BACK = 60.0

    def test_uploads_to_a_target_that_does_not_read_hold_a_bounded_share(self):
        sink = SinkTarget()
        self.addCleanup(sink.stop)
        files = {"user.bin": os.urandom(2 * MB)}
        road = self.make_road(files, ["--map", "sink.test:80=127.0.0.1:%d" % sink.port])
        road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/user.bin")
        console = self.console
        wait_for(lambda: console.cmd("sl") == "0 connections:\r\n", "no stream")
        baseline = pools(console)
        uploads = []
        try:
            for i in range(self.COUNT):
                uploads.append(Uploader(road, "socks", i))
                uploads.append(Uploader(road, "squid", i))
            time.sleep(self.STALL)
            held = pools(console)
            # Together the stalled streams keep at most half of what the pool holds above its
            # reserve; the streams that move have the rest.
            free, total = held["output"]
            if free < total // 2:
                self.fail_with_log(road, "the uploads hold the output pool: %s" % console.cmd("p"))
            self.user_downloads(road, files)
        finally:
            for upload in uploads:
                upload.leave()
        left = time.monotonic()
        def back():
            now = pools(console)
            return all(now[name][0] >= baseline[name][0] for name in now)
        try:
            wait_for(back, "the pools back at their baseline", timeout=self.BACK)
        except AssertionError:
            log = road.log_text()
            open_tunnels = [i for i in re.findall(r"TuC\[([0-9A-F]{8})\]", log) if "TuD[%s]" % i not in log]
            self.fail("pools %s %.0f s after the uploads left, %s before them; %s; tunnels open: %s"
                      % (pools(console), self.BACK, baseline, console.cmd("sl"),
                         "".join(line for line in log.splitlines(True) if any(i in line for i in open_tunnels))))
        print("\n%d SOCKS 5 and %d squid uploads to a target that does not read: %d MB sent; output pool %d/%d "
              "free beside them; pools back %.1f s after they left"
              % (self.COUNT, self.COUNT, sum(u.sent for u in uploads) // MB, held["output"][0], held["output"][1],
                 time.monotonic() - left), file=sys.stderr)


class NonReadingClientsAtDefaultServerTest(UsersBesideCase):
    """20 clients that ask for large files through SOCKS 5 and never read, with the test server at
    its default pool: the server keeps only a small part of its output pool for each stream (what
    it sent beyond it waits outside the pool) and goes on reading from every other origin, so that
    other users' downloads beside them go on; once the clients leave, the server's pools are back
    where they were."""
    COUNT = 20
    SERVER_INI = "[Options]\nUDPSendBufferSize=4194304\nUDPReceiveBufferSize=4194304\n"
    # Until the server has sent the stalled streams their windows.
    STALL = 6.0
    BACK = 30.0

    def test_clients_that_do_not_read_leave_the_server_room(self):
        files = {"huge.bin": os.urandom(8 * MB), "user.bin": os.urandom(2 * MB)}
        road = self.make_road(files)
        road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/user.bin")
        wait_for(lambda: road.server_counters() and road.server_counters()[-1]["openStreams"] == 0,
                 "the server's streams to end")
        time.sleep(1.5)
        baseline = road.server_counters()[-1]
        hogs = []
        try:
            for i in range(self.COUNT):
                hogs.append(open_hog(road, "socks", "huge.bin?s%d" % i))
            time.sleep(self.STALL)
            held = road.server_counters()[-1]
            self.user_downloads(road, files)
        finally:
            for s in hogs:
                s.close()
        left = time.monotonic()

        def back():
            now = road.server_counters()[-1]
            return (now["openStreams"] == 0 and now["outputPoolFree"] == baseline["outputPoolFree"]
                    and now["inputPoolFree"] == baseline["inputPoolFree"])
        try:
            wait_for(back, "the server's pools back at their baseline", timeout=self.BACK)
        except AssertionError:
            now = road.server_counters()[-1]
            self.fail("the server's streams %d, pools %d/%d free %.0f s after the clients left (%d/%d before)"
                      % (now["openStreams"], now["inputPoolFree"], now["outputPoolFree"], self.BACK,
                         baseline["inputPoolFree"], baseline["outputPoolFree"]))
        print("\n%d SOCKS 5 clients that do not read, the server at its default pool: its output pool %d free "
              "beside them; pools back %.1f s after they left"
              % (self.COUNT, held["outputPoolFree"], time.monotonic() - left), file=sys.stderr)


class DescriptorLimitTest(LoadCase):
    """A neighbour on the LAN with two addresses (two hosts, or one with two IPv6 addresses) opens
    3,000 browser connections that never ask for anything, half of them silent, half trickling a
    byte now and then, while the program may open only 1,024 descriptors. It holds no more than
    its part of them: the user on this PC downloads through
    squid and SOCKS 5 beside it, the console answers, nothing runs out of descriptors, and every
    one of the neighbour's connections has ended soon after the time a request may take."""
    COUNT = 3000
    OPEN_FILES = 1024
    NEIGHBOUR = ("127.0.0.2", "127.0.0.3")
    # A user's download of 2 MB beside the neighbour's connections.
    BOUND = 20.0
    # Until every one of them has ended, from when the last was opened: the time a request may
    # take (20 s), and room for a loaded machine.
    ENDED = 40.0

    def test_a_neighbours_connections_take_only_their_part(self):
        files = {"user.bin": os.urandom(2 * MB)}
        road = self.make_road(files)
        road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/user.bin")
        neighbour = []
        stop = threading.Event()

        def trickle():
            while not stop.wait(2.0):
                for s in neighbour[1::2]:
                    try:
                        s.send(b"G")
                    except OSError:
                        pass
        dripper = threading.Thread(target=trickle, daemon=True)
        try:
            for i in range(self.COUNT):
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.bind((self.NEIGHBOUR[i % len(self.NEIGHBOUR)], 0))
                s.settimeout(30)
                s.connect(("127.0.0.1", road.proxy_port))
                neighbour.append(s)
            opened = time.monotonic()
            dripper.start()
            users = []
            for via, proxy in (("socks", "--socks5-hostname"), ("squid", "-x")):
                started = time.monotonic()
                args = [proxy, ("127.0.0.1:%d" if via == "socks" else "http://127.0.0.1:%d") % road.proxy_port]
                try:
                    body = road.curl(*args, "http://origin.test/user.bin?" + via)
                except AssertionError as e:
                    self.fail_with_log(road, "the user's %s download beside the neighbour: %s" % (via, e))
                users.append((via, time.monotonic() - started))
                self.assertEqual(sha(body), sha(files["user.bin"]))
            for via, took in users:
                self.assertLess(took, self.BOUND, "the user's %s download beside the neighbour" % via)
            # A new console session is answered (an accept needs a descriptor), and an old one.
            fresh = Console(road.console_port)
            self.assertTrue(fresh.cmd("p").startswith("Pools free/total"))
            fresh.close()
            self.assertIn("connections:", self.console.cmd("sl"))

            def ended(s):
                try:
                    s.setblocking(False)
                    return s.recv(1) == b""
                except BlockingIOError:
                    return False
                except OSError:
                    return True  # reset
            wait_for(lambda: all(ended(s) for s in neighbour), "every one of the neighbour's connections to end",
                     timeout=self.ENDED)
            log = road.log_text()
            self.assertIn("Error: too many browser connections (", log)
            self.assertNotIn("Too many open files", log)
            print("\n%d connections of a neighbour with 1,024 descriptors: users' 2 MB downloads in %s; every one "
                  "ended %.1f s after the last was opened"
                  % (self.COUNT, ", ".join("%s %.1f s" % u for u in users), time.monotonic() - opened),
                  file=sys.stderr)
        finally:
            stop.set()
            for s in neighbour:
                s.close()


class StallingOrigin(threading.Thread):
    """An origin whose every answer stops after its first 64 KB of a body announced much longer,
    whatever its client does (an end of the request changes nothing), until the test ends:
    downloads under way, with nothing more to write to their clients."""

    def __init__(self):
        super().__init__(daemon=True)
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        self.port = None

    def run(self):
        asyncio.set_event_loop(self.loop)
        self.stopping = asyncio.Event()

        async def serve(reader, writer):
            try:
                await reader.readuntil(b"\r\n\r\n")
                writer.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + bytes(64 << 10))
                await writer.drain()
                await self.stopping.wait()
            except (OSError, asyncio.IncompleteReadError, asyncio.CancelledError):
                pass
            finally:
                writer.close()

        server = self.loop.run_until_complete(asyncio.start_server(serve, "127.0.0.1", 0, backlog=2048))
        self.port = server.sockets[0].getsockname()[1]
        self.ready.set()
        self.loop.run_forever()
        server.close()
        self.loop.run_until_complete(server.wait_closed())
        self.loop.close()

    def stop(self):
        async def finish():
            self.stopping.set()
            await asyncio.sleep(0.1)
            self.loop.stop()

        asyncio.run_coroutine_threadsafe(finish(), self.loop)
        self.join()


class AbortedClientsTest(LoadCase):
    COUNT = 512
    VIA = ("socks", "quorvel", "squid")
    # The ways whose downloads come from an origin that has nothing more to send for now.
    STALLED = ("socks", "quorvel")
    # Everything must be back within 2 s; a sanitizer build on a machine that CI shares with
    # other runs gets more room, still far short of the streams' inactivity time-outs (20 s and
    # more) that held aborted streams before.
    BOUND = 2.0
    SANITIZED_BOUND = 8.0
    # The server must have ended every stream by then, far short of its rule for idle streams
    # (30 s); and the next download through squid takes no longer than this.
    SERVER_BOUND = 10.0
    NEXT_BOUND = 10.0

    def test_clients_that_reset_mid_download_leave_nothing_behind(self):
        """Downloads through squid while the origin sends, and downloads whose origin has nothing
        more to send for now, so that only the socket's reset tells of the client's end: through
        LocalQuorvel, and over SOCKS 5 by clients that half-close after their request. Every client
        resets at once. The server hears of each and ends its stream, and the next download goes as
        usual."""
        count = self.COUNT
        stalling = StallingOrigin()
        stalling.start()
        stalling.ready.wait(30)
        self.addCleanup(stalling.stop)
        files = {"a%d.bin" % i: os.urandom(2 * MB) for i in range(4)}
        files["page.html"] = os.urandom(20000)
        road = self.make_road(files, ["--map", "stall.test:80=127.0.0.1:%d" % stalling.port])
        console = self.console
        # One fetch logs in and has squid and the program make what every later request uses.
        road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/page.html")
        wait_for(lambda: console.cmd("sl") == "0 connections:\r\n", "no stream")
        objects = console.cmd("oc")
        pid = road.client.pid
        fds = fd_count(pid)

        async def started(i):
            """A download under way, its first bytes read. None when it was refused at its
            start."""
            via = self.VIA[i % len(self.VIA)]
            try:
                if via not in self.STALLED:
                    reader, writer = await open_request(road, via, "a%d.bin?%d" % (i % 4, i))
                else:
                    reader, writer = await open_request(road, via, "s%d.bin" % i, "stall.test")
                if via == "socks":
                    writer.write_eof()
                await reader.readexactly(1000)
            except (OSError, asyncio.IncompleteReadError):
                return None
            return writer

        async def all_started_then_reset():
            writers = [w for w in await asyncio.gather(*(started(i) for i in range(count))) if w]
            self.assertGreater(len(writers), count // 2)
            await asyncio.sleep(0.5)  # everything the origin sent is on its way
            for writer in writers:
                try:
                    writer.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                                               struct.pack("ii", 1, 0))
                except OSError:
                    pass  # already closed from the far side
                writer.transport.abort()
            await asyncio.sleep(0)

        asyncio.run(all_started_then_reset())
        aborted = time.monotonic()

        def back():
            return (console.cmd("sl") == "0 connections:\r\n" and console.cmd("oc") == objects
                    and fd_count(pid) == fds)

        try:
            wait_for(back, "the counts back at their start",
                     timeout=self.SANITIZED_BOUND if sanitized(ARGS.quorvel) else self.BOUND)
        except AssertionError:
            self.fail_with_log(road, "after %d aborts: %s, objects %s (were %s), %d descriptors (were %d)"
                               % (count, console.cmd("sl")[:300], console.cmd("oc"), objects, fd_count(pid), fds))
        back_after = time.monotonic() - aborted

        def server_done():
            counters = road.server_counters()
            return counters and counters[-1]["openStreams"] == 0
        try:
            wait_for(server_done, "the server to end every stream", timeout=self.SERVER_BOUND)
        except AssertionError:
            self.fail("the server still has %d streams %.1f s after the aborts: %s"
                      % (road.server_counters()[-1]["openStreams"], time.monotonic() - aborted,
                         road.server_counters()[-1]))
        server_after = time.monotonic() - aborted
        self.assertEqual(road.server_counters()[-1]["streamsIdle"], 0, "streams ended by the server's idle rule")
        started = time.monotonic()
        body = road.curl("-x", "http://127.0.0.1:%d" % road.proxy_port, "http://origin.test/a0.bin?next")
        self.assertEqual(sha(body), sha(files["a0.bin"]))
        self.assertLess(time.monotonic() - started, self.NEXT_BOUND, "the next download through squid")
        print("\n%d aborted downloads through %s: everything back after %.2f s, the server's streams ended after "
              "%.2f s, the next download in %.1f s" % (count, " and ".join(self.VIA), back_after, server_after,
                                                      time.monotonic() - started), file=sys.stderr)


class AbortedSquidDownloadsTest(AbortedClientsTest):
    """The same with every download through squid from the origin that has nothing more to send:
    squid ends its connections to the program with a plain close, which the program sees only as
    the end of the request direction, so the streams end at their data time-out (5 s here). The
    server must still hear of each at once, not end them by its own idle rule 30 s later."""
    VIA = ("squid",)
    STALLED = ("squid",)
    INI = "StreamDataTimeoutMs=5000\n"
    BOUND = 5.0 + AbortedClientsTest.BOUND
    SANITIZED_BOUND = 5.0 + AbortedClientsTest.SANITIZED_BOUND
    SERVER_BOUND = 5.0 + AbortedClientsTest.SERVER_BOUND


class LossyAbortedSquidDownloadsTest(AbortedSquidDownloadsTest):
    """The same at 5 % loss both ways: some BreakRequests are lost on the wire (two may share one
    datagram). Each goes again until the server answers it, so the server still ends every stream
    by its BreakRequest, none by its idle rule."""
    SERVER_ARGS = AbortedSquidDownloadsTest.SERVER_ARGS + ["--loss", "0.05", "--seed", "5"]
    SERVER_BOUND = 20.0
    # A 2 MB download at 5 % loss on a loaded machine: about 11 s seen.
    NEXT_BOUND = 30.0


if __name__ == "__main__":
    run_tests(globals())
