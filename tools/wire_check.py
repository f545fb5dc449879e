#!/usr/bin/env python3
"""Independent checker of the datagram protocol on a capture of the impairment relay.

    wire_check.py CAPTURE [--dict FILE]... [--allow-unknown-dict] [--allow-open]
                          [--dump-dir DIR] [--verbose]

It is written from the description of the wire format alone and shares no code with the two
ends, so that they cannot agree on a shared mistake. It decodes every datagram the relay saw and
fails on anything the layout does not allow:

  - header: at least 8 bytes, marker 0x71, the 16-bit checksum (little-endian word sum with the
    word at offset 2 left out, folded and complemented, stored big-endian at offset 2), a known
    message type, session key 0 on login messages, login messages in their own direction;
  - login messages (0x01 0x02 0x04 0x05 0xE0 0xE1): their exact lengths;
  - stream data (0xF0-0xF7): stream id, 16-bit sequence number in serial arithmetic, the
    first-packet mark on packet 0 only (type & 3: 0 first, 1 middle, 2 last, 3 first and last),
    one last-packet mark per stream direction, no data after it, sequence numbers inside the
    sender's window of 32767 kept packets, re-sends equal to the first copy, the "unconfirmed"
    bit 0x04 cleared only after a RecvAck or LossRequest of the stream reached the sender, and
    never set again once cleared;
  - service messages (0xF8-0xFC): exact lengths, LossRequest groups that fill the datagram
    exactly, acknowledgements only of packets that passed the relay intact, loss requests only
    for numbers before the newest packet that passed, in ascending order, a RecvWait only with
    a number that a RecvAck told the sender;
  - combined datagrams (0xFF): at least one item, items that do not overrun, only service
    messages packed;
  - each stream direction reassembled in sequence order (duplicates and re-sends skipped) is one
    complete zlib stream (RFC 1950): header check bits, deflate method, the preset dictionary
    named by its Adler-32 id, inflation without error, nothing after its end, and its end exactly
    where the last-packet mark is; a stream direction still open at the end of the capture is a
    failure unless --allow-open, or unless its receiver broke it off (BreakRequest).

The capture holds each datagram as the relay received it, before impairment, with its fate
(dropped, duplicated, held back, corrupted) and, for a corrupted one, the bytes as sent; those
must fail the receiver's marker or checksum test.

Preset dictionaries: the bytes are not part of the format, so they are given with --dict (any
number of files; each is known by the Adler-32 of its bytes, which is the id a zlib header
carries). A stream primed with a dictionary that was not given fails, unless
--allow-unknown-dict, which then checks only its zlib header.

Capture file, all numbers big-endian: the 8 bytes "QVRCAP1\\n", then records of a 16-byte header
(u8 direction 0 = A to B, 1 = B to A; u8 flags 0x01 dropped, 0x02 duplicated, 0x04 held back,
0x08 corrupted, 0x80 corrupted copy as sent; u16 flow; u32 length; u64 microseconds) and the
datagram's bytes. The A side is the client.

Exit code 0 and one summary line when the capture is sound; 1 and one line per fault otherwise;
2 when the capture cannot be read or the arguments are wrong.
"""

import argparse
import hashlib
import os
import struct
import sys
import zlib

MAGIC = b"QVRCAP1\n"
RECORD_HEADER = struct.Struct(">BBHIQ")

DROPPED, DUPLICATED, HELD_BACK, CORRUPTED, CORRUPT_COPY = 0x01, 0x02, 0x04, 0x08, 0x80
KNOWN_FLAGS = DROPPED | DUPLICATED | HELD_BACK | CORRUPTED | CORRUPT_COPY

A_TO_B, B_TO_A = 0, 1
DIRECTION_NAMES = {A_TO_B: "A->B", B_TO_A: "B->A"}

MARKER = 0x71
HEADER_SIZE = 8
STREAM_DATA_HEADER_SIZE = 14

