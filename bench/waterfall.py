#!/usr/bin/python3
"""One page load through the whole road, with every wait on the way named.

    bench/waterfall.py --build build/bench-program [--tunnel quorvel-satellite] [--link satellite] [--loss 0]

(bench/run_program.sh --waterfall runs it beside the page loads.) The load is the browser test
site's page (tests/e2e/browser_site.py) in headless chromium, through a road of its own:

  quorvel-*   chromium -> Quorvel's LocalProxy port -> squid -> Quorvel -> UDP -> the relay
              -> qv_accel_server -> nginx
  kcptun-*    chromium -> kcptun-client -> UDP -> the relay -> kcptun-server -> a far squid -> nginx

and every program on it keeps its own record with times:
  chromium    its performance log: when it asked for each resource, when the request left, its
              first and last byte, the connection it used, what made it ask (the initiator);
  squid       its access log: when each request came and its answer was done;
  Quorvel     its log at level 30: when squid's connection came ("StC"), its request was read
              ("Req") and its answer written ("Res");
  the relay   its capture: every datagram of both directions when it came, and (replayed on the
              link's rate and delay) when it arrived, or that it was lost;
  the server  its trace (qv_accel_server --trace): when each stream opened, its target was
              connected, the request was written to the target and each block of the answer read.

From them it prints, for every resource, when each step happened (ms after the page was asked
for), and the critical path of the load: from the load event back through what each resource
waited for (its discovery in the page that names it, or a connection the browser freed for it)
down to the page, with the waits of every step named:

  browser parse    chromium from the first byte of the document that names a resource to asking
                   for it
  browser queue    chromium held the request: until another request on its connection ended (6
                   connections per host), or until another request ended at all (its scheduler
                   holds the images until the scripts have come)
  squid in / out   the local squid between the browser and Quorvel, both ways
  stream open      squid's new connection to Quorvel, and the server's connect to the target
  client uplink    Quorvel from the request read to its first datagram leaving: compression,
                   the flush timer (a request the observer did not see end), the uplink rate
                   limit, the multiplexer and the joiner
  link up / down   the link's delay and its queue (what the relay replays)
  server           the server from the request's arrival to its first datagram: the target's
                   answer, and the server's own flush and pacing
  transfer         the answer's first to last datagram leaving the server: its bytes at the
                   server's pacing (the downlink's rate)
  repair           a lost datagram of the answer waiting for its copy: the loss request and
                   acknowledgement timers, a round trip or more
  client downlink  Quorvel from the last datagram's arrival to the answer written to squid
  tunnel           a road whose programs keep no record (kcptun's): a request's whole way

The floor of a load is its request depth (the longest chain of requests, a redirect counting as
one more) times the round trip, plus its bytes (as chromium received them) over the downlink rate:
what no tunnel can beat on that link.
"""

import argparse
import json
import os
import re
import shutil
import struct
import sys
import tempfile
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

def link_timing(relay_args):
    """The link's delay each way (ms) and rates (bits per second, 0: none) as the relay's arguments
    (bench/run_program.py's LINKS) set them: the client's uplink is the relay's A to B direction."""
    timing = {"delay_ms": 0.0, "up_bps": 0.0, "down_bps": 0.0}
    scale = {"k": 1e3, "K": 1e3, "m": 1e6, "M": 1e6, "g": 1e9, "G": 1e9}
    for flag, value in zip(relay_args, relay_args[1:]):
        name = flag.lstrip("-")
        direction, _, what = name.rpartition("-") if name.startswith(("ab-", "ba-")) else ("", "", name)
        if what == "delay":
            keys = {"ab": ["delay_ms"], "ba": ["delay_ms"], "": ["delay_ms"]}[direction]
            number = float(value)
        elif what == "rate":
            keys = {"ab": ["up_bps"], "ba": ["down_bps"], "": ["up_bps", "down_bps"]}[direction]
            number = float(value[:-1]) * scale[value[-1]] if value[-1] in scale else float(value)
        else:
            continue
        for key in keys:
            timing[key] = number
    return timing


# A wait shorter than this is no wait (the logs' resolution is a millisecond).
NOISE_MS = 3


# ---------------------------------------------------------------------------------------------
# The floor

