#!/usr/bin/env python3
"""Self-test of tools/wire_check.py.

Hand-built captures, one sound exchange and each kind of fault, with an encoder of this test's
own (its checksum is the byte-swapped RFC 1071 form, not the checker's loop). With
--relay PATH it also runs the qv_impairment_relay program under loss, duplication, reordering
and corruption between two small Python peers and checks the capture the relay writes.
"""

import contextlib
import io
import json
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import wire_check  # noqa: E402

# The relay program, from --relay PATH (taken out of the arguments before unittest sees them).
RELAY = None
if "--relay" in sys.argv:
    _i = sys.argv.index("--relay")
    RELAY = os.path.abspath(sys.argv[_i + 1])
    del sys.argv[_i:_i + 2]

AB, BA = 0, 1
DROPPED, DUPLICATED, HELD_BACK, CORRUPTED, CORRUPT_COPY = 0x01, 0x02, 0x04, 0x08, 0x80
FIRST, MIDDLE, LAST, ONLY = 0, 1, 2, 3

# A stand-in preset dictionary of web request text: our own bytes, known by their own Adler-32.
DICTIONARY = (b"GET / HTTP/1.1\r\nHost: www.example.test\r\nAccept: text/html,application/xhtml+xml\r\n"
              b"Accept-Language: ru-RU,ru;q=0.8,en;q=0.5\r\nAccept-Encoding: gzip, deflate\r\n"
              b"Connection: keep-alive\r\nUser-Agent: Mozilla/5.0 (Windows NT 5.1)\r\n\r\n")
REQUEST = DICTIONARY.replace(b"GET /", b"GET /index.html") * 20


