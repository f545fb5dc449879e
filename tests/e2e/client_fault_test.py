#!/usr/bin/env python3
"""The faults of a real day, over the real processes on loopback: quorvel, squid, the test
acceleration server, the origin and curl as the user.

  - the server killed in the middle of a download and restarted later;
  - the server restarted, forgetting the session, and found again within seconds;
  - the server silent from the start, and a wrong password;
  - every hello of the periodic re-logins lost while a download runs;
  - the link down for 10 to 45 s during downloads, on a clean and on a lossy link;
  - re-logins at 20 % loss, a lost login reply and re-logins in quiet moments among them;
  - a browser's request the moment the program starts;
  - squid killed behind the program's back;
  - a port the program needs taken at start;
  - SIGTERM with 64 downloads in flight;
  - garbage, silent, resetting and a thousand clients on every listening port;
  - datagrams from a stranger and forged ones with a wrong session value;
  - a server that answers from another port than the one the client sends to.

Each case ends with no process, port or file of its own left behind.
"""

import os
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from road import Console, Road, accepts, free_port, port_free, run_tests, sha, wait_for

ARGS = None
MB = 1 << 20


def curl_argv(road, via, name, *extra):
    """curl fetching http://origin.test/NAME: via "squid" (the browser port's HTTP path), "socks"
    (SOCKS 5 through the browser port) or "quorvel" (LocalQuorvel as an HTTP proxy)."""
    proxy = {"squid": ["-x", "http://127.0.0.1:%d" % road.proxy_port],
             "socks": ["--socks5-hostname", "127.0.0.1:%d" % road.proxy_port],
             "quorvel": ["-x", "http://127.0.0.1:%d" % road.quorvel_port]}[via]
    return ["curl", "-sS", "--max-time", "240"] + proxy + list(extra) + ["http://origin.test/" + name]


def size(path):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


