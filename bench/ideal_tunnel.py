#!/usr/bin/python3
"""A TCP tunnel over a perfect link: what no tunnel can beat on a link's profile.

    bench/ideal_tunnel.py --target HOST:PORT [--listen HOST:PORT] [relay's link arguments]

Every connection to --listen goes on to --target. The link takes the impairment relay's
arguments (bench/run_program.py's LINKS: --delay MS, --rate, --ab-rate, --ba-rate; loss is
ignored): each byte from the client reaches the target after its serialisation at the uplink's
rate plus the one-way delay, each byte back after the downlink's rate plus the delay. The rate of
a direction is shared by every connection, one queue as on one link, taken in turn a chunk at a
time; there is no handshake, no loss and nothing on the wire but the bytes themselves. An answer
thus comes back one round trip after its request, plus both at the link's rates. Without a delay
or a rate it is a plain relay. It prints "listening HOST:PORT" first, as the relay does.
"""

import argparse
import asyncio
import collections
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from waterfall import link_timing  # noqa: E402

# Bytes taken from a socket at a time: what the link serialises in one piece, 6.5 ms at 10 Mbit/s.
CHUNK = 8192
# A plain relay's read: as much as loopback gives.
RELAY_CHUNK = 1 << 18
# The serialiser runs at most this far ahead of the clock: the link's queue, kept short so that a
# connection that comes later is not held behind seconds of another's bytes.
BACKLOG_S = 0.02
# The event loop's timers wake within a millisecond after their time (epoll's resolution).
TIMER_S = 0.001


class Link:
    """One direction of the link: a serialiser at `rate_bps` (0: none) that takes the waiting
    connections' chunks in the order they came, then `delay_s` to the far end."""

    def __init__(self, delay_s, rate_bps):
        self.delay_s, self.rate_bps = delay_s, rate_bps
        self.free_at = 0.0
        self.waiting = asyncio.Queue()
        self.in_flight = collections.deque()  # (due, deliver, data); data None: the sender's end
        self.sent = asyncio.Event()

    def start(self):
        return [asyncio.ensure_future(self.serialise()), asyncio.ensure_future(self.deliver())]

    async def send(self, deliver, data):
        """Hands `data` (None: the end of the stream) to the link; returns once the link took it,
        so that a connection has one chunk at most waiting and the connections take turns."""
        taken = asyncio.get_running_loop().create_future()
        await self.waiting.put((deliver, data, taken))
        await taken

    async def serialise(self):
        loop = asyncio.get_running_loop()
        while True:
            deliver, data, taken = await self.waiting.get()
            now = loop.time()
            if self.rate_bps:
                ahead = self.free_at - BACKLOG_S - now
                if ahead > 0:
                    await asyncio.sleep(ahead)
                    now = loop.time()
                # An end of stream takes no time: it leaves with the stream's last byte.
                self.free_at = max(now, self.free_at) + (len(data) * 8.0 / self.rate_bps if data else 0.0)
                due = self.free_at + self.delay_s
            else:
                due = now + self.delay_s
            self.in_flight.append((due, deliver, data))
            self.sent.set()
            if not taken.done():
                taken.set_result(None)

    async def deliver(self):
        loop = asyncio.get_running_loop()
        while True:
            if not self.in_flight:
                self.sent.clear()
                await self.sent.wait()
                continue
            due, deliver, data = self.in_flight[0]
            wait = due - loop.time()
            if wait > TIMER_S / 2:
                # The loop wakes up to a timer tick late: aim half a tick early, on time on average.
                await asyncio.sleep(wait - TIMER_S / 2)
                continue
            self.in_flight.popleft()
            try:
                deliver(data)
            except Exception as e:  # one connection's fault must not stop the link for the others
                print("delivery failed: %r" % e, file=sys.stderr, flush=True)


class Tunnel:
    def __init__(self, target, timing):
        self.target = target
        delay = timing["delay_ms"] / 1000.0
        self.plain = not delay and not timing["up_bps"] and not timing["down_bps"]
        self.up = Link(delay, timing["up_bps"])
        self.down = Link(delay, timing["down_bps"])
        self.tasks = []

    async def start(self, host, port):
        if not self.plain:
            self.tasks = self.up.start() + self.down.start()
        self.server = await asyncio.start_server(self.accept, host, port)
        return self.server.sockets[0].getsockname()[1]

    async def accept(self, client_reader, client_writer):
        try:
            far_reader, far_writer = await asyncio.open_connection(*self.target)
        except OSError:
            client_writer.close()
            return
        ends = [client_writer, far_writer]
        open_halves = [2]

        def deliver_to(writer):
            def deliver(data):
                if writer.is_closing():
                    return
                try:
                    if data is None:
                        writer.write_eof()
                        open_halves[0] -= 1
                        if not open_halves[0]:
                            for w in ends:
                                w.close()
                    else:
                        writer.write(data)
                except OSError:
                    for w in ends:
                        w.close()
            return deliver

        await asyncio.gather(self.carry(client_reader, self.up, deliver_to(far_writer), far_writer),
                             self.carry(far_reader, self.down, deliver_to(client_writer), client_writer))

    async def carry(self, reader, link, deliver, writer):
        """One direction of a connection, its end of stream included."""
        while True:
            try:
                # The far end's own backlog holds this side back, as a full receive window would.
                await writer.drain()
                data = await reader.read(RELAY_CHUNK if self.plain else CHUNK)
            except OSError:
                data = b""
            if self.plain:
                deliver(data or None)
            else:
                await link.send(deliver, data or None)
            if not data:
                return


async def serve(listen, target, timing, ready=None):
    """Runs the tunnel until cancelled; `ready(port)` once it listens."""
    tunnel = Tunnel(target, timing)
    port = await tunnel.start(*listen)
    if ready:
        ready(port)
    try:
        await tunnel.server.serve_forever()
    finally:
        for t in tunnel.tasks:
            t.cancel()


def address(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--listen", type=address, default=("127.0.0.1", 0))
    parser.add_argument("--target", type=address, required=True)
    a, link_args = parser.parse_known_args()
    timing = link_timing(link_args)

    def ready(port):
        print("listening %s:%d" % (a.listen[0], port), flush=True)

    try:
        asyncio.run(serve(a.listen, a.target, timing, ready))
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
