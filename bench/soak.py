#!/usr/bin/python3
"""The soak: many concurrent streams through the quorvel program's LocalQuorvel port for minutes,
with loss and reordering between the program and the test acceleration server.

  1. With no stream open, the console's object and pool counts, the program's descriptors and
     its RSS are taken as the starting values.
  2. Idle streams: --streams connections each make a CONNECT to an echo server, exchange one
     line and then stay open, silent; (RSS with them - RSS without) / count is the memory of an
     idle stream. Then they close.
  3. The soak: --streams workers for --minutes. Half of them download bodies from the origin
     (nginx) over and over, each checked against its SHA-256; the other half hold one CONNECT
     stream each for the whole time and send a few random bytes every 1 to 8 seconds, each
     echo checked. Any operation that does not finish within --hang seconds is a hang.
     The program's CPU (per cent of one core) and RSS are logged every second.
  4. After every stream closed: the console counts and the descriptors back at their starting
     values (waited for, up to a minute).
Prints a summary and writes it (and the per-second log) as JSON; exits 1 when a stream was lost,
corrupted or hung, or when a count or the descriptors did not come back.

    bench/soak.sh [--streams 1000] [--minutes 10] [--seconds S] [--loss 1] [--reorder 1] [--out DIR]
"""

import argparse
import asyncio
import hashlib
import json
import os
import random
import re
import resource
import shutil
import sys
import tempfile
import threading
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import browser_site  # noqa: E402
from road import Console, Road, wait_for  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
# What a user with a thousand streams sets: the block pools grow with the streams in flight (each
# stream's loss handler keeps up to LossHandlerKeepBufferMax blocks), the uplink must carry the
# acknowledgements of a thousand downloads, and a thousand connections need a thousand and some
# descriptors (the soak raises the soft limit to the hard one for the program).
SOAK_CONFIG = ("LogLevel=0\nInUdpPacketsMaxCount=20000\nOutUdpPacketsMaxCount=20000\n"
               "OutputBitrateLimit=0\nUDPReceiveBufferSize=4194304\nUDPSendBufferSize=4194304\n")
BODY_SIZES = (8 << 10, 64 << 10, 256 << 10)