def alive(pid):
    """Running and not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (FileNotFoundError, ProcessLookupError):
                pass
    return found


def processes_in(road):
    """Processes (curl and the road's own aside) whose command line names the road's folder: the
    program and its squid."""
    folder = road.dir
    own = {p.pid for p in road.procs if p is not road.client and p.poll() is None}
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid() and int(entry) not in own:
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")
            except (FileNotFoundError, ProcessLookupError):
                continue
            if argv[0] != b"curl" and any(folder.encode() in a for a in argv) and alive(int(entry)):
                found.append((int(entry), argv))
    return found


def fd_count(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def checksum(datagram):
    """The header checksum: ones'-complement sum of the little-endian words but the one at offset
    2, folded twice, complemented, written big-endian."""
    data = datagram[:2] + datagram[4:] if len(datagram) >= 4 else datagram
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("<%dH" % (len(data) // 2), data))
    total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def datagram(kind, session, body):
    d = bytearray(struct.pack(">BBHI", 0x71, kind, 0, session) + body)
    d[2:4] = struct.pack(">H", checksum(bytes(d)))
    return bytes(d)


assert datagram(0x01, 0, bytes.fromhex("01020304")).hex() == "7101f88a0000000001020304"


def spoofed_udp(src_port, dst_port, payload):
    """An IPv4 datagram 127.0.0.1:src_port -> 127.0.0.1:dst_port for a raw socket (the kernel fills
    in the IP checksum and length; a UDP checksum of 0 means none)."""
    udp = struct.pack(">HHHH", src_port, dst_port, 8 + len(payload), 0) + payload
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0x4000, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
    return ip + udp


def kernel_drops(port):
    """What the kernel dropped at the UDP sockets bound to `port` (a full receive buffer): those
    datagrams never reach the program, so nothing of ours can count them."""
    total = 0
    for table in ("/proc/net/udp", "/proc/net/udp6"):
        try:
            with open(table) as f:
                rows = f.read().splitlines()[1:]
        except FileNotFoundError:
            continue
        for row in rows:
            fields = row.split()
            if int(fields[1].rsplit(":", 1)[1], 16) == port:
                total += int(fields[-1])
    return total


def read_until_closed(sock, timeout):
    """What the peer sent until it closed (a reset counts as closed); raises on the time-out."""
    sock.settimeout(timeout)
    got = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return got
            got += chunk
    except ConnectionResetError:
        return got


class FaultCase(unittest.TestCase):
    """One road per case, torn down with a check that nothing of it is left."""

    SERVER_ARGS = []
    INI = ""

    def make_road(self, files, ini=None, **kwargs):
        road = Road(ARGS, self.SERVER_ARGS, files, self.INI if ini is None else ini, **kwargs)
        self.addCleanup(self.check_nothing_left, road)
        return road

    def check_nothing_left(self, road):
        running = road.client is not None and road.client.poll() is None
        code = road.stop()
        log = road.log_text()
        left = processes_in(road)
        ports = [p for p in (road.proxy_port, road.quorvel_port, road.cache_port, road.console_port,
                             road.mapping_port) if not port_free(p)]
        road.cleanup()
        self.assertEqual(left, [], "processes left")
        self.assertEqual(ports, [], "ports left")
        self.assertFalse(os.path.exists(road.dir))
        if running:
            self.assertEqual(code, 0, log[-5000:])

    def fetch(self, road, via, name):
        """The body of a fetch that must succeed; a failure shows the end of the program's log."""
        try:
            return road.curl(*curl_argv(road, via, name)[4:])
        except AssertionError as e:
            raise AssertionError("%s\n--- quorvel.log (end) ---\n%s" % (e, road.log_text()[-6000:])) from None

    def squid_pid(self, road):
        with open(os.path.join(road.dir, "squid/var/logs/squid.pid")) as f:
            return int(f.read())

    def log_since(self, road, mark):
        return road.log_text()[mark:]


class SocksReader(threading.Thread):
    """A browser's SOCKS 5 tunnel through the browser port: an HTTP/1.0 GET read slowly until the
    connection ends; `ending` is "eof" for a clean close, "reset" for a reset."""

    def __init__(self, road, name):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", road.proxy_port), timeout=120)
        self.name_ = name
        self.got = 0
        self.ending = None

    def run(self):
        s = self.sock
        try:
            s.sendall(b"\x05\x01\x00")
            assert s.recv(2) == b"\x05\x00"
            host = b"origin.test"
            s.sendall(b"\x05\x01\x00\x03" + bytes([len(host)]) + host + struct.pack(">H", 80))
            reply = b""
            while len(reply) < 10:
                reply += s.recv(10 - len(reply))
            assert reply[:2] == b"\x05\x00", reply
            s.sendall(b"GET /%s HTTP/1.0\r\nHost: origin.test\r\n\r\n" % self.name_.encode())
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    self.ending = "eof"
                    return
                self.got += len(chunk)
                time.sleep(0.02)
        except ConnectionResetError:
            self.ending = "reset"
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.ending = "failed: %r" % e
        finally:
            s.close()


class ServerKilledTest(FaultCase):
    # The streams' data time-out and the re-login come soon, so that the case stays short; the
    # time-outs keep their order (the stream notices first, the session a little later).
    INI = ("StreamDataTimeoutMs=6000\nNonHTTPStreamDataTimeoutMs=6000\nConnectionTimeoutMs=8000\n"
           "ResponseTimeoutMs=1000\nLoginTimeoutMs=4000\nErrorTimeoutMs=2000\n")

    def test_killed_mid_download_and_restarted(self):
        big = os.urandom(20 * MB)
        page = os.urandom(300000)
        road = self.make_road({"big.bin": big, "page.html": page})
        pid = road.client.pid
        out = os.path.join(road.dir, "part.bin")
        download = subprocess.Popen(curl_argv(road, "quorvel", "big.bin", "-o", out, "--limit-rate", "3M"),
                                    stderr=subprocess.PIPE, text=True)
        tunnel = SocksReader(road, "big.bin")
        tunnel.start()
        wait_for(lambda: size(out) > MB and tunnel.got > MB, "both downloads under way")
        mark = len(road.log_text())
        killed = time.monotonic()
        road.kill_server()

        # Each stream ends at its data time-out (6 s here), never hangs, and never looks complete:
        # curl sees a short body, the tunnel a reset rather than a clean end.
        try:
            download.wait(6 + 15)
        except subprocess.TimeoutExpired:
            download.kill()
            download.wait()
            self.fail("the download hangs after the server died")
        ended = time.monotonic() - killed
        tunnel.join(6 + 15)
        self.assertFalse(tunnel.is_alive(), "the tunnel hangs after the server died")
        tunnel_ended = time.monotonic() - killed
        self.assertNotEqual(download.returncode, 0, "a cut download reported as complete")
        self.assertLess(size(out), len(big))
        self.assertEqual(tunnel.ending, "reset")
        self.assertLess(tunnel.got, len(big))
        # The next re-login finds no server: the session is lost.
        wait_for(lambda: ("Error: Login attempt timed out (server 127.0.0.1:%d)" % road.server_port)
                 in self.log_since(road, mark), "the lost session in the log", timeout=30)
        lost = time.monotonic() - killed

        road.start_server(road.server_port)
        restarted = time.monotonic()
        wait_for(lambda: "Connected (ping" in self.log_since(road, mark), "a new login", timeout=60)
        relogged = time.monotonic() - restarted
        self.assertEqual(sha(self.fetch(road, "squid", "page.html")), sha(page))
        self.assertEqual(road.client.poll(), None)
        self.assertEqual(road.client.pid, pid)
        print("\nserver killed: curl ended (%d) after %.1f s, the tunnel (%s) after %.1f s; lost session "
              "logged after %.1f s; logged in %.1f s after the restart"
              % (download.returncode, ended, tunnel.ending, tunnel_ended, lost, relogged), file=sys.stderr)


class ServerRestartTest(FaultCase):
    """The server restarts and forgets the session: the program notices the silence, says so, logs
    in again at once, and downloads work within seconds of the server's return instead of at the
    next periodic login (a minute)."""
    BOUND = 10.0

    def test_restarted_server_is_found_again_within_seconds(self):
        page = os.urandom(300000)
        road = self.make_road({"page.html": page})
        self.assertEqual(sha(self.fetch(road, "squid", "page.html")), sha(page))
        mark = len(road.log_text())
        road.kill_server()
        time.sleep(5)
        road.start_server(road.server_port)
        restarted = time.monotonic()
        took = []
        for via in ("socks", "squid"):
            p = subprocess.run(curl_argv(road, via, "page.html?" + via), capture_output=True, timeout=300)
            took.append((via, time.monotonic() - restarted))
            if p.returncode != 0 or sha(p.stdout) != sha(page):
                self.fail("%s download after the restart: curl %d %r\n--- quorvel.log (end) ---\n%s"
                          % (via, p.returncode, p.stderr, self.log_since(road, mark)[-6000:]))
        self.assertLess(took[0][1], self.BOUND, "the first download after the restart")
        log = self.log_since(road, mark)
        self.assertIn("Error: Session lost (no answer from server 127.0.0.1:%d for " % road.server_port, log)
        self.assertIn("Connected (ping", log)
        print("\nserver restarted: %s after its return" % ", ".join("%s done %.1f s" % t for t in took),
              file=sys.stderr)


class EarlyRequestTest(FaultCase):
    """A browser that asks the moment the program starts (a request at login to the desktop) is
    answered once squid is up, not reset because squid did not listen yet."""

    def test_request_at_start_waits_for_squid(self):
        page = os.urandom(50000)
        road = self.make_road({"page.html": page}, start=False)
        road.start_client(wait=False)
        deadline = time.monotonic() + 60
        while True:
            try:
                s = socket.create_connection(("127.0.0.1", road.proxy_port), timeout=1)
                break
            except OSError:
                if time.monotonic() > deadline or road.client.poll() is not None:
                    self.fail("the browser port never took a connection:\n" + road.log_text())
                time.sleep(0.01)
        asked = "Started" in road.log_text()
        s.settimeout(60)
        s.sendall(b"GET http://origin.test/page.html HTTP/1.0\r\nHost: origin.test\r\n\r\n")
        try:
            answer = read_until_closed(s, 60)
        finally:
            s.close()
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.") and b" 200 " in head.split(b"\r\n")[0],
                        "%r\n%s" % (head[:200], road.log_text()[-3000:]))
        self.assertEqual(sha(body), sha(page))
        print("\nrequest at start (after \"Started\": %s): answered in full" % asked, file=sys.stderr)