def load_floor(network_log, timing):
    """(floor ms, request depth, bytes, round trip ms) of a load from chromium's network log, on a
    link of `timing` (link_timing)."""
    depth, received = request_depth(network_log), received_bytes(network_log)
    rtt = 2 * timing["delay_ms"]
    rate = timing["down_bps"]
    floor = depth * rtt + (received * 8 * 1000.0 / rate if rate else 0.0)
    return floor, depth, received, rtt


def received_bytes(network_log):
    ids = set(e["params"]["requestId"] for e in network_log if e["method"] == "Network.requestWillBeSent"
              and e["params"]["request"]["url"].startswith(("http://", "https://")))
    return sum(e["params"].get("encodedDataLength", 0) for e in network_log
               if e["method"] == "Network.loadingFinished" and e["params"]["requestId"] in ids)


def request_depth(network_log):
    """The longest chain of requests: a resource is one deeper than the document or resource that
    named it, and each redirect adds one."""
    depth_of_url, hops = {}, {}
    for e in network_log:
        if e["method"] != "Network.requestWillBeSent":
            continue
        p = e["params"]
        rid, url = p["requestId"], p["request"]["url"]
        if not url.startswith(("http://", "https://")):
            continue
        if p.get("redirectResponse") and rid in hops:
            depth = hops[rid] + 1
        else:
            parent = initiator_url(p.get("initiator", {}))
            depth = depth_of_url.get(parent, 0) + 1 if parent else 1
        hops[rid] = depth
        depth_of_url[url] = depth
    return max(depth_of_url.values() or [1])


def initiator_url(initiator):
    if initiator.get("url"):
        return initiator["url"]
    for frame in (initiator.get("stack") or {}).get("callFrames", []):
        if frame.get("url"):
            return frame["url"]
    return None


# ---------------------------------------------------------------------------------------------
# The records

class Request:
    """One request of the load, and every time the road recorded for it (wall-clock seconds)."""

    def __init__(self, url):
        self.url = url
        self.hops = []          # earlier URLs of a redirect chain, oldest first
        self.asked = None       # chromium decided to ask for it
        self.sent = None        # its request left chromium
        self.connect_ms = 0.0   # of that, connecting to the proxy
        self.first = None       # its answer's head reached chromium
        self.last = None        # its last byte reached chromium
        self.connection = None
        self.reused = None
        self.initiator = None
        self.bytes = 0
        self.status = None
        # squid
        self.squid_in = None
        self.squid_done = None
        # Quorvel
        self.stream = None
        self.stream_open = None  # StC
        self.read = None         # Req
        self.written = None      # Res
        # the link: the request's datagrams and the answer's
        self.up_first = self.up_last = self.up_arrived = self.up_link = None
        self.down_first = self.down_last = self.down_first_arrived = self.down_arrived = None
        self.down_lost = 0
        self.repair_ms = 0.0
        # the server
        self.srv_open = self.srv_connect = self.srv_connected = self.srv_to_target = None
        self.srv_target_first = self.srv_target_last = self.srv_flush = None


def read_chromium(network_log):
    """Requests by chromium's request id, the page's request first; and the load event."""
    requests, order, load_event = {}, [], None
    offset = None  # wall clock minus monotonic
    for e in network_log:
        p = e["params"]
        if e["method"] == "Network.requestWillBeSent":
            if offset is None and p.get("wallTime"):
                offset = p["wallTime"] - p["timestamp"]
    if offset is None:
        return [], None
    for e in network_log:
        m, p = e["method"], e["params"]
        if m == "Network.requestWillBeSent":
            url = p["request"]["url"]
            # The browser's own pages (its new tab page before the load) are no part of it.
            if not url.startswith(("http://", "https://")):
                continue
            rid = p["requestId"]
            if rid in requests and p.get("redirectResponse"):
                # The hop that was redirected is a request of its own; the new one goes on.
                old = requests.pop(rid)
                old.last = p["timestamp"] + offset
                fill_from_response(old, p["redirectResponse"], offset)
                r = Request(url)
                r.hops = old.hops + [old.url]
                r.initiator = old
                order.append(old)
            else:
                r = Request(url)
                r.initiator = initiator_url(p.get("initiator", {}))
            r.asked = p["timestamp"] + offset
            requests[rid] = r
        elif m == "Network.responseReceived" and p["requestId"] in requests:
            fill_from_response(requests[p["requestId"]], p["response"], offset)
        elif m == "Network.loadingFinished" and p["requestId"] in requests:
            r = requests[p["requestId"]]
            r.last = p["timestamp"] + offset
            r.bytes = p.get("encodedDataLength", 0)
        elif m == "Network.loadingFailed" and p["requestId"] in requests:
            requests[p["requestId"]].last = p["timestamp"] + offset
        elif m == "Page.loadEventFired":
            load_event = p["timestamp"] + offset
    order += list(requests.values())
    order.sort(key=lambda r: r.asked)
    by_url = {r.url: r for r in order}
    for r in order:
        if isinstance(r.initiator, str):
            r.initiator = by_url.get(r.initiator)
    return order, load_event