def proc_sample(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK
    return cpu, int(fields[21]) * PAGE // 1024


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def open_streams(console):
    return int(console.cmd("sl short").split(" ", 1)[0])


class Monitor(threading.Thread):
    """Samples the program's CPU and RSS every second."""

    def __init__(self, pid, start):
        super().__init__(daemon=True)
        self.pid = pid
        self.start_time = start
        self.samples = []
        self.stopped = threading.Event()

    def run(self):
        last_cpu, _ = proc_sample(self.pid)
        last = time.monotonic()
        while not self.stopped.wait(1.0):
            try:
                cpu, rss = proc_sample(self.pid)
            except FileNotFoundError:
                return
            now = time.monotonic()
            self.samples.append({"t": round(now - self.start_time, 1),
                                 "cpu_percent": round(100 * (cpu - last_cpu) / (now - last), 1), "rss_kb": rss})
            last_cpu, last = cpu, now


class Load:
    def __init__(self, quorvel_port, files, hang):
        self.port = quorvel_port
        self.files = files  # name -> (size, sha256)
        self.hang = hang
        self.downloads = 0
        self.download_bytes = 0
        self.echoes = 0
        self.failures = []  # the first 50, with the time they happened
        self.failure_count = 0
        self.failure_kinds = {}
        self.hangs = 0
        self.start = time.monotonic()

    def fail(self, what):
        self.failure_count += 1
        kind = re.sub(r"\d+", "N", what)
        self.failure_kinds[kind] = self.failure_kinds.get(kind, 0) + 1
        if len(self.failures) < 50:
            self.failures.append("%.0f s: %s" % (time.monotonic() - self.start, what))

    async def connect_to(self, echo_port):
        r, w = await asyncio.open_connection("127.0.0.1", self.port)
        w.write(b"CONNECT 127.0.0.1:%d HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (echo_port, echo_port))
        head = await r.readuntil(b"\r\n\r\n")
        if b" 200" not in head.split(b"\r\n", 1)[0]:
            w.close()
            raise ConnectionError("CONNECT answered %r" % head[:100])
        return r, w

    async def echo_once(self, r, w, rng):
        line = b"%x\n" % rng.getrandbits(8 * rng.randint(4, 60))
        w.write(line)
        await w.drain()
        back = await r.readexactly(len(line))
        if back != line:
            raise ValueError("echo corrupted: sent %r got %r" % (line, back))
        self.echoes += 1

    async def download(self, rng):
        name = rng.choice(sorted(self.files))
        size, digest = self.files[name]
        r, w = await asyncio.open_connection("127.0.0.1", self.port)
        try:
            w.write(b"GET http://origin.test/%s?w=%d HTTP/1.1\r\nHost: origin.test\r\n\r\n"
                    % (name.encode(), rng.getrandbits(32)))
            head = await r.readuntil(b"\r\n\r\n")
            if b" 200 " not in head.split(b"\r\n", 1)[0] + b" ":
                raise ValueError("status %r" % head.split(b"\r\n", 1)[0])
            m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
            if not m or int(m.group(1)) != size:
                raise ValueError("length %r of %s" % (m and m.group(1), name))
            body = await r.readexactly(size)
            if hashlib.sha256(body).hexdigest() != digest:
                raise ValueError("corrupt body of " + name)
            self.downloads += 1
            self.download_bytes += size
        finally:
            w.close()

    async def guarded(self, what, coro):
        try:
            await asyncio.wait_for(coro, self.hang)
            return True
        except asyncio.TimeoutError:
            self.hangs += 1
            self.fail("hang: %s" % what)
        except (OSError, ValueError, asyncio.IncompleteReadError, asyncio.LimitOverrunError) as e:
            self.fail("%s: %s" % (what, e))
        return False

    async def downloader(self, index, end):
        rng = random.Random(index)
        await asyncio.sleep(rng.random() * 2)
        while time.monotonic() < end:
            await self.guarded("download", self.download(rng))
            await asyncio.sleep(rng.random())

    async def chatter(self, index, end, echo_port):
        rng = random.Random(index)
        await asyncio.sleep(rng.random() * 2)
        conn = []

        async def open_and_greet():
            conn[:] = await self.connect_to(echo_port)
            await self.echo_once(conn[0], conn[1], rng)

        if not await self.guarded("connect", open_and_greet()):
            return
        r, w = conn
        try:
            while time.monotonic() < end:
                await asyncio.sleep(1 + rng.random() * 7)
                if not await self.guarded("echo", self.echo_once(r, w, rng)):
                    return
        finally:
            w.close()


async def echo_handler(r, w):
    try:
        while True:
            data = await r.read(65536)
            if not data:
                break
            w.write(data)
            await w.drain()
    except OSError:
        pass
    finally:
        w.close()


async def idle_phase(load, count, echo_port, console, pid):
    """RSS with `count` idle streams open minus RSS with none, per stream."""
    rss0, fds0 = proc_sample(pid)[1], descriptors(pid)
    conns = []
    rng = random.Random(1)

    async def one():
        r, w = await load.connect_to(echo_port)
        conns.append(w)
        await load.echo_once(r, w, rng)

    results = await asyncio.gather(*(load.guarded("idle stream", one()) for _ in range(count)))
    await asyncio.sleep(3)
    listed = open_streams(console)
    rss1, fds1 = proc_sample(pid)[1], descriptors(pid)
    for w in conns:
        w.close()
    return {"idle_streams": sum(results), "listed": listed, "rss_without_kb": rss0, "rss_with_kb": rss1,
            "idle_stream_kb": (rss1 - rss0) / max(1, sum(results)),
            "descriptors_per_stream": (fds1 - fds0) / max(1, sum(results))}


async def soak(args, road, files, console, pid):
    echo = await asyncio.start_server(echo_handler, "127.0.0.1", 0, backlog=4096)
    echo_port = echo.sockets[0].getsockname()[1]
    load = Load(road.quorvel_port, files, args.hang)
    report = {}
    report["idle"] = await idle_phase(load, args.streams, echo_port, console, pid)
    print("idle: %(idle_streams)d streams open (%(listed)d listed), RSS %(rss_without_kb)d -> %(rss_with_kb)d KB, "
          "%(idle_stream_kb).1f KB and %(descriptors_per_stream).2f descriptors per idle stream" % report["idle"], flush=True)
    await asyncio.get_running_loop().run_in_executor(
        None, lambda: wait_for(lambda: open_streams(console) == 0, "the idle streams closed", 120))

    start = time.monotonic()
    end = start + args.seconds
    monitor = Monitor(pid, start)
    monitor.start()
    chatters = args.streams // 2
    tasks = [asyncio.ensure_future(load.chatter(i, end, echo_port)) for i in range(chatters)]
    tasks += [asyncio.ensure_future(load.downloader(i, end)) for i in range(chatters, args.streams)]
    peak_streams = 0
    while time.monotonic() < end:
        await asyncio.sleep(min(10, max(0.1, end - time.monotonic())))
        listed = await asyncio.get_running_loop().run_in_executor(None, open_streams, console)
        pools = await asyncio.get_running_loop().run_in_executor(None, console.cmd, "p")
        peak_streams = max(peak_streams, listed)
        s = monitor.samples[-1] if monitor.samples else {"cpu_percent": 0, "rss_kb": 0}
        print("%5.0f s: %4d streams, %6d downloads (%d MB), %6d echoes, %d failures, quorvel CPU %5.1f %%, "
              "RSS %d KB; %s" % (time.monotonic() - start, listed, load.downloads, load.download_bytes >> 20,
                                 load.echoes, load.failure_count, s["cpu_percent"], s["rss_kb"],
                                 pools.strip().replace("Pools free/total(tags): ", "pools ")), flush=True)
    await asyncio.gather(*tasks)
    monitor.stopped.set()
    echo.close()
    report.update({"seconds": time.monotonic() - start, "downloads": load.downloads,
                   "download_bytes": load.download_bytes, "echoes": load.echoes, "hangs": load.hangs,
                   "failures": load.failures, "failure_count": load.failure_count,
                   "failure_kinds": load.failure_kinds, "peak_listed_streams": peak_streams,
                   "cpu_rss_per_second": monitor.samples})
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", help="build directory with service/quorvel and tools/")
    parser.add_argument("--quorvel")
    parser.add_argument("--server")
    parser.add_argument("--relay")
    parser.add_argument("--streams", type=int, default=1000)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--seconds", type=float, help="the soak's length in seconds (instead of --minutes)")
    parser.add_argument("--loss", type=float, default=1, help="per cent, each direction")
    parser.add_argument("--reorder", type=float, default=1, help="per cent held back 15 ms, each direction")
    parser.add_argument("--hang", type=float, default=120, help="seconds after which an operation is a hang")
    parser.add_argument("--out", help="folder for soak.json (default: the build directory)")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                        help="a further key for the program's ini (e.g. LogLevel=30); the program's log is then "
                             "kept beside soak.json as quorvel.log")
    a = parser.parse_args()
    if a.seconds is None:
        a.seconds = a.minutes * 60
    for item in a.set:
        if "=" not in item:
            parser.error("--set takes KEY=VALUE, not %r" % item)
    config = SOAK_CONFIG + "".join(item + "\n" for item in a.set)
    build = a.build or os.path.join(SOURCE, "build", "bench-program")
    out = a.out or build

    class Paths:
        quorvel = os.path.abspath(a.quorvel or os.path.join(build, "service", "quorvel"))
        server = os.path.abspath(a.server or os.path.join(build, "tools", "qv_accel_server"))
        relay = os.path.abspath(a.relay or os.path.join(build, "tools", "qv_impairment_relay"))
        source = SOURCE

    # Each stream is a descriptor here and about two in the program; the program inherits this.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    need = 4 * a.streams + 256
    if hard < need:
        sys.exit("the hard limit of open files (%d) is below the %d this soak needs" % (hard, need))
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    work = tempfile.mkdtemp(prefix="quorvel-soak-")
    www = os.path.join(work, "www")
    os.makedirs(www)
    files = {}
    rng = random.Random(5)
    for size in BODY_SIZES:
        for kind in ("html", "bin"):
            data = (b"<p>soak %d</p>\n" % size * (size // 10 + 1))[:size] if kind == "html" else rng.randbytes(size)
            name = "%d.%s" % (size, kind)
            with open(os.path.join(www, name), "wb") as f:
                f.write(data)
            files[name] = (size, hashlib.sha256(data).hexdigest())
    origin = browser_site.Nginx(work, conf=browser_site.NGINX_BULK_CONF).__enter__()
    # The far end runs the same stream settings (pools, buffers) as the program.
    server_config = os.path.join(work, "soak.ini")
    with open(server_config, "w") as f:
        f.write("[Options]\n" + SOAK_CONFIG)
    relay_args = ["--seed", "3", "--loss", "%g" % (a.loss / 100), "--reorder", "%g,15" % (a.reorder / 100)]
    problems = []
    road = None
    try:
        # The idle streams stay silent while a thousand open: the server keeps them for ten minutes.
        road = Road(Paths, ["--idle", "600000", "--config", server_config], {}, ini_extra=config, relay_args=relay_args,
                    origin_port=origin.port)
        pid = road.client.pid
        console = Console(road.console_port)
        wait_for(lambda: open_streams(console) == 0, "no stream before the soak")

        def snapshot():
            return {"objects": console.cmd("oc").strip(), "pools": console.cmd("p").strip(),
                    "descriptors": descriptors(pid)}

        start = snapshot()
        print("start: %(objects)s, %(pools)s, %(descriptors)d descriptors" % start, flush=True)
        report = asyncio.run(soak(a, road, files, console, pid))
        try:
            wait_for(lambda: open_streams(console) == 0 and snapshot() == start, "the counts back", 60)
        except AssertionError:
            listing = console.cmd("sl").split("\r\n")
            end = snapshot()
            problems.append("not back after every stream closed: %s, %s, %d descriptors (start: %s, %s, %d); %s"
                            % (end["objects"], end["pools"], end["descriptors"], start["objects"], start["pools"],
                               start["descriptors"], " | ".join(listing[:6])))
        report["end"] = snapshot()
        report["start"] = start
        console.close()
        if road.client.poll() is not None:
            problems.append("quorvel ended during the soak")
        if report["failure_count"]:
            problems.append("%d operations failed, %d of them hung: %s; first: %s" % (
                report["failure_count"], report["hangs"], report["failure_kinds"], report["failures"][:5]))
        if report["idle"]["idle_streams"] != a.streams:
            problems.append("only %d of %d idle streams opened" % (report["idle"]["idle_streams"], a.streams))
        if "Thread exception" in road.log_text():
            problems.append("a thread exception in the log")
    except BaseException:
        # What the program said before the soak broke off goes with the folder it is in.
        if road:
            road.stop()
            for name, text in (("out.txt", road.output_text()), ("quorvel.log", road.log_text())):
                print("--- %s (last 3000 characters):\n%s" % (name, text[-3000:]), file=sys.stderr)
        raise
    finally:
        if road:
            code = road.stop()
            if code not in (0, None):
                problems.append("quorvel ended with %r" % code)
            if a.set:
                os.makedirs(out, exist_ok=True)
                shutil.copy(road.log, os.path.join(out, "quorvel.log"))
            road.cleanup()
        origin.stop()
        shutil.rmtree(work, True)

    samples = report["cpu_rss_per_second"]
    report.update({"streams": a.streams, "loss_percent": a.loss, "reorder_percent": a.reorder,
                   "config": config.strip().split("\n"), "problems": problems,
                   "peak_rss_kb": max((s["rss_kb"] for s in samples), default=None),
                   "mean_cpu_percent": (sum(s["cpu_percent"] for s in samples) / len(samples)) if samples else None})
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "soak.json"), "w") as f:
        json.dump(report, f, indent=1)
    print("soak: %d streams for %.0f s at %g %% loss and %g %% reordering: %d downloads (%d MB) and %d echoes "
          "checked, %d failures, %d hangs; quorvel CPU mean %.1f %% of a core, peak RSS %d KB; "
          "idle stream %.1f KB; counts back: %s" % (
              a.streams, report["seconds"], a.loss, a.reorder, report["downloads"], report["download_bytes"] >> 20,
              report["echoes"], report["failure_count"], report["hangs"], report["mean_cpu_percent"] or 0,
              report["peak_rss_kb"] or 0, report["idle"]["idle_stream_kb"],
              "yes" if not any(p.startswith("not back") for p in problems) else "NO"))
    print("configuration: " + ", ".join(report["config"]))
    print("JSON: " + os.path.join(out, "soak.json"))
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