class SilentServerTest(FaultCase):
    INI = "ResponseTimeoutMs=1000\nLoginTimeoutMs=3500\nErrorTimeoutMs=2000\n"

    def test_silent_then_up(self):
        page = os.urandom(50000)
        road = self.make_road({"page.html": page}, server_up=False)
        started = time.monotonic()
        p = subprocess.run(curl_argv(road, "quorvel", "page.html"), capture_output=True, timeout=60)
        failed = time.monotonic() - started
        self.assertNotEqual(p.returncode, 0, p.stdout[:200])
        # The login time-out, then the error state's close of every stream within 100 ms.
        self.assertLess(failed, 3.5 + 5)
        log = road.log_text()
        self.assertIn("Connecting as user \"user\"...", log)
        self.assertGreaterEqual(log.count("Starting login ..."), 3, log)
        self.assertIn("Error: Login attempt timed out (server 127.0.0.1:%d)" % road.server_port, log)
        self.assertNotIn("Connected (ping", log)
        # Run in a terminal, the program says so there too.
        self.assertRegex(road.output_text(), r"\[\d\d:\d\d:\d\d\] Error: Login attempt timed out \(server 127\.0\.0\.1:%d\)\n"
                         % road.server_port)

        road.start_server(road.server_port)
        up = time.monotonic()
        wait_for(lambda: "Connected (ping" in road.log_text(), "the login once the server is up", timeout=60)
        self.assertEqual(sha(self.fetch(road, "quorvel", "page.html")), sha(page))
        print("\nsilent server: request failed after %.1f s with curl %d (%d hello sends); logged in %.1f s "
              "after the server came up" % (failed, p.returncode, log.count("Starting login ..."),
                                            time.monotonic() - up), file=sys.stderr)


class LostReloginTest(FaultCase):
    """A lossy link loses every hello of the periodic re-login while the session carries a
    download: each failed attempt is logged, and the download goes on whole."""
    # A re-login every 3 s that times out after 2.5 s; the first hello goes through.
    INI = "ConnectionTimeoutMs=3000\nResponseTimeoutMs=1000\nLoginTimeoutMs=2500\n"

    def test_download_outlives_failed_relogins(self):
        big = os.urandom(3 * MB)
        road = self.make_road({"big.bin": big}, relay_args=["--ab-drop", "type=0x01,nth=2"])
        started = time.monotonic()
        p = subprocess.run(curl_argv(road, "quorvel", "big.bin", "--limit-rate", "300K"),
                           capture_output=True, timeout=120)
        took = time.monotonic() - started
        log = road.log_text()
        self.assertEqual(p.returncode, 0, "%r\n--- quorvel.log (end) ---\n%s" % (p.stderr, log[-6000:]))
        self.assertEqual(sha(p.stdout), sha(big))
        failed = log.count("Error: Login attempt timed out (server 127.0.0.1:")
        self.assertGreaterEqual(failed, 2, log[-6000:])
        self.assertEqual(log.count("Connecting as user \"user\"..."), 1, "the session stayed up")
        print("\nre-logins lost: download of %d bytes whole after %.1f s, %d failed attempts logged"
              % (len(big), took, failed), file=sys.stderr)