# Login messages: exact length (None: 28 + n) and the direction they travel in.
LOGIN_TYPES = {
    0x01: ("LoginHello", 12, A_TO_B),
    0x02: ("LoginChallenge", 16, B_TO_A),
    0x04: ("LoginReply", 16, B_TO_A),
    0x05: ("LoginRequest", None, A_TO_B),
    0xE0: ("LoginError", 16, B_TO_A),
    0xE1: ("LoginWait", 12, B_TO_A),
}

RECV_ACK, LOSS_REQUEST, BREAK_REQUEST, BREAK_RESPONSE, RECV_WAIT, COMBINED = (
    0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFF)
# Service messages: name and exact length of the body after the 8-byte header (None: at least
# the stream id).
SERVICE_TYPES = {
    RECV_ACK: ("RecvAck", 6),
    LOSS_REQUEST: ("LossRequest", None),
    BREAK_REQUEST: ("BreakRequest", 4),
    BREAK_RESPONSE: ("BreakResponse", 4),
    RECV_WAIT: ("RecvWait", 6),
}

# The sender keeps at most this many packets unacknowledged.
WINDOW = 32767


class Fault(Exception):
    """Something the layout does not allow, in the datagram being checked."""


def checksum(datagram):
    """The header checksum: the low 16 bits that belong big-endian at offset 2."""
    total = 0
    n = len(datagram)
    for i in range(0, n - 1, 2):
        if i != 2:
            total += datagram[i] | datagram[i + 1] << 8
    if n % 2 and n - 1 != 2:
        total += datagram[n - 1]
    total = (total >> 16) + (total & 0xFFFF)
    total += total >> 16
    return ~total & 0xFFFF


def header_fault(datagram):
    """Why the receiver refuses the datagram, or None when it takes it."""
    if len(datagram) < HEADER_SIZE:
        return "%d bytes, shorter than the 8-byte header" % len(datagram)
    if datagram[0] != MARKER:
        return "bad marker 0x%02X" % datagram[0]
    stored = datagram[2] << 8 | datagram[3]
    computed = checksum(datagram)
    if stored != computed:
        return "bad checksum: stored %04X, computed %04X" % (stored, computed)
    return None


def serial_diff(a, b):
    """a - b as a signed 16-bit number."""
    d = (a - b) & 0xFFFF
    return d - 0x10000 if d >= 0x8000 else d


def be16(data, offset):
    return data[offset] << 8 | data[offset + 1]


def be32(data, offset):
    return struct.unpack_from(">I", data, offset)[0]


class ZlibStream:
    """One direction's zlib stream, inflated as its bytes come in order."""

    def __init__(self, dictionaries, allow_unknown_dict):
        self.dictionaries = dictionaries
        self.allow_unknown_dict = allow_unknown_dict
        self.head = b""
        self.inflater = None
        self.header_only = False
        self.dictionary_id = None
        self.compressed = 0
        self.inflated = 0
        self.digest = hashlib.sha256()
        self.dump = None

    def feed(self, data):
        self.compressed += len(data)
        if self.inflater is None and not self.header_only:
            self.head += data
            if not self._start():
                return
            data, self.head = self.head, b""
        if self.header_only or not data:
            return
        if self.inflater.eof:
            raise Fault("%d bytes after the end of the zlib stream" % len(data))
        try:
            out = self.inflater.decompress(data)
        except zlib.error as e:
            raise Fault("zlib stream does not inflate (%s) within its first %d bytes"
                        % (e, self.compressed))
        self._output(out)
        if self.inflater.unused_data:
            raise Fault("%d bytes after the end of the zlib stream" % len(self.inflater.unused_data))

    def _start(self):
        if len(self.head) < 2:
            return False
        cmf, flg = self.head[0], self.head[1]
        if cmf & 0x0F != 8:
            raise Fault("zlib header: compression method %d is not deflate (8)" % (cmf & 0x0F))
        if cmf >> 4 > 7:
            raise Fault("zlib header: window bits field %d is above 7" % (cmf >> 4))
        if (cmf << 8 | flg) % 31:
            raise Fault("zlib header: check bits wrong (%02X %02X)" % (cmf, flg))
        if not flg & 0x20:
            self.inflater = zlib.decompressobj()
            return True
        if len(self.head) < 6:
            return False
        self.dictionary_id = be32(self.head, 2)
        dictionary = self.dictionaries.get(self.dictionary_id)
        if dictionary is None:
            if not self.allow_unknown_dict:
                raise Fault("zlib stream asks for preset dictionary id %08X, which was not given"
                            " (--dict)" % self.dictionary_id)
            self.header_only = True
            return True
        self.inflater = zlib.decompressobj(zdict=dictionary)
        return True

    def _output(self, out):
        self.inflated += len(out)
        self.digest.update(out)
        if self.dump:
            self.dump.write(out)

    def complete(self):
        """None when the stream ended exactly at its last byte, else what is missing."""
        if self.header_only:
            return None
        if self.inflater is None:
            return "the zlib stream ended inside its %d-byte header" % len(self.head)
        if not self.inflater.eof:
            return ("the stream's end was delivered before the end of its zlib stream"
                    " (%d bytes in, %d inflated)" % (self.compressed, self.inflated))
        return None