def fill_from_response(r, response, offset):
    r.status = response.get("status")
    r.connection = response.get("connectionId")
    r.reused = response.get("connectionReused")
    t = response.get("timing")
    if t:
        base = t["requestTime"] + offset
        r.sent = base + t["sendStart"] / 1000.0
        if t.get("connectStart", -1) >= 0:
            r.connect_ms = t["connectEnd"] - t["connectStart"]
        r.first = base + t["receiveHeadersEnd"] / 1000.0


LOG_LINE = re.compile(r"^\[(\d+)/(\d+)/(\d+) (\d+):(\d+):(\d+)\.(\d+)\] (StC|Req|Res|StD)\[([0-9A-F]{8})\] ?(.*)$")


def read_quorvel_log(path):
    """[(time, kind, stream id, rest)] of the StC, Req, Res and StD lines (local time, ms)."""
    events = []
    with open(path, errors="replace") as f:
        for line in f:
            m = LOG_LINE.match(line.rstrip("\n"))
            if not m:
                continue
            y, mo, d, h, mi, s, ms = (int(x) for x in m.groups()[:7])
            t = time.mktime((y, mo, d, h, mi, s, 0, 0, -1)) + ms / 1000.0
            events.append((t, m.group(8), int(m.group(9), 16), m.group(10)))
    return events


def read_server_trace(path):
    """{stream id: [(time, event, bytes, mark)]}"""
    streams = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 5:
                continue
            streams.setdefault(int(parts[1], 16), []).append(
                (int(parts[0]) / 1e6, parts[2], int(parts[3]), parts[4]))
    return streams