class Download(threading.Thread):
    """curl fetching NAME into the road's folder, paced, in the background."""

    def __init__(self, road, via, name, rate="300K"):
        super().__init__(daemon=True)
        self.path = os.path.join(road.dir, "%s-%s.bin" % (via, name.replace("/", "_").replace("?", "_")))
        extra = ["-o", self.path] + (["--limit-rate", rate] if rate else [])
        self.argv = curl_argv(road, via, name, *extra)
        self.code = None
        self.stderr = ""
        self.ended = None

    def run(self):
        p = subprocess.run(self.argv, capture_output=True, text=True, timeout=300)
        self.code, self.stderr, self.ended = p.returncode, p.stderr, time.monotonic()

    def body(self):
        with open(self.path, "rb") as f:
            return f.read()


def link(road, down):
    """The relay takes the link down (every datagram both ways dropped) or brings it back."""
    road.relay.send_signal(signal.SIGUSR2)
    line = road.relay.stdout.readline().strip()
    assert line == ("link down" if down else "link up"), line
    return time.monotonic()


def first_answer_after(road, via, name, deadline_s=150):
    """Seconds until a new request for NAME is answered whole, asking again at once after a
    failure (a user's reload); None when nothing worked within `deadline_s`."""
    start = time.monotonic()
    while time.monotonic() - start < deadline_s:
        p = subprocess.run(curl_argv(road, via, name)[:3] + ["20"] + curl_argv(road, via, name)[4:],
                           capture_output=True, timeout=60)
        if p.returncode == 0 and len(p.stdout) == len(road.files[name.split("?")[0]]):
            return time.monotonic() - start
        time.sleep(0.2)
    return None


def link_outage(case, seconds, relay_args=(), ini=None, big_mb=5, check=True):
    """SOCKS 5 and squid downloads under way, the link down for `seconds`, a user's new request
    in the middle of it: what the user sees once it is back. Returns the figures; with `check`
    they must be what a user needs."""
    big = os.urandom(big_mb * MB)
    big2 = os.urandom(big_mb * MB)
    # A small page: whether the service is back, not how fast 20 % loss lets a page through.
    page = os.urandom(20000)
    road = case.make_road({"big.bin": big, "big2.bin": big2, "page.html": page}, ini=ini,
                          relay_args=list(relay_args))
    socks = Download(road, "socks", "big.bin")
    squid = Download(road, "squid", "big2.bin")
    socks.start()
    squid.start()
    wait_for(lambda: size(socks.path) > 500000 and size(squid.path) > 500000, "both downloads under way", 60)
    mark = len(road.log_text())
    down = link(road, True)
    time.sleep(min(3, seconds / 2))
    # A click while the link is down: the request waits for the link instead of being refused.
    waiting = Download(road, "socks", "page.html?during", rate=None)
    waiting.start()
    asked = time.monotonic()
    time.sleep(max(0, seconds - (time.monotonic() - down)))
    up = link(road, False)
    took = {via: first_answer_after(road, via, "page.html?" + via + "-after") for via in ("socks", "squid")}
    for d in (socks, squid, waiting):
        d.join(240)
    log = case.log_since(road, mark)
    figures = {"outage": seconds, "socks_after": took["socks"], "squid_after": took["squid"],
               "socks": (socks.code, size(socks.path)), "squid": (squid.code, size(squid.path)),
               "waiting": (waiting.code, None if waiting.ended is None else waiting.ended - asked),
               "lost": log.count("Error: Session lost"), "timeouts": log.count("Error: Login attempt timed out")}
    print("\nlink down %d s: a new request answered %s s (SOCKS 5) and %s s (squid) after its return; "
          "downloads: SOCKS 5 curl %d with %d of %d bytes, squid curl %d with %d bytes; request during the "
          "outage: curl %s after %s s; %d session-lost and %d login time-out lines"
          % (seconds, took["socks"], took["squid"], socks.code, size(socks.path), len(big), squid.code,
             size(squid.path), waiting.code, figures["waiting"][1], figures["lost"], figures["timeouts"]),
          file=sys.stderr)
    if not check:
        return figures
    detail = "%r\n--- quorvel.log since the outage ---\n%s" % (figures, log[-8000:])
    for via in ("socks", "squid"):
        case.assertIsNotNone(took[via], "no new %s request answered after the link's return\n%s" % (via, detail))
        case.assertLess(took[via], 5.0, "the first %s request after the link's return\n%s" % (via, detail))
    case.assertEqual(socks.code, 0, socks.stderr + detail)
    case.assertEqual(sha(socks.body()), sha(big), detail)
    # The request made during the outage waits for the link and is answered once it is back: a
    # SOCKS 5 stream's own inactivity rule (two minutes) outlasts these outages, and the browser
    # cannot send its request before the server's answer to its greeting.
    case.assertEqual(waiting.code, 0, "the request during the outage\n" + waiting.stderr + detail)
    case.assertEqual(sha(waiting.body()), sha(page))
    # Through squid a stream may end by its own inactivity rule during a long outage, but never
    # looks whole when it is not.
    if squid.code == 0 or seconds <= 10:
        case.assertEqual(squid.code, 0, squid.stderr + detail)
        case.assertEqual(sha(squid.body()), sha(big2), detail)
    return figures