class StreamDirection:
    """The packets of one stream in one direction, as the relay saw them."""

    def __init__(self, name, zstream):
        self.name = name
        self.zstream = zstream
        self.highest = -1           # highest unwrapped sequence number seen
        self.next_deliver = 0       # lowest number not yet seen: everything before is reassembled
        self.next_intact = 0        # lowest number that never passed the relay intact
        self.highest_intact = -1
        self.intact = set()         # numbers at or after next_intact that passed intact
        self.waiting = {}           # number -> payload, seen but not yet reassembled
        self.first_copy = {}        # number -> (place marks, payload digest) of the first copy
        self.forget_below = 0       # first copies below this number are forgotten
        self.end = None             # number carrying the last-packet mark
        self.ended = False          # reassembly reached the end
        self.confirmed_seen = False
        self.confirmable = False    # a RecvAck or LossRequest reached the sender
        self.acks_told = set()      # RecvAck numbers that reached the sender intact
        self.broken = False         # its receiver sent a BreakRequest
        self.failed = False         # a fault was reported; later checks would only echo it
        self.packets = 0
        self.resent = 0

    def unwrap(self, seq):
        if self.highest < 0:
            return seq
        return self.highest + serial_diff(seq, self.highest & 0xFFFF)


class Checker:
    def __init__(self, dictionaries=None, allow_unknown_dict=False, allow_open=False,
                 dump_dir=None, max_faults=50):
        self.dictionaries = dictionaries or {}
        self.allow_unknown_dict = allow_unknown_dict
        self.allow_open = allow_open
        self.dump_dir = dump_dir
        self.max_faults = max_faults
        self.faults = []
        self.streams = {}
        self.records = 0
        self.datagrams = {A_TO_B: 0, B_TO_A: 0}
        self.by_type = {}
        self.corrupt_copies = 0
        self.combined_items = 0
        self.session_keys = {A_TO_B: set(), B_TO_A: set()}
        self.previous = None

    # -- records ---------------------------------------------------------------------------

    def check_record(self, direction, flags, flow, micros, data):
        self.records += 1
        where = "record %d (%s, flow %d, %.6f s)" % (self.records, DIRECTION_NAMES.get(direction, "?"),
                                                     flow, micros / 1e6)
        previous, self.previous = self.previous, (direction, flags, flow, data)
        try:
            if direction not in DIRECTION_NAMES:
                raise Fault("direction %d is neither 0 nor 1" % direction)
            if flags & ~KNOWN_FLAGS:
                raise Fault("unknown flags 0x%02X" % flags)
            if flags & CORRUPT_COPY:
                self.check_corrupt_copy(previous, direction, flags, flow, data)
                return
            if previous and previous[1] & CORRUPTED and not previous[1] & CORRUPT_COPY:
                self.fault("record %d: corrupted datagram without the copy as sent" % (self.records - 1))
            self.datagrams[direction] += 1
            problem = header_fault(data)
            if problem:
                raise Fault(problem + " on a datagram the relay did not corrupt")
            self.check_datagram(direction, flags, flow, data)
        except Fault as e:
            self.fault("%s: %s" % (where, e))

    def check_corrupt_copy(self, previous, direction, flags, flow, data):
        if (flags != CORRUPT_COPY or previous is None or not previous[1] & CORRUPTED
                or previous[1] & CORRUPT_COPY or previous[0] != direction or previous[2] != flow
                or len(previous[3]) != len(data)):
            raise Fault("corrupted copy that does not follow its original")
        if data == previous[3]:
            raise Fault("corrupted copy equal to its original")
        self.corrupt_copies += 1
        if header_fault(data) is None:
            raise Fault("corrupted copy passes the marker and checksum tests: the receiver would"
                        " take it")

    def fault(self, text):
        if len(self.faults) < self.max_faults:
            self.faults.append(text)
        elif len(self.faults) == self.max_faults:
            self.faults.append("... further faults not listed")

    # -- datagrams -------------------------------------------------------------------------

    def check_datagram(self, direction, flags, flow, data):
        kind = data[1]
        self.by_type[kind] = self.by_type.get(kind, 0) + 1
        key = be32(data, 4)
        intact = not flags & (DROPPED | CORRUPTED)
        if kind in LOGIN_TYPES:
            name, length, way = LOGIN_TYPES[kind]
            if key:
                raise Fault("%s with session key %08X (must be 0)" % (name, key))
            if way != direction:
                raise Fault("%s travelling %s" % (name, DIRECTION_NAMES[direction]))
            if length is None:
                if len(data) < 28:
                    raise Fault("%s of %d bytes, shorter than 28" % (name, len(data)))
                length = 28 + data[26]
                if len(data) == length and data[27 + data[26]] != 0:
                    raise Fault("%s: login not followed by a 0 byte" % name)
            if len(data) != length:
                raise Fault("%s of %d bytes (must be %d)" % (name, len(data), length))
            return
        if kind < 0xF0 or kind in (0xFD, 0xFE):
            raise Fault("unknown message type 0x%02X" % kind)
        self.session_keys[direction].add(key)
        if kind <= 0xF7:
            self.check_stream_data(direction, flow, kind, data, intact)
        elif kind == COMBINED:
            self.check_combined(direction, flow, data, intact)
        else:
            self.check_service(direction, flow, kind, data[HEADER_SIZE:], intact)

    def check_combined(self, direction, flow, data, intact):
        pos, item = HEADER_SIZE, 0
        if len(data) == HEADER_SIZE:
            raise Fault("combined datagram without items")
        while pos < len(data):
            item += 1
            if len(data) - pos < 2:
                raise Fault("combined item %d: its 2-byte header overruns the datagram" % item)
            kind, length = data[pos], data[pos + 1]
            if pos + 2 + length > len(data):
                raise Fault("combined item %d of type 0x%02X: length %d overruns the datagram"
                            " (%d bytes left)" % (item, kind, length, len(data) - pos - 2))
            if kind not in SERVICE_TYPES:
                raise Fault("combined item %d has type 0x%02X, which is never packed" % (item, kind))
            self.combined_items += 1
            try:
                self.check_service(direction, flow, kind, data[pos + 2:pos + 2 + length], intact)
            except Fault as e:
                raise Fault("combined item %d: %s" % (item, e))
            pos += 2 + length

    def stream(self, flow, direction, stream_id, create=False):
        key = (flow, direction, stream_id)
        state = self.streams.get(key)
        if state is None and create:
            name = "stream %08X %s flow %d" % (stream_id, DIRECTION_NAMES[direction], flow)
            state = StreamDirection(name, ZlibStream(self.dictionaries, self.allow_unknown_dict))
            if self.dump_dir:
                state.zstream.dump = open(os.path.join(
                    self.dump_dir, "flow%d-%s-%08X.bin" % (flow, "ab" if direction == A_TO_B else "ba",
                                                           stream_id)), "wb")
            self.streams[key] = state
        return state

    def check_stream_data(self, direction, flow, kind, data, intact):
        if len(data) < STREAM_DATA_HEADER_SIZE:
            raise Fault("stream data of %d bytes, shorter than 14" % len(data))
        stream_id, seq = be32(data, 8), be16(data, 12)
        payload = bytes(data[STREAM_DATA_HEADER_SIZE:])
        s = self.stream(flow, direction, stream_id, create=True)
        if s.failed:
            return
        try:
            self.check_packet(s, kind, seq, payload, intact)
        except Fault as e:
            s.failed = True
            raise Fault("%s, packet %d: %s" % (s.name, seq, e))

    def check_packet(self, s, kind, seq, payload, intact):
        place = kind & 3
        first, last = place in (0, 3), place in (2, 3)
        unconfirmed = bool(kind & 4)
        u = s.unwrap(seq)
        if u > s.highest and u - s.next_deliver + 1 > WINDOW:
            raise Fault("out of window: %d packets from the oldest missing one (%d) up to this"
                        " one, more than the 32767 a sender keeps" % (u - s.next_deliver + 1,
                                                                       s.next_deliver & 0xFFFF))
        if u <= s.highest and s.highest - u >= WINDOW:
            raise Fault("out of window: %d behind the newest packet" % (s.highest - u))
        if u < 0:
            raise Fault("sequence number before the stream's first packet")

        if unconfirmed and s.confirmed_seen:
            raise Fault("unconfirmed bit set again after the stream was confirmed")
        if not unconfirmed:
            if not s.confirmable:
                raise Fault("unconfirmed bit clear (type 0x%02X) before any RecvAck or LossRequest of"
                            " the stream reached the sender" % kind)
            s.confirmed_seen = True

        digest = (place, len(payload), hashlib.sha1(payload).digest())
        s.packets += 1
        if intact:
            self.mark_intact(s, u)
        if u in s.first_copy:
            s.resent += 1
            if s.first_copy[u] != digest:
                raise Fault("re-sent copy differs from the first one (place mark or payload)")
            return
        if first != (u == 0):
            raise Fault("packet 0 without the first-packet mark" if u == 0
                        else "first-packet mark on a packet other than 0")
        if s.end is not None and u > s.end:
            raise Fault("data after the stream's last packet %d" % (s.end & 0xFFFF))
        if last:
            if s.end is not None:
                raise Fault("second last-packet mark (the first was on %d)" % (s.end & 0xFFFF))
            if u < s.highest:
                raise Fault("last-packet mark behind packet %d that was already sent"
                            % (s.highest & 0xFFFF))
            s.end = u
        s.first_copy[u] = digest
        s.highest = max(s.highest, u)
        s.waiting[u] = payload
        while s.next_deliver in s.waiting:
            chunk = s.waiting.pop(s.next_deliver)
            s.zstream.feed(chunk)
            if s.next_deliver == s.end:
                problem = s.zstream.complete()
                if problem:
                    raise Fault(problem)
                s.ended = True
            s.next_deliver += 1
        # Only re-sends within the window behind the newest packet need their first copy.
        while s.forget_below < s.highest - WINDOW:
            s.first_copy.pop(s.forget_below, None)
            s.forget_below += 1

    def mark_intact(self, s, u):
        s.highest_intact = max(s.highest_intact, u)
        if u >= s.next_intact:
            s.intact.add(u)
        while s.next_intact in s.intact:
            s.intact.discard(s.next_intact)
            s.next_intact += 1

    def check_service(self, direction, flow, kind, body, intact):
        name, length = SERVICE_TYPES[kind]
        if len(body) < 4 or (length is not None and len(body) != length):
            raise Fault("%s of %d bytes (must be %s)" % (
                name, HEADER_SIZE + len(body),
                "%d" % (HEADER_SIZE + length) if length is not None else "at least 12"))
        stream_id = be32(body, 0)
        other = B_TO_A if direction == A_TO_B else A_TO_B
        # RecvAck, LossRequest and BreakRequest speak of the data coming the other way; RecvWait
        # of the sender's own data.
        if kind == RECV_ACK:
            data = self.stream(flow, other, stream_id)
            if data is None:
                raise Fault("RecvAck for stream %08X, which sent no data %s"
                            % (stream_id, DIRECTION_NAMES[other]))
            ack = be16(body, 4)
            newest = data.next_intact - 1
            if serial_diff(ack, newest & 0xFFFF) > 0:
                raise Fault("RecvAck %d for %s, which passed the relay intact only up to %s"
                            % (ack, data.name, newest & 0xFFFF if newest >= 0 else "none"))
            if intact:
                data.confirmable = True
                data.acks_told.add(ack)
        elif kind == LOSS_REQUEST:
            data = self.stream(flow, other, stream_id)
            if data is None:
                raise Fault("LossRequest for stream %08X, which sent no data %s"
                            % (stream_id, DIRECTION_NAMES[other]))
            self.check_loss_request(data, body[4:])
            if intact:
                data.confirmable = True
        elif kind == BREAK_REQUEST:
            data = self.stream(flow, other, stream_id)
            if data is not None:
                data.broken = True
        elif kind == RECV_WAIT:
            data = self.stream(flow, direction, stream_id)
            wait = be16(body, 4)
            if data is None or wait not in data.acks_told:
                raise Fault("RecvWait %d for stream %08X, a number no RecvAck told the sender"
                            % (wait, stream_id))

    def check_loss_request(self, data, groups):
        pos, previous_to = 0, None
        ranges = []
        while pos < len(groups):
            count = struct.unpack_from("b", groups, pos)[0]
            pos += 1
            size = 2 if count >= 0 else 4
            need = abs(count) * size
            if pos + need > len(groups):
                raise Fault("LossRequest group of %d %s overruns the datagram (%d bytes left)"
                            % (abs(count), "numbers" if count >= 0 else "ranges", len(groups) - pos))
            for _ in range(abs(count)):
                first = be16(groups, pos)
                last = be16(groups, pos + 2) if count < 0 else first
                pos += size
                ranges.append((first, last))
        for first, last in ranges:
            if serial_diff(last, first) < 0:
                raise Fault("LossRequest range %d..%d runs backwards" % (first, last))
            if previous_to is not None and serial_diff(first, previous_to) <= 0:
                raise Fault("LossRequest ranges out of ascending order (%d after %d)"
                            % (first, previous_to))
            if data.highest_intact < 0 or serial_diff(last, data.highest_intact & 0xFFFF) >= 0:
                raise Fault("LossRequest for %d of %s, not before the newest packet that passed"
                            " intact (%s)" % (last, data.name, data.highest_intact & 0xFFFF
                                              if data.highest_intact >= 0 else "none"))
            previous_to = last

    # -- the end ---------------------------------------------------------------------------

    def finish(self):
        if self.previous and self.previous[1] & CORRUPTED and not self.previous[1] & CORRUPT_COPY:
            self.fault("record %d: corrupted datagram without the copy as sent" % self.records)
        open_streams = 0
        for s in self.streams.values():
            if s.zstream.dump:
                s.zstream.dump.close()
            if s.failed or s.ended:
                continue
            if s.broken:
                continue
            if self.allow_open:
                open_streams += 1
                continue
            if s.end is None:
                self.fault("%s ends open: no last-packet mark, %d packets seen"
                           % (s.name, s.next_deliver))
            else:
                self.fault("%s: packet %d never passed the relay, so its end (%d) was never"
                           " reached" % (s.name, s.next_deliver & 0xFFFF, s.end & 0xFFFF))
        return open_streams

    def summary(self, open_streams):
        complete = sum(1 for s in self.streams.values() if s.ended)
        broken = sum(1 for s in self.streams.values() if s.broken and not s.ended)
        inflated = sum(s.zstream.inflated for s in self.streams.values())
        resent = sum(s.resent for s in self.streams.values())
        text = ("%d datagrams (A->B %d, B->A %d), %d stream directions complete, %d broken off,"
                " %d open, %d bytes inflated, %d re-sends or duplicates, %d combined items,"
                " %d corrupted copies refused" % (
                    self.datagrams[A_TO_B] + self.datagrams[B_TO_A], self.datagrams[A_TO_B],
                    self.datagrams[B_TO_A], complete, broken, open_streams, inflated, resent,
                    self.combined_items, self.corrupt_copies))
        return text

    def details(self):
        lines = []
        for s in self.streams.values():
            z = s.zstream
            lines.append("%s: %d packets, %d re-sent, %d bytes in, %d inflated, sha256 %s%s" % (
                s.name, s.next_deliver, s.resent, z.compressed, z.inflated, z.digest.hexdigest(),
                "" if z.dictionary_id is None else ", dictionary %08X" % z.dictionary_id))
        for d in (A_TO_B, B_TO_A):
            if self.session_keys[d]:
                lines.append("session keys %s: %s" % (DIRECTION_NAMES[d], " ".join(
                    "%08X" % k for k in sorted(self.session_keys[d]))))
        return lines