def read_squid_log(path):
    """{url: [(start, end)]} from squid's access log (native format: end time, elapsed ms)."""
    out = {}
    with open(path, errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 7:
                continue
            end, elapsed = float(parts[0]), int(parts[1]) / 1000.0
            out.setdefault(parts[6], []).append((end - elapsed, end))
    return out


class Datagram:
    __slots__ = ("up", "sent", "arrived", "messages")

    def __init__(self, up, sent, arrived, messages):
        self.up, self.sent, self.arrived, self.messages = up, sent, arrived, messages


def read_capture(path, start_monotonic_us, wall_offset, timing):
    """The relay's capture as Datagrams (wall-clock seconds), each arrival replayed on the link's
    rate and delay (`timing`, link_timing; None: lost), with its messages
    [(type, stream id, seqNum or None)]."""
    rates = {True: timing["up_bps"], False: timing["down_bps"]}
    free = {True: 0.0, False: 0.0}
    out = []
    with open(path, "rb") as f:
        if f.read(8) != b"QVRCAP1\n":
            raise ValueError("not a relay capture: " + path)
        while True:
            head = f.read(16)
            if len(head) < 16:
                break
            direction, flags, _flow, n, us = struct.unpack(">BBHIQ", head)
            data = f.read(n)
            if flags & 0x80:  # the copy of a corrupted datagram as it went
                continue
            up = direction == 0
            sent = (start_monotonic_us + us) / 1e6 + wall_offset
            arrived = None
            if not flags & 0x01:
                start = max(sent, free[up])
                if rates[up]:
                    start += n * 8.0 / rates[up]
                free[up] = start
                arrived = start + timing["delay_ms"] / 1000.0
            out.append(Datagram(up, sent, arrived, list(messages(data))))
    return out


def messages(data):
    """(type, stream id, seqNum or None) of a datagram's stream messages."""
    if len(data) < 8:
        return
    kind = data[1]
    if kind != 0xFF:
        items = [(kind, data[8:])]
    else:
        items, pos = [], 8
        while pos + 2 <= len(data):
            length = data[pos + 1]
            if pos + 2 + length > len(data):
                break
            items.append((data[pos], data[pos + 2:pos + 2 + length]))
            pos += 2 + length
    for kind, body in items:
        if kind >= 0xF0 and len(body) >= 4:
            stream = struct.unpack(">I", body[:4])[0]
            seq = struct.unpack(">H", body[4:6])[0] if kind < 0xF8 and len(body) >= 6 else None
            yield kind, stream, seq


# ---------------------------------------------------------------------------------------------
# Joining the records

def join(requests, quorvel_log, squid_log, datagrams, trace):
    """Fills every request's times from the other programs' records."""
    used = set()
    for r in requests:
        spans = squid_log.get(r.url, [])
        # The request's own entry: the first one that began after chromium sent it (or asked).
        start = (r.sent or r.asked or 0) - 0.005
        for i, (a, b) in enumerate(spans):
            if (r.url, i) not in used and a >= start - 0.01:
                used.add((r.url, i))
                r.squid_in, r.squid_done = a, b
                break
    # Quorvel: one stream per request (the server forwards one request per stream).
    opened, reads = {}, {}
    for t, kind, sid, rest in quorvel_log:
        if kind == "StC":
            opened.setdefault(sid, t)
        elif kind == "Req":
            parts = rest.split()
            if len(parts) >= 3:
                reads.setdefault(parts[2], []).append((t, sid))
    written = {}
    for t, kind, sid, rest in quorvel_log:
        if kind == "Res":
            written.setdefault(sid, t)
    taken = set()
    for r in requests:
        for t, sid in reads.get(r.url, []):
            if sid not in taken and t >= (r.sent or r.asked) - 0.01:
                taken.add(sid)
                r.stream, r.read, r.stream_open, r.written = sid, t, opened.get(sid), written.get(sid)
                break
    by_stream = {}
    for d in datagrams:
        for kind, sid, seq in d.messages:
            by_stream.setdefault(sid, []).append((d, kind, seq))
    for r in requests:
        if r.stream is None:
            continue
        down = [(d, seq) for d, kind, seq in by_stream.get(r.stream, []) if not d.up and kind < 0xF8]
        # The request's datagrams: those before the answer's first (the stream's end follows later).
        first_down = down[0][0].sent if down else float("inf")
        up = [(d, seq) for d, kind, seq in by_stream.get(r.stream, []) if d.up and kind < 0xF8 and d.sent < first_down]
        if up:
            r.up_first, r.up_last = up[0][0].sent, up[-1][0].sent
            arrivals = first_arrival(up)
            r.up_arrived = max(arrivals.values()) if arrivals else None
            took = [d.arrived - d.sent for d, _ in up if d.arrived is not None]
            r.up_link = min(took) if took else None
        if down:
            arrivals = first_arrival(down)
            r.down_first, r.down_last = down[0][0].sent, max(d.sent for d, _ in down)
            r.down_first_arrived = min(arrivals.values()) if arrivals else None
            r.down_arrived = max(arrivals.values()) if arrivals else None
            r.down_lost = sum(1 for d, _ in down if d.arrived is None)
            # How much later than its first copy would have arrived the answer's last packet did.
            first_try = {}
            for d, seq in down:
                first_try.setdefault(seq, d.sent)
            if r.down_arrived is not None:
                delay = r.down_arrived - max(first_try.values())
                r.repair_ms = max(0.0, (delay - link_delay(r, down)) * 1000)
        events = trace.get(r.stream, [])
        for t, event, n, mark in events:
            if event == "open":
                r.srv_open = t
            elif event == "connect":
                r.srv_connect = t
            elif event == "connected":
                r.srv_connected = t
            elif event == "up" and r.srv_to_target is None and n:
                r.srv_to_target = t
            elif event == "down":
                if n:
                    r.srv_target_first = r.srv_target_first or t
                    r.srv_target_last = t
                elif mark == "push" and r.srv_target_last and not r.srv_flush:
                    r.srv_flush = t


def first_arrival(datagrams):
    """{seq: the arrival of its first copy that arrived}"""
    out = {}
    for d, seq in datagrams:
        if d.arrived is not None and (seq not in out or d.arrived < out[seq]):
            out[seq] = d.arrived
    return out


def link_delay(r, down):
    """The link's own time for the answer's last packet: from its first send to its arrival had it
    not been lost (its delay and its queue as the datagram that did arrive saw them)."""
    arrived = [(d.arrived - d.sent) for d, _ in down if d.arrived is not None]
    return min(arrived) if arrived else 0.0


# ---------------------------------------------------------------------------------------------
# The waits of one request, and the critical path

def steps(r):
    """[(name, start, end)] of one request's way, in order. A step whose end is unknown merges into
    the next known one; a lost datagram's wait for its copy is "repair"."""
    up_link = min_link(r, True)
    points = [
        ("squid in", r.squid_in),
        ("squid in", r.stream_open),
        ("stream open", r.read),
        ("client uplink", r.up_first),
        ("link up", r.up_first + up_link if r.up_first is not None and up_link is not None else None),
        ("repair", r.up_arrived),
        ("stream open", r.srv_connected),
        ("server", r.srv_target_first),
        ("server", r.down_first),
        ("link down", r.down_first_arrived),
        ("transfer", r.down_arrived),
        ("client downlink", r.written),
        ("squid out", r.squid_done),
        ("squid out", r.last),
    ]
    out, last = [], r.sent
    if last is None:
        return out
    if r.squid_in is None and r.read is None and r.up_first is None:
        # A road whose programs keep no record (kcptun's): one step from the request to its end.
        return [("tunnel", last, r.last)] if r.last is not None and r.last > last else []
    for name, b in points:
        if b is None or b < last:
            continue
        if name == "repair" and (b - last) * 1000 <= NOISE_MS:
            name = "link up"
        if name == "transfer" and r.down_lost and r.repair_ms > NOISE_MS:
            repair = min(r.repair_ms / 1000.0, b - last)
            push_step(out, "transfer", last, b - repair)
            push_step(out, "repair", b - repair, b)
        else:
            push_step(out, name, last, b)
        last = b
    return out


def push_step(out, name, a, b):
    if out and out[-1][0] == name:
        out[-1] = (name, out[-1][1], b)
    elif b > a:
        out.append((name, a, b))


def min_link(r, up):
    """The link's time for the request's (up) or the answer's datagrams: the least a copy took."""
    return r.up_link if up else None


def step_medians(requests):
    """{step: (median ms, requests with it)} over every request of the load."""
    import statistics
    per = {}
    for r in requests:
        mine = {}
        for name, a, b in steps(r):
            mine[name] = mine.get(name, 0.0) + (b - a) * 1000
        for name, v in mine.items():
            per.setdefault(name, []).append(v)
    return {name: (statistics.median(v), len(v)) for name, v in per.items()}


def critical_path(requests, load_event):
    """[(request, why it started then, the request it waited for)] from the page to the request
    whose end the load event waited for."""
    done = [r for r in requests if r.last is not None and r.last <= (load_event or float("inf")) + 0.001]
    if not done:
        return []
    r = max(done, key=lambda r: r.last)
    chain = []
    while r is not None:
        prev, why = None, "the page"
        if r.initiator is not None and r.initiator is not r:
            prev, why = r.initiator, "named by " + short(r.initiator.url)
            if r.hops:
                why = "redirected from " + short(r.hops[-1])
        if r.sent and r.asked and r.sent - r.asked > NOISE_MS / 1000.0:
            # Held in chromium until another request ended: the one of the same connection, which
            # freed it, or (its scheduler holds images until the scripts have come) any other.
            ended = [q for q in requests if q is not r and q.last and r.asked - 0.002 <= q.last <= r.sent + 0.002]
            if ended:
                prev = max(ended, key=lambda q: q.last)
                same = [q for q in ended if q.connection == r.connection]
                if same and max(same, key=lambda q: q.last).last >= prev.last - 0.005:
                    prev = max(same, key=lambda q: q.last)
                    why = "connection %s freed by %s" % (r.connection, short(prev.url))
                else:
                    why = "held by chromium until %s ended" % short(prev.url)
        chain.append((r, why, prev))
        if prev is None or prev in [c[0] for c in chain]:
            break
        r = prev
    chain.reverse()
    return chain


def short(url):
    return re.sub(r"^\w+://[^/]+", "", url) or "/"


def report(requests, load_event, t0, floor_info, title):
    """The waterfall and the critical path as text."""
    def ms(t):
        return "-" if t is None else "%6.0f" % ((t - t0) * 1000)

    lines = [title, "",
             "Every resource, ms after the page was asked for: chromium asked / sent, squid got it, "
             "Quorvel read it, its first datagram left, the server wrote it to the target, the "
             "target's first / last byte, the answer's first / last datagram left the server and "
             "(last) arrived, Quorvel wrote it all to squid, chromium's first / last byte; conn: "
             "chromium's connection (r: reused); lost: datagrams of the answer lost on the link.",
             "",
             "| resource | asked | sent | squid | read | up | to target | target 1st | target last | "
             "down 1st | down last | arrived | written | browser 1st | browser last | conn | lost |",
             "|" + "---|" * 17]
    for r in requests:
        lines.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s%s | %s |" % (
            short(r.url), ms(r.asked), ms(r.sent), ms(r.squid_in), ms(r.read), ms(r.up_first), ms(r.srv_to_target),
            ms(r.srv_target_first), ms(r.srv_target_last), ms(r.down_first), ms(r.down_last), ms(r.down_arrived),
            ms(r.written), ms(r.squid_done), ms(r.first), ms(r.last), r.connection if r.connection is not None else "-",
            "r" if r.reused else "", r.down_lost))
    chain = critical_path(requests, load_event)
    lines += ["", "Critical path (each step: when it began and its length in ms):", ""]
    totals, repairs = {}, []
    for r, why, prev in chain:
        start = r.sent or r.asked
        if prev is not None:
            held_back = why.startswith(("connection", "held"))
            wait_from = prev.last if held_back else (prev.first or prev.last)
            held = (r.asked - wait_from) if r.asked and wait_from else 0
            queue = (start - r.asked) if start and r.asked else 0
            if held_back:
                add(totals, "browser queue", (start - wait_from) * 1000)
                lines.append("  %s  browser queue %5.0f  (%s)" % (ms(wait_from), (start - wait_from) * 1000, why))
            else:
                add(totals, "browser parse", held * 1000)
                add(totals, "browser queue", queue * 1000)
                lines.append("  %s  browser parse %5.0f, queue %5.0f  (%s)" % (ms(wait_from), held * 1000,
                                                                             queue * 1000, why))
        lines.append("  %s  %s%s" % (ms(start), short(r.url), "" if r.stream is None else "  stream %08X" % r.stream))
        for name, a, b in steps(r):
            length = (b - a) * 1000
            add(totals, name, length)
            detail = ""
            if name == "repair":
                repairs.append(length)
                detail = "  (%d of the answer's datagrams lost)" % r.down_lost if r.down_lost else "  (the request lost)"
            elif name == "client uplink" and length > 200:
                detail = "  (the flush timer: the request's end was not seen)"
            elif name == "server" and r.srv_flush and r.srv_target_last and r.srv_flush > r.srv_target_last:
                detail = "  (the server's flush %.0f after the target's last byte)" % (
                    (r.srv_flush - r.srv_target_last) * 1000)
            if length >= 0.5:
                lines.append("  %s    %-15s %5.0f%s" % (ms(a), name, length, detail))
    end = chain[-1][0].last if chain else None
    if load_event and end:
        add(totals, "load event", (load_event - end) * 1000)
        lines.append("  %s  load event %5.0f after the last byte" % (ms(load_event), (load_event - end) * 1000))
    floor, depth, received, rtt = floor_info
    total = ((load_event or 0) - t0) * 1000
    lines += ["", "Waits on the critical path, ms (of %.0f to the load event; floor %.0f = %d requests deep x %d ms "
              "round trip + %.0f KB / downlink):" % (total, floor, depth, rtt, received / 1024.0), ""]
    for name, v in sorted(totals.items(), key=lambda kv: -kv[1]):
        lines.append("  %-16s %6.0f" % (name, v))
    if rtt:
        lines += ["", "The critical path holds %d requests one after the other: %d x %d ms round trip = %d ms, "
                  "against the %d requests deep the page is." % (len(chain), len(chain), rtt, len(chain) * rtt, depth)]
    lines += ["", "Each step over all %d requests, median ms (requests that had it):" % len(requests), ""]
    medians = step_medians(requests)
    for name, (v, n) in sorted(medians.items(), key=lambda kv: -kv[1][0]):
        lines.append("  %-16s %6.1f  (%d)" % (name, v, n))
    repair_median = medians.get("repair")
    lines += ["", "Repair waits: %d on the critical path, %.0f ms in all (%s); over all requests a median of %s ms "
              "(%d requests)" % (len(repairs), sum(repairs), ", ".join("%.0f" % v for v in repairs) or "none",
                                 "%.0f" % repair_median[0] if repair_median else "-",
                                 repair_median[1] if repair_median else 0)]
    summary = {"load_ms": total, "floor_ms": floor, "depth": depth, "bytes": received,
               "critical_path": [short(r.url) for r, _, _ in chain], "rtt_ms": rtt, "critical_waits_ms": totals,
               "critical_repairs_ms": repairs,
               "step_medians_ms": {name: v for name, (v, n) in medians.items()},
               "step_counts": {name: n for name, (v, n) in medians.items()}}
    return "\n".join(lines), summary