class LinkOutageCase(FaultCase):
    """A fading link (rain, a modem's resync) for tens of seconds during downloads. Re-logins come
    every 5 s and time out after 4 s, so that a whole one falls into the outage whatever its length
    (the defaults are a minute and 15 s); the error time-out keeps its default, a minute, which
    nothing may wait for."""
    INI = "ConnectionTimeoutMs=5000\nLoginTimeoutMs=4000\nResponseTimeoutMs=1500\n"
    # The server ends a stream it has not heard of for its idle time (30 s by default): a service
    # whose rule outlasts the outage, so that what is measured is the program's side.
    SERVER_ARGS = ["--idle", "60000"]
    SECONDS = 0

    def test_downloads_ride_out_the_outage(self):
        link_outage(self, self.SECONDS)


class LinkOutage10Test(LinkOutageCase):
    SECONDS = 10


class LinkOutage25Test(LinkOutageCase):
    SECONDS = 25


class LinkOutage45Test(LinkOutageCase):
    SECONDS = 45


class LossyLinkOutageTest(FaultCase):
    """The same at 20 % loss both ways around a 25 s outage, with the default time-outs: the
    silence after the user's new request is noticed, the new login lasts past its 15 s."""
    SERVER_ARGS = LinkOutageCase.SERVER_ARGS

    def test_downloads_ride_out_the_outage_at_20_percent_loss(self):
        link_outage(self, 25, relay_args=["--loss", "0.2", "--seed", "7"], big_mb=3)


class LossyReloginsTest(FaultCase):
    """Re-logins every 3 s at 20 % loss while downloads take turns with quiet pauses: some login
    reply is lost (the second for sure), some re-login falls where nothing is in flight, once a
    whole one (the link down for 6 s in a pause), and no stream is cut nor refused."""
    INI = "ConnectionTimeoutMs=3000\nResponseTimeoutMs=1000\nLoginTimeoutMs=2500\n"

    def test_no_relogin_cuts_a_stream(self):
        files = {"f%d.bin" % i: os.urandom(MB) for i in range(4)}
        road = self.make_road(files, relay_args=["--loss", "0.2", "--seed", "11", "--ba-drop", "type=0x04,nth=2,count=1"])
        results = []
        started = time.monotonic()
        for round_ in range(2):
            for i, name in enumerate(sorted(files)):
                via = "socks" if i % 2 == 0 else "squid"
                d = Download(road, via, "%s?%d" % (name, round_), rate="200K")
                d.run()
                got = d.body() if os.path.exists(d.path) else b""
                results.append((via, name, round_, d.code, sha(got) == sha(files[name])))
                time.sleep(3)  # a quiet moment: the next re-login finds nothing in flight
                if round_ == 0 and i == 1:
                    link(road, True)  # a whole re-login gets no answer while nothing is in flight
                    time.sleep(6)
                    link(road, False)
        log = road.log_text()
        took = time.monotonic() - started
        bad = [r for r in results if r[3] != 0 or not r[4]]
        print("\nre-logins at 20 %% loss: %d downloads in %.0f s, %d failed; %d logins, %d login time-outs, "
              "%d replies taken from the server's data" % (len(results), took, len(bad), log.count("completed"),
                                                            log.count("Error: Login attempt timed out"),
                                                            log.count("its reply was lost")), file=sys.stderr)
        self.assertEqual(bad, [], log[-8000:])
        self.assertIn("its reply was lost", log, "the lost reply was taken from the server's data")
        self.assertEqual(log.count("Connecting as user \"user\"..."), 1, "the session stayed up")


class WrongPasswordTest(FaultCase):
    INI = "Password=wrong\nErrorTimeoutMs=2000\n"

    def test_wrong_password_shows_in_the_terminal(self):
        road = self.make_road({"page.html": b"x"})
        p = subprocess.run(curl_argv(road, "quorvel", "page.html"), capture_output=True, timeout=60)
        self.assertNotEqual(p.returncode, 0)
        wait_for(lambda: "Error: Invalid login or password" in road.output_text(), "the error in the terminal")
        out = road.output_text()
        self.assertRegex(out, r"\n\[\d\d:\d\d:\d\d\] Connecting as user \"user\"\.\.\.\n"
                              r"\[\d\d:\d\d:\d\d\] Error: Invalid login or password\n")
        self.assertIn("Error: Invalid login or password", road.log_text())