def read_capture(path):
    """Yields (direction, flags, flow, micros, bytes); raises ValueError on a broken file."""
    with open(path, "rb") as f:
        content = f.read()
    if content[:len(MAGIC)] != MAGIC:
        raise ValueError("%s is not a relay capture (no QVRCAP1 header)" % path)
    pos = len(MAGIC)
    while pos < len(content):
        if pos + RECORD_HEADER.size > len(content):
            raise ValueError("capture ends inside a record header at byte %d" % pos)
        direction, flags, flow, length, micros = RECORD_HEADER.unpack_from(content, pos)
        pos += RECORD_HEADER.size
        if pos + length > len(content):
            raise ValueError("capture ends inside a record of %d bytes at byte %d" % (length, pos))
        yield direction, flags, flow, micros, content[pos:pos + length]
        pos += length


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("capture")
    parser.add_argument("--dict", action="append", default=[], metavar="FILE",
                        help="a preset dictionary; known by the Adler-32 of its bytes")
    parser.add_argument("--allow-unknown-dict", action="store_true",
                        help="check only the header of a zlib stream primed with a dictionary not given")
    parser.add_argument("--allow-open", action="store_true",
                        help="stream directions without their end are not a fault")
    parser.add_argument("--dump-dir", help="write each stream direction's inflated bytes here")
    parser.add_argument("--verbose", "-v", action="store_true", help="one line per stream direction")
    args = parser.parse_args(argv)

    dictionaries = {}
    try:
        for path in args.dict:
            with open(path, "rb") as f:
                text = f.read()
            dictionaries[zlib.adler32(text) & 0xFFFFFFFF] = text
        if args.dump_dir:
            os.makedirs(args.dump_dir, exist_ok=True)
        checker = Checker(dictionaries, args.allow_unknown_dict, args.allow_open, args.dump_dir)
        for record in read_capture(args.capture):
            checker.check_record(*record)
    except (OSError, ValueError) as e:
        print("wire check: %s" % e, file=sys.stderr)
        return 2
    open_streams = checker.finish()
    if args.verbose:
        for line in checker.details():
            print(line)
    if checker.faults:
        for line in checker.faults:
            print("wire check failed: %s" % line)
        return 1
    print("wire check passed: %s" % checker.summary(open_streams))
    return 0


if __name__ == "__main__":
    sys.exit(main())