def add(totals, name, v):
    totals[name] = totals.get(name, 0.0) + v


def analyse(network_log, timing, quorvel_log=None, squid_log=None, capture=None, trace=None, title=""):
    """The report of one traced load from its records (paths, or None for a road without them)."""
    requests, load_event = read_chromium(network_log)
    if not requests:
        return title + "\n\n(no network log)", {}
    datagrams = []
    if capture:
        datagrams = read_capture(capture["path"], capture["start_monotonic_us"], capture["wall_offset"], timing)
    join(requests,
         read_quorvel_log(quorvel_log) if quorvel_log and os.path.exists(quorvel_log) else [],
         read_squid_log(squid_log) if squid_log and os.path.exists(squid_log) else {},
         datagrams,
         read_server_trace(trace) if trace and os.path.exists(trace) else {})
    t0 = min(r.asked for r in requests)
    return report(requests, load_event, t0, load_floor(network_log, timing), title)


# ---------------------------------------------------------------------------------------------
# A traced load

def traced_load(run_program, paths, tunnel, link, loss, site, url, origin_port, far_port, workdir, relay_args,
                server_args, ini_extra):
    """One load of the page through `tunnel` with every record kept in `workdir`; the report as text.
    `run_program` is bench/run_program.py's module, whose tunnels, relay and warm-up it uses."""
    import browser_site
    from road import Road
    os.makedirs(workdir, exist_ok=True)
    capture = os.path.join(workdir, "relay.cap")
    trace = os.path.join(workdir, "server.trace")
    wall_offset = time.time() - time.monotonic()
    relay_args = relay_args + ["--capture", capture]
    squid_log = quorvel_log = None
    road = kcptun = None
    try:
        if tunnel.startswith("kcptun-"):
            kcptun = run_program.KcptunTunnel(paths, tunnel == "kcptun-tuned", far_port, relay_args, workdir)
            relay = run_program.Relay(kcptun.ps[1])
            proxy = "http://127.0.0.1:%d" % kcptun.address[1]
            run_program.warm_proxy(kcptun.address[1], url)
        else:
            road = Road(paths, server_args + ["--trace", trace], {}, ini_extra=ini_extra + "\nLogLevel=30",
                        relay_args=relay_args, origin_port=origin_port)
            relay = run_program.Relay(road.relay)
            proxy = "http://127.0.0.1:%d" % road.proxy_port
            run_program.warm_proxy(road.quorvel_port, url)
            quorvel_log = road.log
            squid_log = os.path.join(road.dir, "squid/var/logs/access.log")
        start_us = relay_start(relay)
        result = browser_site.load_page(proxy, url, timeout=run_program.RUN_TIMEOUT, network_log=True)
        problems = site.check(result)
        time.sleep(1)  # squid writes its log line after the answer
        # The relay writes the rest of its capture when it stops.
        relay.proc.terminate()
        relay.proc.wait(30)
        keep = {}
        for name, path in (("quorvel.log", quorvel_log), ("access.log", squid_log)):
            if path and os.path.exists(path):
                keep[name] = os.path.join(workdir, name)
                shutil.copy(path, keep[name])
        with open(os.path.join(workdir, "network.json"), "w") as f:
            json.dump(result["network_log"], f)
        title = "Waterfall: %s, %s link, %s %% loss: load event %.0f ms%s" % (
            tunnel, link, loss, result.get("load_ms") or -1, "" if not problems else ", PROBLEMS: %s" % problems[:3])
        meta = {"title": title, "link": link_timing(relay_args), "start_monotonic_us": start_us,
                "wall_offset": wall_offset}
        with open(os.path.join(workdir, "meta.json"), "w") as f:
            json.dump(meta, f)
        text, summary = analyse_folder(workdir)
        with open(os.path.join(workdir, "summary.json"), "w") as f:
            json.dump(summary, f, indent=1)
        return text
    finally:
        if road is not None:
            road.cleanup()
        if kcptun is not None:
            kcptun.stop()