class SquidKilledTest(FaultCase):
    def test_squid_killed(self):
        big = os.urandom(2 * MB)
        road = self.make_road({"big.bin": big})
        squid = self.squid_pid(road)
        os.kill(squid, signal.SIGKILL)
        wait_for(lambda: not alive(squid), "squid gone")

        self.assertEqual(sha(self.fetch(road, "socks", "big.bin")), sha(big))
        self.assertEqual(sha(self.fetch(road, "quorvel", "big.bin")), sha(big))
        # The browser's HTTP goes to squid's port, where nobody listens now: refused, not hung.
        started = time.monotonic()
        p = subprocess.run(curl_argv(road, "squid", "big.bin"), capture_output=True, timeout=60)
        self.assertNotEqual(p.returncode, 0)
        self.assertLess(time.monotonic() - started, 10)
        self.assertIsNone(road.client.poll())

        code = road.stop()
        log = road.log_text()
        self.assertEqual(code, 0, log)
        self.assertTrue(log.rstrip().endswith("Stopped"), log)
        self.assertNotIn("Error: can not kill local proxy", log)
        self.assertFalse(os.path.exists(os.path.join(road.dir, "squid/var/logs/squid.pid")))


class SquidFailsAtStartTest(FaultCase):
    """A squid that ends at start (here: its cache folder it may not write) fails the start: the
    program ends with 1 and never says "Started", its log and its terminal give squid's reason."""

    def test_squid_failing_at_start_is_not_started(self):
        road = self.make_road({"page.html": b"x"}, start=False)
        cache = os.path.join(road.dir, "squid/var/cache")
        os.makedirs(os.path.join(cache, "00"), exist_ok=True)  # initialised: squid -z is not run
        os.chmod(cache, 0o555)
        self.addCleanup(os.chmod, cache, 0o755)
        started = time.monotonic()
        client = road.start_client(wait=False)
        code = client.wait(90)
        log = road.log_text()
        self.assertEqual(code, 1, log)
        self.assertNotIn("Started", log)
        self.assertRegex(log, r"Error: local proxy ended before it answered on 127\.0\.0\.1:%d: FATAL: " % road.cache_port)
        self.assertIn("Error: the local proxy did not start", road.output_text())
        self.assertFalse(accepts(road.proxy_port))
        print("\nsquid failing at start: exit 1 after %.1f s; %s" % (
            time.monotonic() - started, [l for l in log.splitlines() if "FATAL" in l][0].split("] ", 1)[-1]),
            file=sys.stderr)


class PortTakenTest(FaultCase):
    def test_each_port_taken(self):
        for option, attr in (("LocalProxyPort", "proxy_port"), ("LocalQuorvelPort", "quorvel_port"),
                             ("PortMapping", "mapping_port"), ("TcpTerminalListenPort", "console_port")):
            with self.subTest(option=option):
                road = self.make_road({"page.html": b"x"}, start=False)
                port = getattr(road, attr)
                holder = socket.socket()
                holder.bind(("127.0.0.1", port))
                holder.listen()
                started = time.monotonic()
                client = road.start_client(wait=False)
                try:
                    code = client.wait(60)
                finally:
                    holder.close()
                log = road.log_text()
                self.assertEqual(code, 1, log)
                self.assertTrue(any(str(port) in line and "Error" in line for line in log.splitlines()), log)
                self.assertEqual(processes_in(road), [])
                self.assertFalse(os.path.exists(os.path.join(road.dir, "squid/var/logs/squid.pid")))
                print("\nport %d (%s) taken: exit 1 after %.1f s" % (port, option, time.monotonic() - started),
                      file=sys.stderr)


class SigtermTest(FaultCase):
    def test_sigterm_with_64_downloads(self):
        big = os.urandom(2 * MB)
        road = self.make_road({"big.bin": big})
        outs = os.path.join(road.dir, "outs")
        os.mkdir(outs)
        downloads = []
        try:
            for i in range(64):
                out = os.path.join(outs, "%d.bin" % i)
                argv = curl_argv(road, ("squid", "socks", "quorvel")[i % 3], "big.bin", "-o", out,
                                 "--limit-rate", "100k")
                downloads.append((subprocess.Popen(argv, stderr=subprocess.DEVNULL), out))
            wait_for(lambda: all(size(out) > 0 for _, out in downloads), "64 downloads in flight")
            squid = self.squid_pid(road)
            kids = children(road.client.pid)
            self.assertIn(squid, kids)
            started = time.monotonic()
            road.client.send_signal(signal.SIGTERM)
            code = road.client.wait(30)
            took = time.monotonic() - started
            self.assertEqual(code, 0, road.log_text())
            self.assertLess(took, 5)
            self.assertTrue(road.log_text().rstrip().endswith("Stopped"))
            self.assertEqual([k for k in kids if alive(k)], [])
            self.assertFalse(os.path.exists(os.path.join(road.dir, "squid/var/logs/squid.pid")))
            # squid ended by itself, its cache's index written, not killed at the end of a wait.
            self.assertIn("Exiting normally", road.text(os.path.join(road.dir, "squid/var/logs/cache.log")))
            print("\nSIGTERM with 64 downloads: exit 0 after %.2f s" % took, file=sys.stderr)
        finally:
            for p, _ in downloads:
                p.kill()
                p.wait()


def one_download(road, via, name, into):
    return subprocess.Popen(curl_argv(road, via, name, "-o", into, "--limit-rate", "1M"), stderr=subprocess.PIPE)


