#!/usr/bin/env python3
"""The quorvel program on the whole road, on loopback, with real peers:

  curl -x LocalProxy -> IncomingConnection -> squid (LocalCache) -> LocalQuorvel -> ProxyConnection
       -> UDP -> the test acceleration server (qv_accel_server, logging the client in) -> origin

and curl --socks5-hostname through LocalProxy, a port mapping through a plain socket, and the
console through a socket: every command, a stream listed and closed with closestream, and the
object and pool counts back at their start values once the traffic ended. The same road runs
once more with 10 % loss, reordering and duplicates between the client and the server.
"""

import os
import re
import socket
import unittest

from road import Console, Road, run_tests, sha, wait_for

ARGS = None


class RoadCase:
    """The checks of one road; subclasses say how the server impairs the link."""

    SERVER_ARGS = []
    # The file fetched through squid, and the one fetched over SOCKS.
    BIG = 2 << 20
    HUGE = 2 << 20

    @classmethod
    def setUpClass(cls):
        files = {"page.html": os.urandom(30000), "big.bin": os.urandom(cls.BIG), "huge.bin": os.urandom(cls.HUGE)}
        cls.road = Road(ARGS, cls.SERVER_ARGS, files)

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
                              "http://origin.test/huge.bin")
        self.assertEqual(len(body), len(self.road.files["huge.bin"]))
        self.assertEqual(sha(body), sha(self.road.files["huge.bin"]))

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
    # Long enough to outlast squid's first half minute, when it would start talking to its parent.
    HUGE = 20 << 20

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
        # Closed before its end was written: the client sees a reset, never a clean end.
        with self.assertRaises(ConnectionResetError):
            held.recv(100)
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
        # squid's own requests to its parent (Quorvel) would go to the server as streams.
        assert "squid-internal" not in log, "squid sent its own requests to Quorvel"
        assert squid_gone, "squid's pid file is left"


class LossyRoadTest(RoadCase, unittest.TestCase):
    SERVER_ARGS = ["--loss", "0.1", "--reorder", "0.1,15", "--duplicate", "0.05", "--seed", "11"]


if __name__ == "__main__":
    run_tests(globals())