def analyse_folder(folder):
    """The report of a traced load from the records traced_load kept in `folder`: (text, summary)."""
    with open(os.path.join(folder, "meta.json")) as f:
        meta = json.load(f)
    with open(os.path.join(folder, "network.json")) as f:
        network_log = json.load(f)
    capture = os.path.join(folder, "relay.cap")
    return analyse(network_log, meta["link"], os.path.join(folder, "quorvel.log"), os.path.join(folder, "access.log"),
                   {"path": capture, "start_monotonic_us": meta["start_monotonic_us"],
                    "wall_offset": meta["wall_offset"]} if os.path.exists(capture) else None,
                   os.path.join(folder, "server.trace"), meta["title"])


def relay_start(relay):
    """The relay's start on the monotonic clock, in microseconds (its counters line names it)."""
    relay.proc.send_signal(__import__("signal").SIGUSR1)
    return json.loads(relay.proc.stdout.readline())["start_monotonic_us"]


def main():
    import browser_site
    import run_program
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", help="the release build directory (bench/run_program.sh's)")
    parser.add_argument("--analyse", metavar="DIR", help="print the report of the load whose records --keep kept in DIR/load")
    parser.add_argument("--tunnel", default="quorvel-satellite")
    parser.add_argument("--link", default="satellite", help="one of bench/run_program.py's links (satellite)")
    parser.add_argument("--loss", type=int, default=0)
    parser.add_argument("--keep", help="a folder to keep the records in (default: a temporary one, removed)")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                        help="a key the Quorvel road (both ends) takes in place of its configuration's")
    a = parser.parse_args()
    if a.analyse:
        print(analyse_folder(os.path.join(a.analyse, "load"))[0])
        return
    if not a.build:
        parser.error("--build is required")
    for kv in a.set:
        key, _, value = kv.partition("=")
        run_program.OVERRIDES[key] = value

    class Paths:
        quorvel = os.path.abspath(os.path.join(a.build, "service", "quorvel"))
        server = os.path.abspath(os.path.join(a.build, "tools", "qv_accel_server"))
        relay = os.path.abspath(os.path.join(a.build, "tools", "qv_impairment_relay"))
        source = SOURCE

    work = a.keep or tempfile.mkdtemp(prefix="quorvel-waterfall-")
    try:
        root = os.path.join(work, "site")
        site = browser_site.build_site(root)
        url = "http://origin.test" + site.page
        relay_args = run_program.LINKS[a.link] + (["--loss", "%g" % (a.loss / 100.0)] if a.loss else []) + ["--seed", "7"]
        with browser_site.Nginx(root) as origin:
            far = run_program.FarSquid(os.path.join(work, "far-squid"), origin.port)
            try:
                server = []
                ini = ""
                if a.tunnel.startswith("quorvel-"):
                    config, _, settings = run_program.split_tunnel(a.tunnel)
                    server = run_program.server_args(config, a.link, settings)
                    ini = run_program.config_lines(config, settings)
                print(traced_load(run_program, Paths, a.tunnel, a.link, a.loss, site, url, origin.port, far.port,
                                  os.path.join(work, "load"), relay_args, server, ini))
            finally:
                far.stop()
    finally:
        if not a.keep:
            shutil.rmtree(work, True)
        shutil.rmtree(run_program.CONFIG_DIR, True)


if __name__ == "__main__":
    main()