def finish(download, path, want, road):
    _, err = download.communicate(timeout=300)
    if download.returncode != 0:
        raise AssertionError("download: %d %s\n--- quorvel.log (end) ---\n%s"
                             % (download.returncode, err, road.log_text()[-8000:]))
    with open(path, "rb") as f:
        if sha(f.read()) != sha(want):
            raise AssertionError("download corrupted")


class HostileClientsTest(FaultCase):
    # Silent clients are closed by the streams' data time-outs: the HTTP one's 20 s for all, which
    # a download that the crowd holds up for a moment on two loaded cores still outlasts.
    INI = "NonHTTPStreamDataTimeoutMs=20000\n"

    def setUp(self):
        self.big = os.urandom(2 * MB)
        self.client_port = free_port(socket.SOCK_DGRAM)
        # The users' downloads (dl.bin) are not what the hostile clients ask for (big.bin): squid
        # would serve both from one fetch, and an aborting client is free to end a shared fetch.
        self.road = self.make_road({"dl.bin": self.big, "big.bin": os.urandom(MB), "page.html": os.urandom(20000)},
                                   ini=self.INI + "LocalClientPort=%d\n" % self.client_port)
        self.console = Console(self.road.console_port)
        self.addCleanup(self.console.close)
        wait_for(lambda: self.console.cmd("sl") == "0 connections:\r\n", "no stream")
        # One download logs in and fills the pools the way any traffic does.
        self.fetch(self.road, "quorvel", "page.html")
        wait_for(lambda: self.console.cmd("sl") == "0 connections:\r\n", "no stream")
        self.objects = self.console.cmd("oc")
        self.fds = fd_count(self.road.client.pid)

    def back_to_baseline(self):
        wait_for(lambda: self.console.cmd("sl") == "0 connections:\r\n", "every stream gone", timeout=60)
        wait_for(lambda: self.console.cmd("oc") == self.objects, "objects back at %r" % self.objects, timeout=60)
        wait_for(lambda: fd_count(self.road.client.pid) == self.fds, "descriptors back at %d" % self.fds,
                 timeout=60)
        self.assertIsNone(self.road.client.poll())

    def test_garbage_and_half_open_clients(self):
        road = self.road
        ports = {"LocalProxy": road.proxy_port, "LocalQuorvel": road.quorvel_port,
                 "PortMapping": road.mapping_port, "console": road.console_port}
        a, b = os.path.join(road.dir, "a.bin"), os.path.join(road.dir, "b.bin")
        downloads = [(one_download(road, "socks", "dl.bin", a), a), (one_download(road, "squid", "dl.bin", b), b)]
        rnd = random.Random(5)
        started = time.monotonic()
        silent = []
        for name, port in ports.items():
            with self.subTest(port=name):
                # Random bytes, then our end shut: a refusal or a close, within the time-outs.
                for n in (1, 7, 4000, 70000):
                    s = socket.create_connection(("127.0.0.1", port), timeout=30)
                    try:
                        s.sendall(bytes(rnd.getrandbits(8) for _ in range(n)))
                    except OSError:
                        pass  # already refused
                    try:
                        s.shutdown(socket.SHUT_WR)
                        read_until_closed(s, 30)
                    except OSError:
                        pass  # reset: refused
                    s.close()
                # A request cut by a reset half-way.
                s = socket.create_connection(("127.0.0.1", port), timeout=30)
                s.sendall(b"GET http://origin.test/big.bin HTTP/1.1\r\nHost: orig")
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
                # A full request whose reader resets after the first bytes of the answer.
                s = socket.create_connection(("127.0.0.1", port), timeout=30)
                s.sendall(b"GET http://origin.test/big.bin HTTP/1.1\r\nHost: origin.test\r\n\r\n"
                          if name != "PortMapping" else b"GET /big.bin HTTP/1.1\r\nHost: origin.test\r\n\r\n")
                try:
                    s.recv(10)
                except (ConnectionResetError, socket.timeout):
                    pass
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                s.close()
                # Connects and never writes.
                silent.append((name, socket.create_connection(("127.0.0.1", port), timeout=30)))

        # A thousand connections at once over the ports, all open together; then half end with a
        # reset, half with a close.
        crowd = [socket.create_connection(("127.0.0.1", list(ports.values())[i % len(ports)]), timeout=30)
                 for i in range(1000)]
        for i, s in enumerate(crowd):
            if i % 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.close()

        # Silent clients of the stream ports are closed by the data time-out; the console, an
        # operator's tool, keeps a silent session until its user leaves.
        for name, s in silent:
            if name == "console":
                self.assertEqual(s.recv(1), b">")
            else:
                read_until_closed(s, 60)
            s.close()
        for download, path in downloads:
            finish(download, path, self.big, road)
        self.back_to_baseline()
        print("\nhostile clients on %d ports: downloads byte-exact, counts back after %.1f s"
              % (len(ports), time.monotonic() - started), file=sys.stderr)

    def test_stranger_and_forged_datagrams(self):
        road = self.road
        client_port = self.client_port
        out = os.path.join(road.dir, "c.bin")
        download = one_download(road, "quorvel", "dl.bin", out)
        wait_for(lambda: size(out) > MB // 2, "the download under way")
        rnd = random.Random(9)
        kinds = (0xF0, 0xF4, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0x02, 0x04, 0xE0)

        def body(kind):
            """A stream id and what the type needs: sequence number and data, or nothing, or
            a login reply's nonce and value."""
            tail = {0xF0: 22, 0xF4: 22, 0xF8: 2, 0xFC: 2}.get(kind, 4 if kind < 0xF0 else 0)
            return bytes(rnd.getrandbits(8) for _ in range(4 + tail))

        stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        stranger.bind(("127.0.0.1", 0))
        raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)

        def send_round():
            """Sends every kind 20 times from a stranger and, for the types that carry a session,
            forged from the server's address; gives (login replies, datagrams with a session)."""
            replies = unknown = 0
            for _ in range(20):
                for kind in kinds:
                    session = rnd.getrandbits(32) if kind >= 0xF0 else 0
                    stranger.sendto(datagram(kind, session, body(kind)), ("127.0.0.1", client_port))
                    if kind >= 0xF0:
                        # As if from the server's own address and port, with a session value it never gave.
                        raw.sendto(spoofed_udp(road.server_port, client_port, datagram(kind, session, body(kind))),
                                   ("127.0.0.1", 0))
                        unknown += 2
                    else:
                        replies += 1
                    time.sleep(0.002)
            return replies, unknown

        # Whoever sends them, login replies must echo the nonce of the login in progress, and stream
        # messages must carry a session value of ours: none of these passes, and each is counted.
        pattern = (r"Dropped datagrams: (\d+) login replies that failed their checks, (\d+) with an unknown "
                   r"session value")

        def log_counts():
            found = re.findall(pattern, road.log_text())
            return (int(found[-1][0]), int(found[-1][1])) if found else (0, 0)

        def wait_counted(since, sent, lost):
            def counted():
                now = log_counts()
                return all(now[i] - since[i] + lost >= sent[i] for i in (0, 1))
            wait_for(counted, "the drops counted in the log", timeout=30)

        # During a download, which they must not disturb. The download can fill the socket's buffer
        # under load; what the kernel dropped there (ours or the server's) bounds what the log misses.
        drops = kernel_drops(client_port)
        sent = send_round()
        finish(download, out, self.big, road)
        lost = kernel_drops(client_port) - drops
        wait_counted((0, 0), sent, lost)
        print("\n%d strangers and forgeries during a download; the kernel dropped %d datagrams at the "
              "client's socket, the download's or these" % (sum(sent), lost), file=sys.stderr)

        # On a quiet socket every one reaches the program and is counted; the log writes its
        # counts every 100 ms, so it has settled when two reads 300 ms apart agree.
        def settled():
            before = log_counts()
            time.sleep(0.3)
            return log_counts() == before
        wait_for(settled, "the counts settled", timeout=30)
        since, drops = log_counts(), kernel_drops(client_port)
        sent = send_round()
        wait_counted(since, sent, kernel_drops(client_port) - drops)
        self.assertEqual(kernel_drops(client_port), drops)
        stranger.close()
        raw.close()
        self.back_to_baseline()