def rfc1071(data):
    """The standard Internet checksum over big-endian words."""
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack(">%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def seal(datagram):
    """Writes the checksum: the RFC 1071 sum with the field as zero, its two bytes swapped."""
    d = bytearray(datagram)
    d[2:4] = b"\0\0"
    c = rfc1071(bytes(d))
    d[2], d[3] = c & 0xFF, c >> 8
    return bytes(d)


def message(kind, body=b"", key=0, marker=0x71):
    return seal(bytes([marker, kind, 0, 0]) + struct.pack(">I", key) + body)


def data(stream, seq, payload, place=MIDDLE, unconfirmed=False, key=0x5E55):
    return message(0xF0 | place | (4 if unconfirmed else 0), struct.pack(">IH", stream, seq) + payload, key)


def ack(stream, seq):
    return message(0xF8, struct.pack(">IH", stream, seq), 0x5E55)


def wait(stream, seq):
    return message(0xFC, struct.pack(">IH", stream, seq), 0x5E55)


def loss_request(stream, groups):
    return message(0xF9, struct.pack(">I", stream) + groups, 0x5E55)


def brk(kind, stream):
    return message(kind, struct.pack(">I", stream), 0x5E55)


def combined(*messages):
    """Packs whole messages the way the joiner does: the first one's header, type 0xFF."""
    items = b"".join(bytes([m[1], len(m) - 8]) + m[8:] for m in messages)
    return seal(bytes([0x71, 0xFF, 0, 0]) + messages[0][4:8] + items)


def compress(text, dictionary=DICTIONARY, level=9):
    c = zlib.compressobj(level, zdict=dictionary) if dictionary else zlib.compressobj(level)
    return c.compress(text) + c.flush()


def packets(stream, compressed, size, unconfirmed_until=None):
    """Cuts a zlib stream into stream data datagrams 0..n-1 with their place marks; the first
    `unconfirmed_until` carry the unconfirmed bit (all when None)."""
    chunks = [compressed[i:i + size] for i in range(0, len(compressed), size)] or [b""]
    out = []
    for i, chunk in enumerate(chunks):
        place = (FIRST if i == 0 else MIDDLE) if i < len(chunks) - 1 else (ONLY if i == 0 else LAST)
        unconfirmed = unconfirmed_until is None or i < unconfirmed_until
        out.append(data(stream, i, chunk, place, unconfirmed))
    return out


class Capture:
    def __init__(self):
        self.records = []

    def add(self, direction, datagram, flags=0, flow=0):
        self.records.append((direction, flags, flow, datagram))
        return self

    def corrupt(self, direction, datagram, offset=20, mask=0x10):
        copy = bytearray(datagram)
        copy[offset % len(copy)] ^= mask
        self.add(direction, datagram, CORRUPTED)
        return self.add(direction, bytes(copy), CORRUPT_COPY)

    def write(self, path):
        with open(path, "wb") as f:
            f.write(b"QVRCAP1\n")
            for i, (direction, flags, flow, datagram) in enumerate(self.records):
                f.write(struct.pack(">BBHIQ", direction, flags, flow, len(datagram), 1000 * i))
                f.write(datagram)


def good_exchange():
    """A login, stream 0x1001 both ways under loss, duplication, corruption and a re-send,
    the service messages alone and combined, and stream 0x2002 broken off by its receiver."""
    s, u = 0x1001, 0x2002
    compressed = compress(REQUEST)
    up = packets(s, compressed, len(compressed) // 8, unconfirmed_until=5)
    assert len(up) >= 8
    down = packets(s, compress(b"HTTP/1.1 200 OK\r\n\r\nhello", None), 500)
    c = Capture()
    c.add(AB, message(0x01, b"\x12\x34\x56\x78"))
    c.add(BA, message(0x02, b"\x12\x34\x56\x78" + b"\xCA\xFE\x00\x01"))
    login = b"user"
    c.add(AB, message(0x05, b"\x9A\xBC\xDE\xF0\xCA\xFE\x00\x01" + b"\0" * 4 + b"\x30\x39"
                      + b"\x00\x05\x00\x1A" + bytes([len(login)]) + login + b"\0"))
    c.add(BA, message(0x04, b"\x9A\xBC\xDE\xF0\x00\x00\x77\x77"))
    c.add(AB, up[0])
    c.add(AB, up[1], DUPLICATED | HELD_BACK)
    c.add(AB, up[2], DROPPED)
    c.corrupt(AB, up[3])
    c.add(AB, up[4])
    c.add(BA, ack(s, 1))
    c.add(BA, loss_request(s, b"\xFF\x00\x02\x00\x03"))
    c.add(AB, data(s, 2, up[2][14:], MIDDLE))
    c.add(AB, data(s, 3, up[3][14:], MIDDLE))
    for p in up[5:]:
        c.add(AB, p)
    c.add(BA, down[0])
    c.add(BA, combined(ack(s, len(up) - 1), loss_request(s, b"")))
    c.add(AB, combined(ack(s, 0), wait(s, len(up) - 1)))
    c.add(AB, data(u, 0, compress(b"abc")[:5], FIRST, True))
    c.add(BA, brk(0xFA, u))
    c.add(AB, brk(0xFB, u))
    return c


class Run:
    def __init__(self, code, output):
        self.code, self.output = code, output


def check(capture, *args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "test.cap")
        if isinstance(capture, bytes):
            with open(path, "wb") as f:
                f.write(capture)
        else:
            capture.write(path)
        dictionary = os.path.join(tmp, "dict.bin")
        with open(dictionary, "wb") as f:
            f.write(DICTIONARY)
        argv = [path] + [dictionary if a == "DICT" else a for a in args]
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            code = wire_check.main(argv)
        return Run(code, out.getvalue() + err.getvalue())


class ChecksumTest(unittest.TestCase):
    def test_worked_examples(self):
        d = bytes([0x71, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 0, 7])
        self.assertEqual(wire_check.checksum(d), 0xD68D)
        self.assertEqual(wire_check.checksum(d[:13]), 0xDD8D)
        self.assertEqual(wire_check.checksum(bytes([0x71, 1, 0, 0, 0, 0, 0, 0])), 0xFE8E)
        self.assertEqual(seal(d)[2:4], b"\xD6\x8D")

    def test_the_field_itself_never_counts(self):
        d = seal(bytes([0x71, 0xF8]) + bytes(12))
        self.assertIsNone(wire_check.header_fault(d))
        for stored in (b"\0\0", b"\xFF\xFF", b"\x12\x34"):
            self.assertEqual(wire_check.checksum(d[:2] + stored + d[4:]), wire_check.checksum(d))


class SoundCaptureTest(unittest.TestCase):
    def test_exchange_passes_and_inflates_both_directions(self):
        with tempfile.TemporaryDirectory() as dump:
            run = check(good_exchange(), "--dict", "DICT", "--dump-dir", dump, "-v")
            self.assertEqual(run.code, 0, run.output)
            self.assertIn("wire check passed:", run.output)
            self.assertIn("2 stream directions complete, 1 broken off, 0 open", run.output)
            self.assertIn("1 corrupted copies refused", run.output)
            self.assertIn("4 combined items", run.output)
            with open(os.path.join(dump, "flow0-ab-00001001.bin"), "rb") as f:
                self.assertEqual(f.read(), REQUEST)
            with open(os.path.join(dump, "flow0-ba-00001001.bin"), "rb") as f:
                self.assertEqual(f.read(), b"HTTP/1.1 200 OK\r\n\r\nhello")

    def test_stream_of_more_than_65536_packets_wraps_its_numbers(self):
        text = random.Random(7).randbytes(68000)
        compressed = compress(text, None, 0)
        c = Capture()
        for i in range(0, len(compressed)):
            place = FIRST if i == 0 else LAST if i == len(compressed) - 1 else MIDDLE
            c.add(AB, data(3, i & 0xFFFF, compressed[i:i + 1], place, True))
        self.assertGreater(len(c.records), 65536)
        run = check(c)
        self.assertEqual(run.code, 0, run.output)
        self.assertIn("1 stream directions complete", run.output)
        self.assertIn("%d bytes inflated" % len(text), run.output)

    def test_dictionary_that_was_not_given(self):
        c = Capture().add(AB, packets(5, compress(REQUEST), 4000)[0])
        self.assertIn("preset dictionary id %08X, which was not given" % zlib.adler32(DICTIONARY),
                      check(c).output)
        self.assertEqual(check(c, "--allow-unknown-dict").code, 0)
        self.assertEqual(check(c, "--dict", "DICT").code, 0)

    def test_open_stream_passes_only_when_allowed(self):
        c = Capture().add(AB, data(5, 0, compress(b"abc")[:4], FIRST, True))
        run = check(c)
        self.assertEqual(run.code, 1)
        self.assertIn("ends open", run.output)
        run = check(c, "--allow-open")
        self.assertEqual(run.code, 0, run.output)
        self.assertIn("1 open", run.output)


def one(direction, datagram, flags=0):
    return Capture().add(direction, datagram, flags)


def stream_of(*datagrams):
    c = Capture()
    for d in datagrams:
        c.add(AB, d)
    return c


Z = compress(b"some stream text " * 10, None)
swapped = bytearray(message(0x01, b"\x00\x11\x22\x33"))
swapped[2], swapped[3] = swapped[3], swapped[2]
word_swap = bytearray(data(7, 0, Z, ONLY, True))
word_swap[14:16], word_swap[16:18] = word_swap[16:18], word_swap[14:16]

# name, capture, text the failure must contain
FAULTS = [
    ("bad marker", one(AB, message(0x01, b"\0" * 4, marker=0x70)), "bad marker 0x70"),
    ("bad checksum", one(AB, message(0x01, b"\0" * 4)[:2] + b"\x00\x01" + bytes(8)), "bad checksum"),
    ("checksum stored in the standard byte order", one(AB, bytes(swapped)), "bad checksum"),
    ("shorter than the header", one(AB, seal(b"\x71\x01\0\0\0\0\0")), "shorter than the 8-byte header"),
    ("unknown type", one(AB, message(0xFD, b"\0" * 4)), "unknown message type 0xFD"),
    ("unknown low type", one(AB, message(0x03, b"\0" * 4)), "unknown message type 0x03"),
    ("login with a session key", one(AB, message(0x01, b"\0" * 4, key=9)), "session key 00000009"),
    ("login the wrong way", one(AB, message(0x04, b"\0" * 8)), "LoginReply travelling A->B"),
    ("login of the wrong length", one(AB, message(0x01, b"\0" * 5)), "LoginHello of 13 bytes (must be 12)"),
    ("login request length", one(AB, message(0x05, b"\0" * 18 + b"\x03ab\0")), "LoginRequest of 30 bytes (must be 31)"),
    ("stream data too short", one(AB, message(0xF4, b"\0\0\0\1\0")), "shorter than 14"),
    ("RecvAck of 13 bytes", one(BA, message(0xF8, b"\0\0\0\1\0")), "RecvAck of 13 bytes (must be 14)"),
    ("BreakRequest of 13 bytes", one(BA, message(0xFA, b"\0\0\0\1\0")), "BreakRequest of 13 bytes"),
    ("combined without items", one(BA, message(0xFF)), "combined datagram without items"),
    ("combined item overruns", one(BA, message(0xFF, b"\xF8\x06\0\0\0\1")),
     "length 6 overruns the datagram (4 bytes left)"),
    ("combined item header overruns", one(BA, seal(combined(brk(0xFB, 1)) + b"\xF8")), "2-byte header overruns"),
    ("combined packs stream data", one(BA, message(0xFF, b"\xF1\x06\0\0\0\1\0\0")), "type 0xF1, which is never packed"),
    ("LossRequest group overruns", stream_of(data(1, 0, Z[:3], FIRST, True), data(1, 2, Z[3:6], MIDDLE, True))
     .add(BA, loss_request(1, b"\xFE\x00\x01\x00\x01")), "group of 2 ranges overruns"),
    ("LossRequest beyond the newest packet", stream_of(data(1, 0, Z[:3], FIRST, True))
     .add(BA, loss_request(1, b"\x01\x00\x01")), "LossRequest for 1"),
    ("LossRequest out of order", stream_of(data(1, 0, Z[:3], FIRST, True), data(1, 5, Z[3:6], MIDDLE, True))
     .add(BA, loss_request(1, b"\x02\x00\x03\x00\x02")), "out of ascending order"),
    ("sequence number out of window", stream_of(data(1, 0, Z[:3], FIRST, True), data(1, 20000, b"", MIDDLE, True),
                                                data(1, 32768, b"", MIDDLE, True)), "out of window"),
    ("sequence number before the first packet", stream_of(data(1, 3, b"", MIDDLE, True),
                                                          data(1, 65000, b"", MIDDLE, True)),
     "before the stream's first packet"),
    ("zlib stream does not inflate", stream_of(data(1, 0, b"\x78\x9c\xff\xff\xff\xff", ONLY, True)), "does not inflate"),
    ("zlib header check bits", stream_of(data(1, 0, b"\x78\x00" + Z[2:], ONLY, True)), "check bits wrong"),
    ("end before the zlib stream is complete", stream_of(data(1, 0, Z[:-3], ONLY, True)),
     "end was delivered before the end of its zlib stream"),
    ("bytes after the zlib stream", stream_of(data(1, 0, Z + b"xy", ONLY, True)), "2 bytes after the end of the zlib stream"),
    ("data after the last packet", stream_of(data(1, 0, Z, ONLY, True), data(1, 1, b"", MIDDLE, True)),
     "data after the stream's last packet 0"),
    ("second last mark", stream_of(data(1, 0, Z[:4], FIRST, True), data(1, 2, Z[5:], LAST, True),
                                   data(1, 1, Z[4:5], LAST, True)), "second last-packet mark"),
    ("first mark on a later packet", stream_of(data(1, 0, Z[:4], FIRST, True), data(1, 1, Z[4:], FIRST, True)),
     "first-packet mark on a packet other than 0"),
    ("packet 0 without its first mark", stream_of(data(1, 0, Z, LAST, True)), "packet 0 without the first-packet mark"),
    ("re-send differs", stream_of(data(1, 0, Z[:4], FIRST, True), data(1, 0, Z[:3], FIRST, True)),
     "re-sent copy differs"),
    ("confirmed without acknowledgement", stream_of(data(1, 0, Z, ONLY, False)), "before any RecvAck or LossRequest"),
    ("confirmed by a dropped acknowledgement", stream_of(data(1, 0, Z[:4], FIRST, True))
     .add(BA, ack(1, 0), DROPPED).add(AB, data(1, 1, Z[4:], LAST)), "before any RecvAck or LossRequest"),
    ("unconfirmed again", stream_of(data(1, 0, Z[:4], FIRST, True)).add(BA, ack(1, 0))
     .add(AB, data(1, 1, Z[4:6])).add(AB, data(1, 2, Z[6:], LAST, True)), "unconfirmed bit set again"),
    ("RecvAck of a dropped packet", stream_of(data(1, 0, Z[:4], FIRST, True)).add(AB, data(1, 1, Z[4:], LAST, True), DROPPED)
     .add(BA, ack(1, 1)), "passed the relay intact only up to 0"),
    ("RecvAck of a corrupted packet", stream_of(data(1, 0, Z[:4], FIRST, True)).corrupt(AB, data(1, 1, Z[4:], LAST, True))
     .add(BA, ack(1, 1)), "passed the relay intact only up to 0"),
    ("RecvAck without data", one(BA, ack(9, 0)), "stream 00000009, which sent no data A->B"),
    ("RecvWait never told", stream_of(data(1, 0, Z, ONLY, True)).add(BA, ack(1, 0)).add(AB, wait(1, 1)),
     "RecvWait 1 for stream 00000001, a number no RecvAck told"),
    ("gap never filled", stream_of(data(1, 0, Z[:4], FIRST, True), data(1, 2, Z[5:], LAST, True)),
     "packet 1 never passed the relay"),
    ("corrupted copy that passes the checksum", Capture().add(AB, data(7, 0, Z, ONLY, True), CORRUPTED)
     .add(AB, bytes(word_swap), CORRUPT_COPY), "corrupted copy passes the marker and checksum tests"),
    ("corrupted datagram without its copy", one(AB, message(0x01, b"\0" * 4), CORRUPTED), "without the copy as sent"),
    ("corrupted copy without its original", one(AB, message(0x01, b"\0" * 5), CORRUPT_COPY), "does not follow its original"),
    ("unknown flags", one(AB, message(0x01, b"\0" * 4), 0x40), "unknown flags 0x40"),
]


class FaultTest(unittest.TestCase):
    def test_each_fault_is_named(self):
        for name, capture, text in FAULTS:
            with self.subTest(name):
                run = check(capture)
                self.assertEqual(run.code, 1, run.output)
                self.assertIn("wire check failed:", run.output)
                self.assertIn(text, run.output)

    def test_broken_capture_files(self):
        self.assertEqual(check(b"NOTACAPT").code, 2)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "c")
            one(AB, message(0x01, b"\0" * 4)).write(path)
            with open(path, "rb") as f:
                content = f.read()
        self.assertEqual(check(content).code, 0)
        for cut in (3, 10):
            run = check(content[:-cut])
            self.assertEqual(run.code, 2, run.output)
            self.assertIn("capture ends inside a record", run.output)


@unittest.skipUnless(RELAY, "needs --relay PATH")
class RelayCaptureTest(unittest.TestCase):
    """The relay program between two Python peers: a sender that re-sends what is not yet
    acknowledged, and a receiver that takes only datagrams that pass marker and checksum and
    acknowledges what it has in order."""

    def start_relay(self, tmp, *impairment):
        self.server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.server.bind(("127.0.0.1", 0))
        self.client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.client.bind(("127.0.0.1", 0))
        self.capture = os.path.join(tmp, "relay.cap")
        self.relay = subprocess.Popen(
            [RELAY, "--target", "127.0.0.1:%d" % self.server.getsockname()[1], "--capture",
             self.capture] + list(impairment), stdout=subprocess.PIPE, text=True)
        line = self.relay.stdout.readline()
        self.assertTrue(line.startswith("listening 127.0.0.1:"), line)
        self.address = ("127.0.0.1", int(line.split(":")[-1]))

    def stop_relay(self):
        self.relay.send_signal(signal.SIGTERM)
        out, _ = self.relay.communicate(timeout=20)
        self.assertEqual(self.relay.returncode, 0)
        self.client.close()
        self.server.close()
        return json.loads(out.strip().splitlines()[-1])

    @staticmethod
    def receive_all(sock, seconds):
        got = []
        sock.settimeout(seconds)
        try:
            while True:
                got.append(sock.recvfrom(65536))
                sock.settimeout(0.005)
        except socket.timeout:
            pass
        return got

    def test_impaired_transfer_gives_a_sound_capture(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.start_relay(tmp, "--seed", "11", "--loss", "0.1", "--duplicate", "0.1",
                             "--reorder", "0.2,3", "--corrupt", "0.1", "--ab-corrupt", "0.15,byte",
                             "--drop", "type=0xF8,nth=2,count=2")
            stream = 0xC0DE
            words = DICTIONARY.split() + [b"%d" % i for i in range(100)]
            pick = random.Random(3)
            text = b" ".join(pick.choice(words) for _ in range(3000))
            compressed = compress(text)
            chunks = [compressed[i:i + 100] for i in range(0, len(compressed), 100)]
            n = len(chunks)
            acked, confirmed, relay_b = -1, False, None
            got, contiguous = {}, -1
            for _ in range(300):
                for i in range(acked + 1, n):
                    place = FIRST if i == 0 else LAST if i == n - 1 else MIDDLE
                    self.client.sendto(data(stream, i, chunks[i], place, not confirmed), self.address)
                for d, sender in self.receive_all(self.server, 0.03):
                    relay_b = sender
                    if wire_check.header_fault(d) is None and len(d) >= 14:
                        got[struct.unpack(">H", d[12:14])[0]] = d[14:]
                while contiguous + 1 in got:
                    contiguous += 1
                if contiguous >= 0:
                    self.server.sendto(ack(stream, contiguous), relay_b)
                for d, _ in self.receive_all(self.client, 0.03):
                    if wire_check.header_fault(d) is None and d[1] == 0xF8:
                        acked, confirmed = max(acked, struct.unpack(">H", d[12:14])[0]), True
                if acked == n - 1:
                    break
            self.assertEqual(acked, n - 1, "the transfer did not finish")
            self.assertEqual(b"".join(got[i] for i in range(n)), compressed)
            counters = self.stop_relay()
            self.assertGreater(counters["ab"]["dropped_loss"], 0)
            self.assertGreater(counters["ab"]["duplicated"], 0)
            self.assertGreater(counters["ab"]["held_back"], 0)
            corrupted = counters["ab"]["corrupted"] + counters["ba"]["corrupted"]
            self.assertGreater(counters["ab"]["corrupted"], 0)
            self.assertEqual(counters["ba"]["dropped_targeted"], 2)

            with open(os.path.join(tmp, "dict.bin"), "wb") as f:
                f.write(DICTIONARY)
            result = subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "tools", "wire_check.py"),
                                     self.capture, "--dict", os.path.join(tmp, "dict.bin"),
                                     "--dump-dir", os.path.join(tmp, "dump")],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn("1 stream directions complete", result.stdout)
            self.assertIn("%d corrupted copies refused" % corrupted, result.stdout)
            with open(os.path.join(tmp, "dump", "flow0-ab-0000C0DE.bin"), "rb") as f:
                self.assertEqual(f.read(), text)

    def test_fault_on_the_wire_is_found_in_the_relay_capture(self):
        with tempfile.TemporaryDirectory() as tmp:
            self.start_relay(tmp)
            bad = bytearray(message(0x01, b"\x01\x02\x03\x04"))
            bad[3] ^= 1
            self.client.sendto(bytes(bad), self.address)
            self.assertEqual(len(self.receive_all(self.server, 2)), 1)
            self.stop_relay()
            result = subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "tools", "wire_check.py"),
                                     self.capture], stdout=subprocess.PIPE, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("record 1 (A->B, flow 0", result.stdout)
            self.assertIn("bad checksum", result.stdout)


if __name__ == "__main__":
    unittest.main()