class SplitPath(threading.Thread):
    """Stands for a service whose downlink leaves from another socket than the one its uplink
    reaches: the client's datagrams to `port` go on to the server, and the server's answers come
    back to the client from a second port."""

    def __init__(self, server_port):
        super().__init__(daemon=True)
        self.server = ("127.0.0.1", server_port)
        self.inbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.inbound.bind(("127.0.0.1", 0))
        self.port = self.inbound.getsockname()[1]
        self.upstream = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.upstream.bind(("127.0.0.1", 0))
        self.outbound = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.outbound.bind(("127.0.0.1", 0))
        self.client = None
        self.running = True

    def run(self):
        while self.running:
            ready, _, _ = select.select([self.inbound, self.upstream], [], [], 0.2)
            for sock in ready:
                data, sender = sock.recvfrom(65536)
                if sock is self.inbound:
                    self.client = sender
                    self.upstream.sendto(data, self.server)
                elif self.client:
                    self.outbound.sendto(data, self.client)

    def stop(self):
        self.running = False
        self.join()
        for sock in (self.inbound, self.upstream, self.outbound):
            sock.close()


class ServerAnswersFromAnotherPortTest(FaultCase):
    def test_login_and_download_with_answers_from_another_port(self):
        page = os.urandom(300000)
        road = self.make_road({"page.html": page}, start=False)
        path = SplitPath(road.server_port)
        path.start()
        self.addCleanup(path.stop)
        with open(os.path.join(road.dir, "quorvel.ini")) as f:
            ini = f.read()
        with open(os.path.join(road.dir, "quorvel.ini"), "w") as f:
            f.write(re.sub(r"RemoteServerPort=\d+", "RemoteServerPort=%d" % path.port, ini))
        road.start_client()
        self.assertEqual(sha(self.fetch(road, "quorvel", "page.html")), sha(page))
        self.assertIn("Connected (ping", road.log_text())


if __name__ == "__main__":
    run_tests(globals(), paths=("relay",))
