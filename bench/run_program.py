#!/usr/bin/python3
"""The whole quorvel program measured on loopback beside what a user would run instead.

Roads, each on the same impairment relay profile and the same origin (Debian's nginx):
  quorvel-<config>        client -> LocalQuorvel port -> quorvel -> UDP -> relay -> qv_accel_server -> nginx
  quorvel-<config>+squid  client -> LocalProxy port -> squid -> quorvel -> ... (the browser's road)
  kcptun-default          client -> kcptun-client -> UDP -> relay -> kcptun-server -> nginx (its defaults)
  kcptun-tuned            the same with fast3, windows of 4096, 16 MB buffers, no compression,
                          no encryption, no FEC
  direct                  client -> nginx over loopback TCP, no impairment
  ideal                   client -> bench/ideal_tunnel.py -> nginx: a perfect link of the profile
                          (its delay and rates, one queue a direction shared by every connection,
                          no loss, no handshake), what no tunnel can beat
Quorvel's configurations: "default" (the option defaults), "satellite" (quorvel-satellite.ini)
and "fast" (bench/quorvel-fast-link.ini).

Work: bulk downloads of HTML-like and incompressible bodies by 1, 8 and 64 parallel streams,
each body checked against its SHA-256; at 0, 1 and 5 % loss (both directions); on links
"none" (no rate limit), "10M" (10 Mbit/s both ways) and "satellite" (275 ms each way,
10 Mbit/s down, 1 Mbit/s up).

Figures per run: goodput (checked body bytes per second of wall time), CPU seconds per MB of
body of the client-side and far-side tunnel processes apart (/proc/PID/stat; squid apart),
bytes on the wire per body byte (the relay's counters of both directions, what the ends sent and what
the link delivered: UDP payload plus
28 bytes of IP and UDP header per datagram), and the peak RSS (VmHWM) of each tunnel process at
the end of its road. Each cell is the median of --repeats runs with min and max; everything
goes to JSON, the table (with the ratio to kcptun-tuned) to stdout and the charts to PNG files.

    bench/run_program.sh [--quick] [--out DIR] [--repeats N] [--links none,10M,satellite]
                         [--loss 0,1,5] [--streams 1,8,64] [--bodies html,random]
                         [--tunnels NAME,..] [--no-pages | --only-pages] [--page-repeats N]
                         [--page-links ...] [--page-loss ...] [--page-tunnels NAME,..]
                         [--set KEY=VALUE] [--base-build DIR]
    bench/run_program.sh --targets [--quick] [--base-build DIR] [--repeats N]

The tunnels of one link and loss are all up at once and take their runs in turn (one run of
each, then the next round), as do the page loads: a change in the machine's load meets them all
alike, and the ratios to kcptun-tuned hold where absolute figures do not. A Quorvel tunnel's name
may carry keys of its own ("quorvel-fast:CompressionLevel=0"), and "base/<tunnel>" runs the
programs of --base-build, an earlier tree, beside this one's. Each end's CPU per datagram is its
CPU over the datagrams the relay saw it send and receive.

--targets runs the rows of the speed targets (finite downloads at 10 Mbit/s with 5, 10 and 20 %
loss by 8 and 64 streams; one stream without a limit, incompressible and HTML, also at
CompressionLevel=0; page loads on the satellite link with the bytes they move; the memory of an
idle stream in a soak of 1,000 streams) and prints each target with its figure against
kcptun-tuned (and the ideal tunnel where it stands beside: the lossy link's targets, which any
run that has their cells prints), before and after when --base-build is given.
"""

import argparse
import hashlib
import json
import os
import random
import re
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import browser_site  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import waterfall  # noqa: E402
from road import Road, accepts, free_port, listening_port, read_options, wait_for  # noqa: E402

LINKS = {
    "none": [],
    "10M": ["--rate", "10M"],
    "satellite": ["--delay", "275", "--ba-rate", "10M", "--ab-rate", "1M"],
}
# The service shapes what its server sends to each user to the rate of the user's link: the
# protocol has no congestion control, and a server that sends faster than the link only fills the
# link's queue and loses the rest. The test server does the same, at 95 % of the link's downlink
# (UDP payload, as the relay counts it); --unshaped lets it send unlimited.
SERVER_DOWNLINK = {"none": 0, "10M": 9500000, "satellite": 9500000}
# Bytes fetched by one run, all streams together: enough for several seconds at the link rate,
# and on the satellite link enough that each tunnel's start (kcptun's slow start, our first
# window) weighs little: a run of 3 MB favoured us by a quarter against kcptun that 8 MB did not.
RUN_BYTES = {"none": 48 << 20, "10M": 16 << 20, "satellite": 16 << 20}
QUICK_RUN_BYTES = {"none": 24 << 20, "10M": 8 << 20, "satellite": 8 << 20}
KCPTUN_TUNED = ["--mode", "fast3", "--sndwnd", "4096", "--rcvwnd", "4096", "--sockbuf", "16777216",
                "--nocomp", "--crypt", "none", "--datashard", "0", "--parityshard", "0"]
QUORVEL_CONFIGS = {
    # The option defaults, but the log quiet as in the other configurations.
    "default": None,
    "satellite": os.path.join(SOURCE, "quorvel-satellite.ini"),
    "fast": os.path.join(SOURCE, "bench", "quorvel-fast-link.ini"),
}
# Keys the road sets itself (where the program listens and logs, which server, squid's files).
ROAD_KEYS = re.compile(r"^(Remote\w+|Login|Password|Local\w+(Addr|Port|Address)|EnableTcpTerminal|"
                       r"TcpTerminal\w+|Log(File|Rotation|KeepLastFiles)|EnableLocalProxy|LocalProxy\w+|"
                       r"EnableDataDump|DataDump\w+)$")
RUN_TIMEOUT = 300
# A stream that ends this much after the median of its run stalled: its run's logs are kept.
STALL_S = 5.0
TICK = os.sysconf("SC_CLK_TCK")


# Keys every Quorvel road takes in place of its configuration's (--set), and where the files
# with them go.
OVERRIDES = {}
CONFIG_DIR = tempfile.mkdtemp(prefix="quorvel-bench-config-")


# Tunnels named "base/<tunnel>" run the programs of --base-build (an earlier tree), beside the
# same tunnels of --build: before and after, side by side.
BASE_PREFIX = "base/"


def cell_label(name, link, loss):
    """The link and loss a run is filed under: the direct road has neither."""
    return ("-", 0) if name == "direct" else (link, loss)


def base_source_dir(build):
    """The source tree a build directory was configured from (its CMake cache), or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return None


def split_tunnel(name):
    """"[base/]quorvel-fast+squid:CompressionLevel=0;Key=V" -> ("fast", True, {"CompressionLevel": "0", ...});
    a base/ tunnel's configuration is "base/fast", the file of --base-build's own tree."""
    prefix = ""
    if name.startswith(BASE_PREFIX):
        name, prefix = name[len(BASE_PREFIX):], BASE_PREFIX
    base, _, settings = name.partition(":")
    config, _, squid = base[len("quorvel-"):].partition("+")
    if prefix and prefix + config in QUORVEL_CONFIGS:
        config = prefix + config
    extra = dict(kv.split("=", 1) for kv in settings.split(";") if kv)
    return config, bool(squid), extra


def config_options(config, extra=None):
    """The [Options] of a Quorvel configuration as the benchmark runs it: the file's keys (the
    defaults' own for "default"), then --set, then the tunnel's own."""
    path = QUORVEL_CONFIGS[config]
    options = {"OutputBitrateLimit": "50000"} if path is None else dict(read_options(path))
    options.update(OVERRIDES)
    options.update(extra or {})
    return options


def config_lines(config, extra=None):
    """The keys of a configuration that are not the road's own, as ini lines; the log is quiet
    unless --set asks for more."""
    lines = ["LogLevel=" + OVERRIDES.get("LogLevel", "0")]
    return "\n".join(lines + ["%s=%s" % kv for kv in config_options(config, extra).items()
                               if not ROAD_KEYS.match(kv[0]) and kv[0] != "LogLevel"])


def server_args(config, link, extra=None):
    """The far end runs the same stream settings as the client, and shapes its sending to the link."""
    path = QUORVEL_CONFIGS[config]
    if OVERRIDES or extra:
        options = config_options(config, extra)
        path = os.path.join(CONFIG_DIR, "%s-%d.ini" % (config.replace("/", "_"), abs(hash(tuple(sorted(options.items()))))))
        with open(path, "w") as f:
            f.write("[Options]\n" + "".join("%s=%s\n" % kv for kv in options.items()))
    downlink = SERVER_DOWNLINK[link]
    return (["--config", path] if path else []) + (["--downlink", str(downlink)] if downlink else [])


def warm_proxy(port, page_url):
    """One request for a missing file of the page's site through an HTTP proxy on `port`, not
    timed: the tunnel behind it logs in or opens its session before the page loads."""
    host = page_url.split("/")[2]
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=RUN_TIMEOUT) as s:
            s.sendall(("GET http://%s/warm-up-%d HTTP/1.0\r\nHost: %s\r\n\r\n" % (host, time.time_ns(), host)).encode())
            while s.recv(65536):
                pass
    except OSError as e:
        print("  warm-up through port %d failed: %s" % (port, e), flush=True)


def html_like(size, seed):
    """Markup with words drawn from a small vocabulary, about as compressible as real pages."""
    rng = random.Random(seed)
    words = ["satellite", "network", "page", "content", "service", "account", "search", "news",
             "download", "support", "contact", "privacy", "terms", "about", "products", "the", "and",
             "of", "to", "in", "for", "with", "on", "is", "data", "speed", "link", "user", "home"]
    parts = ["<!DOCTYPE html>\n<html><head><title>Bench page</title></head><body>\n"]
    n = len(parts[0])
    while n < size:
        cls = rng.choice(["item", "row", "cell", "nav", "footer", "header"])
        text = " ".join(rng.choice(words) for _ in range(rng.randint(4, 18)))
        chunk = '<div class="%s-%d"><a href="/%s/%d.html">%s</a> %d</div>\n' % (
            cls, rng.randint(0, 999), rng.choice(words), rng.randint(0, 99999), text, rng.randint(0, 10**6))
        parts.append(chunk)
        n += len(chunk)
    return "".join(parts).encode()[:size]


def cpu_seconds(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except (FileNotFoundError, ProcessLookupError):
        return float("nan")


def status_kb(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return None


def fetch(address, request, size, digest, deadline):
    """One download; returns None when the body arrived whole and right, else what went wrong."""
    try:
        s = socket.create_connection(address, timeout=60)
    except OSError as e:
        return "connect: %s" % e
    try:
        s.settimeout(max(1.0, deadline - time.monotonic()))
        s.sendall(request)
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = s.recv(65536)
            if not chunk:
                return "closed in the head after %r" % head[:200]
            head += chunk
        head, _, body = head.partition(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.") or b" 200 " not in head.split(b"\r\n", 1)[0] + b" ":
            return "status %r" % head.split(b"\r\n", 1)[0]
        m = re.search(rb"(?im)^content-length:\s*(\d+)", head)
        if not m or int(m.group(1)) != size:
            return "length %r" % (m and m.group(1))
        h = hashlib.sha256(body)
        got = len(body)
        buf = bytearray(1 << 18)
        view = memoryview(buf)
        while got < size:
            n = s.recv_into(view)
            if n == 0:
                return "closed after %d of %d bytes" % (got, size)
            h.update(view[:n])
            got += n
        if got != size or h.hexdigest() != digest:
            return "corrupt body (%d bytes)" % got
        return None
    except OSError as e:
        return "%s after %.1f s" % (e, RUN_TIMEOUT - (deadline - time.monotonic()))
    finally:
        s.close()


def pin(procs, cpus):
    """Each tunnel end, and the relay, on a CPU of its own (`cpus`: client, far end, relay), every
    thread it has now; the threads it makes later inherit it. Both tunnels are pinned alike, one
    core an end: what a core of each does, not how many cores each can use."""
    if not cpus:
        return
    for key, cpu in zip(("client", "server", "relay"), cpus):
        pid = procs.get(key)
        if not pid:
            continue
        try:
            tids = os.listdir("/proc/%d/task" % pid)
        except FileNotFoundError:
            continue
        for tid in tids:
            try:
                os.sched_setaffinity(int(tid), {cpu})
            except OSError:
                pass  # a thread that ended meanwhile


class Relay:
    """Reads the relay program's counters: SIGUSR1 prints them as one JSON line."""

    def __init__(self, proc):
        self.proc = proc

    def counters(self):
        """Wire bytes sent and delivered (both directions), and the datagrams each end handled:
        the client (A) sent ab and was given ba, the far end (B) the other way round."""
        self.proc.send_signal(signal.SIGUSR1)
        line = self.proc.stdout.readline()
        c = json.loads(line)
        return (sum(c[d]["received_bytes"] + 28 * c[d]["received"] for d in ("ab", "ba")),
                sum(c[d]["forwarded_bytes"] + 28 * c[d]["forwarded"] for d in ("ab", "ba")),
                c["ab"]["received"] + c["ba"]["forwarded"], c["ab"]["forwarded"] + c["ba"]["received"])


def start_relay(paths, target_port, relay_args, log):
    p = subprocess.Popen([paths.relay, "--listen", "127.0.0.1:0", "--target", "127.0.0.1:%d" % target_port]
                         + relay_args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=open(log, "w"), text=True)
    try:
        return p, listening_port(p)
    except AssertionError:
        p.kill()
        raise


class QuorvelTunnel:
    def __init__(self, paths, config, link, origin_port, relay_args, via_squid, extra=None):
        self.road = Road(paths, server_args(config, link, extra), {}, ini_extra=config_lines(config, extra),
                         relay_args=relay_args, origin_port=origin_port)
        self.relay = Relay(self.road.relay)
        self.address = ("127.0.0.1", self.road.proxy_port if via_squid else self.road.quorvel_port)
        self.absolute = True
        self.procs = {"client": self.road.client.pid, "server": self.road.server.pid, "relay": self.road.relay.pid}
        if via_squid:
            with open(os.path.join(self.road.dir, "squid/var/logs/squid.pid")) as f:
                self.procs["squid"] = int(f.read().split()[0])

    def stop(self):
        self.road.cleanup()


class KcptunTunnel:
    def __init__(self, paths, tuned, target_port, relay_args, workdir):
        flags = KCPTUN_TUNED if tuned else []
        self.ps = []
        server_port = free_port()
        self.ps.append(subprocess.Popen(["kcptun-server", "-l", "127.0.0.1:%d" % server_port,
                                         "-t", "127.0.0.1:%d" % target_port, "--quiet"] + flags,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(workdir, "kcptun-server.log"), "w")))
        relay, relay_port = start_relay(paths, server_port, relay_args, os.path.join(workdir, "relay.log"))
        self.ps.append(relay)
        self.relay = Relay(relay)
        local = free_port()
        self.ps.append(subprocess.Popen(["kcptun-client", "-l", "127.0.0.1:%d" % local,
                                         "-r", "127.0.0.1:%d" % relay_port, "--quiet"] + flags,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(workdir, "kcptun-client.log"), "w")))
        wait_for(lambda: accepts(local), "kcptun-client")
        self.address = ("127.0.0.1", local)
        self.absolute = False
        self.procs = {"client": self.ps[2].pid, "server": self.ps[0].pid, "relay": self.ps[1].pid}

    def stop(self):
        for p in reversed(self.ps):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class IdealTunnel:
    """bench/ideal_tunnel.py on the link's delay and rates (LINKS' relay arguments; no loss),
    carrying TCP to `target_port` as kcptun does."""

    def __init__(self, target_port, link, workdir):
        self.proc = subprocess.Popen([sys.executable, os.path.join(SOURCE, "bench", "ideal_tunnel.py"),
                                      "--target", "127.0.0.1:%d" % target_port] + LINKS[link],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(workdir, "ideal.log"), "w"), text=True)
        try:
            self.address = ("127.0.0.1", listening_port(self.proc))
        except AssertionError:
            self.proc.kill()
            raise
        self.absolute = False
        # No relay and no tunnel program of ours: no wire or CPU figures.
        self.relay = None
        self.procs = {}

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


class DirectTunnel:
    def __init__(self, origin_port):
        self.address = ("127.0.0.1", origin_port)
        self.absolute = False
        self.relay = None
        self.procs = {}

    def stop(self):
        pass


class FarSquid:
    """The HTTP proxy on the far side of kcptun for the browser: a second squid on loopback that
    sends every request to the origin and keeps nothing."""

    def __init__(self, root, origin_port):
        self.port = free_port()
        subprocess.run(["bash", os.path.join(SOURCE, "scripts/squid-layout"), root], check=True)
        var = os.path.join(root, "squid", "var")
        conf = os.path.join(root, "squid", "etc", "far.conf")
        with open(conf, "w") as f:
            f.write("http_port 127.0.0.1:%d\n"
                    "cache_peer 127.0.0.1 parent %d 0 no-query originserver no-digest no-netdb-exchange name=origin\n"
                    "never_direct allow all\nhttp_access allow localhost\nhttp_access deny all\n"
                    "icp_port 0\nhtcp_port 0\ncache deny all\ncache_mem 8 MB\n"
                    "pid_filename %s/logs/far.pid\naccess_log none\ncache_log %s/logs/far-cache.log\n"
                    "cache_store_log none\nnetdb_filename none\nshutdown_lifetime 1 seconds\n"
                    "visible_hostname far-squid\n" % (self.port, origin_port, var, var))
        self.proc = subprocess.Popen(["/usr/sbin/squid", "-N", "-f", conf], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=open(os.path.join(root, "far-squid.err"), "w"))
        wait_for(lambda: accepts(self.port) or self.proc.poll() is not None, "the far squid")
        if self.proc.poll() is not None:
            raise AssertionError("the far squid ended; see " + root)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class Bench:
    def __init__(self, args, paths, base_paths=None):
        self.args = args
        self.paths = paths
        self.base_paths = base_paths
        self.out = args.out
        self.work = tempfile.mkdtemp(prefix="quorvel-bench-")
        self.www = os.path.join(self.work, "www")
        os.makedirs(self.www)
        self.files = {}
        self.origin = browser_site.Nginx(self.work, conf=browser_site.NGINX_BULK_CONF).__enter__()
        self.runs = []
        self.rss = []
        self.loads = []  # the machine's load average at each cell's start and end
        self.counter = 0

    def body(self, kind, size):
        name = "%s-%d.%s" % (kind, size, "html" if kind == "html" else "bin")
        if name not in self.files:
            data = html_like(size, size) if kind == "html" else random.Random(size).randbytes(size)
            with open(os.path.join(self.www, name), "wb") as f:
                f.write(data)
            self.files[name] = (size, hashlib.sha256(data).hexdigest())
        return name

    def warm_up(self, tunnel, name):
        """One small download, not timed: Quorvel logs in at its first stream and kcptun opens its
        session, so that the timed runs measure a tunnel a user has been using. At 5 % loss a lost
        login message costs the response time-out (5 s), which would otherwise land on one run."""
        file_name = self.body("html", 1024)
        size, digest = self.files[file_name]
        path = "/%s?warm-up=%d" % (file_name, self.counter)
        url = ("http://origin.test" + path) if tunnel.absolute else path
        request = ("GET %s HTTP/1.1\r\nHost: origin.test\r\n\r\n" % url).encode()
        error = fetch(tunnel.address, request, size, digest, time.monotonic() + RUN_TIMEOUT)
        if error:
            print("  %-22s warm-up failed: %s" % (name, error), flush=True)

    def run(self, tunnel, name, link, loss, streams, kind, total_bytes=None):
        total_bytes = total_bytes or self.args.run_bytes or (QUICK_RUN_BYTES if self.args.quick else RUN_BYTES)[
            link if link in LINKS else "none"]
        size = max(1, total_bytes // streams)
        file_name = self.body(kind, size)
        _, digest = self.files[file_name]
        self.counter += 1
        # A query of its own per run: no cache on the road can answer from an earlier one.
        path = "/%s?run=%d" % (file_name, self.counter)
        url = ("http://origin.test" + path) if tunnel.absolute else path
        requests = [("GET %s&s=%d HTTP/1.1\r\nHost: origin.test\r\n\r\n" % (url, i)).encode()
                    for i in range(streams)]
        cpu0 = {k: cpu_seconds(pid) for k, pid in tunnel.procs.items()}
        wire0 = tunnel.relay.counters() if tunnel.relay else None
        errors = [None] * streams
        start = time.monotonic()
        deadline = start + RUN_TIMEOUT

        ends = [None] * streams

        def one(i):
            errors[i] = fetch(tunnel.address, requests[i], size, digest, deadline)
            ends[i] = time.monotonic() - start

        threads = [threading.Thread(target=one, args=(i,)) for i in range(streams)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        seconds = time.monotonic() - start
        total = size * streams
        ok = sum(1 for e in errors if e is None)
        mb = total / 1e6
        record = {"tunnel": name, "link": link, "loss": loss, "streams": streams, "body": kind,
                  "body_bytes": total, "seconds": seconds, "ok_streams": ok,
                  "errors": sorted(set(e for e in errors if e))[:5],
                  "goodput_mbps": (size * ok) * 8 / seconds / 1e6}
        # When the streams ended: a lost tail shows as a last stream far behind the median.
        done = sorted(e for e in ends if e is not None)
        if len(done) > 1:
            record["stream_end_s"] = {"median": statistics.median(done), "p90": done[int(0.9 * (len(done) - 1))],
                                      "last": done[-1]}
        cpu = {k: cpu_seconds(pid) - cpu0[k] for k, pid in tunnel.procs.items()}
        for k in cpu:
            record["cpu_s_per_mb_" + k] = cpu[k] / mb
        if wire0 is not None:
            wire1 = tunnel.relay.counters()
            # The datagrams each end read or sent while the run lasted, and its CPU per datagram.
            for k, i in (("client", 2), ("server", 3)):
                if k in cpu and wire1[i] > wire0[i]:
                    record["us_per_dgram_" + k] = cpu[k] * 1e6 / (wire1[i] - wire0[i])
            # The tail of the tunnel's own acknowledgements settles first.
            time.sleep(0.3)
            wire1 = tunnel.relay.counters()
            # Sent: what the two ends put on the link, the rate cap's and the loss's drops included;
            # delivered: what the link passed on.
            record["wire_per_body_byte"] = (wire1[0] - wire0[0]) / total
            record["wire_delivered_per_body_byte"] = (wire1[1] - wire0[1]) / total
        self.runs.append(record)
        # A stream that ended far behind the others (a stall) keeps its logs too.
        ends_s = record.get("stream_end_s")
        stalled = ends_s and ends_s["last"] - ends_s["median"] > STALL_S
        if (ok != streams or stalled) and hasattr(tunnel, "road"):
            self.copy_logs(tunnel.road, "%s-%s-%s-%s-%d-%d" % ("stall" if ok == streams else "run", name, link, loss,
                                                                streams, self.counter))
        print("  %-22s %-9s loss %-2s %2d x %-6s %8.2f Mbit/s%s%s" % (
            name, link, loss, streams, kind, record["goodput_mbps"],
            "" if "stream_end_s" not in record else "  (streams end: median %.2f s, p90 %.2f s, last %.2f s)" % (
                record["stream_end_s"]["median"], record["stream_end_s"]["p90"], record["stream_end_s"]["last"]),
            "" if ok == streams else "  FAILED %d/%d: %s" % (streams - ok, streams, record["errors"])),
            flush=True)

    def tunnel(self, name, link, loss):
        relay_args = LINKS[link] + (["--loss", "%g" % (loss / 100.0)] if loss else []) + ["--seed", "7"]
        workdir = os.path.join(self.work, "%s-%s-%s" % (name, link, loss))
        os.makedirs(workdir, exist_ok=True)
        if name == "direct":
            return DirectTunnel(self.origin.port)
        if name == "ideal":
            return IdealTunnel(self.origin.port, link, workdir)
        if name.startswith("kcptun-"):
            return KcptunTunnel(self.paths, name == "kcptun-tuned", self.origin.port, relay_args, workdir)
        config, squid, extra = split_tunnel(name)
        return QuorvelTunnel(self.paths_for(name), config, link, self.origin.port, relay_args, squid, extra)

    def paths_for(self, name):
        if not name.startswith(BASE_PREFIX):
            return self.paths
        if not self.base_paths:
            raise ValueError("%s needs --base-build" % name)
        return self.base_paths

    def measure(self):
        a = self.args
        for link in a.links:
            for loss in a.loss:
                names = [n for n in a.tunnels if n != "direct" or (link == a.links[0] and loss == a.loss[0])]
                self.measure_cell(link, loss, names, a.streams, a.bodies, a.repeats)

    def measure_cell(self, link, loss, names, streams_list, bodies, repeats, total_bytes=None):
        """Every tunnel of `names` on one link and loss, side by side: all of them up at once, one
        run of each in turn, so that a change of the machine's load meets them all alike."""
        tunnels = {}
        load = os.getloadavg()
        print("  load average %.1f %.1f %.1f at the start of %s loss %s (%s)" % (
            load + (link, loss, time.strftime("%H:%M:%S"))), flush=True)
        self.loads.append({"link": link, "loss": loss, "at": "start", "loadavg": load})
        try:
            for name in names:
                label_link, label_loss = cell_label(name, link, loss)
                try:
                    tunnels[name] = self.tunnel(name, link, loss)
                    pin(tunnels[name].procs, self.args.pin)
                except Exception as e:  # a road that does not come up is a result too
                    print("  %s %s loss %s: did not start: %s" % (name, link, loss, e), flush=True)
                    self.runs.append({"tunnel": name, "link": label_link, "loss": label_loss,
                                      "start_error": str(e)[:500]})
            for name, tunnel in tunnels.items():
                self.warm_up(tunnel, name)
            for _ in range(repeats):
                for streams in streams_list:
                    for kind in bodies:
                        for name, tunnel in tunnels.items():
                            label_link, label_loss = cell_label(name, link, loss)
                            self.run(tunnel, name, label_link, label_loss, streams, kind, total_bytes)
            for name, tunnel in tunnels.items():
                label_link, label_loss = cell_label(name, link, loss)
                for k, pid in tunnel.procs.items():
                    self.rss.append({"tunnel": name, "link": label_link, "loss": label_loss,
                                     "process": k, "vmhwm_kb": status_kb(pid, "VmHWM")})
        finally:
            for tunnel in tunnels.values():
                tunnel.stop()
            self.loads.append({"link": link, "loss": loss, "at": "end", "loadavg": os.getloadavg()})

    def page_loads(self):
        """Time to the load event of the browser test site's page, through each road: Quorvel's
        browser port (LocalProxy, squid, Quorvel), kcptun carrying the browser's proxy connection
        to the far squid, the ideal tunnel carrying it the same way, and the far squid alone
        (direct)."""
        a = self.args
        root = os.path.join(self.work, "site")
        site = browser_site.build_site(root)
        url = "http://origin.test" + site.page
        with browser_site.Nginx(root) as origin:
            far = FarSquid(os.path.join(self.work, "far-squid"), origin.port)
            try:
                for link in a.page_links:
                    for loss in a.page_loss:
                        names = [n for n in a.page_tunnels
                                 if n != "direct" or (link == a.page_links[0] and loss == a.page_loss[0])]
                        self.page_cell(site, url, names, link, loss, origin.port, far.port)
            finally:
                far.stop()

    def page_cell(self, site, url, names, link, loss, origin_port, far_port):
        """Page loads of every tunnel of `names`, one of each in turn: a Quorvel road of its own
        for every load (squid's cache starts empty), kcptun's tunnels kept for the whole cell."""
        relay_args = LINKS[link] + (["--loss", "%g" % (loss / 100.0)] if loss else []) + ["--seed", "7"]
        load = os.getloadavg()
        print("  load average %.1f %.1f %.1f at the start of the page loads on %s loss %s (%s)" % (
            load + (link, loss, time.strftime("%H:%M:%S"))), flush=True)
        self.loads.append({"link": link, "loss": loss, "at": "start", "pages": True, "loadavg": load})
        kept = {}
        try:
            for i in range(self.args.page_repeats):
                for name in names:
                    self.page_load(site, url, name, link, loss, origin_port, far_port, relay_args, kept, i)
        finally:
            for tunnel in kept.values():
                tunnel.stop()
            self.loads.append({"link": link, "loss": loss, "at": "end", "pages": True, "loadavg": os.getloadavg()})
        if self.args.waterfall:
            for name in names:
                if name not in ("direct", "ideal"):
                    self.waterfall(site, url, name, link, loss, origin_port, far_port, relay_args)

    def waterfall(self, site, url, name, link, loss, origin_port, far_port, relay_args):
        """One more load of `name` with every program's record kept, and its waterfall and critical
        path (bench/waterfall.py). A base/ tunnel's Quorvel is the earlier build's; the test server
        and the relay that keep the records are this build's."""
        paths = self.paths
        if name.startswith(BASE_PREFIX):
            class paths(self.paths):  # noqa: N801
                quorvel = self.base_paths.quorvel
        config = extra = None
        server, ini = [], ""
        if name.startswith("quorvel-") or name.startswith(BASE_PREFIX):
            config, _, extra = split_tunnel(name)
            server, ini = server_args(config, link, extra), config_lines(config, extra)
        label = "%s-%s-%s" % (name.replace("/", "_").replace(":", "_"), link, loss)
        workdir = os.path.join(self.out, "waterfall", label)
        shutil.rmtree(workdir, True)
        try:
            text = waterfall.traced_load(sys.modules[__name__], paths, name, link, loss, site, url, origin_port, far_port, workdir,
                                         relay_args, server, ini)
        except Exception as e:  # a load that does not go through is reported, not fatal
            text = "Waterfall %s %s %s%%: %s: %s" % (name, link, loss, type(e).__name__, e)
        with open(os.path.join(self.out, "waterfall", label + ".txt"), "w") as f:
            f.write(text + "\n")
        print("\n" + text + "\n", flush=True)

    def page_load(self, site, url, name, link, loss, origin_port, far_port, relay_args, kept, i):
        label = cell_label(name, link, loss)
        record = {"tunnel": name, "link": label[0], "loss": label[1], "page": True}
        road = None
        try:
            relay = None
            if name.startswith("quorvel-") or name.startswith(BASE_PREFIX):
                config, _, extra = split_tunnel(name)
                road = Road(self.paths_for(name), server_args(config, link, extra), {},
                            ini_extra=config_lines(config, extra), relay_args=relay_args, origin_port=origin_port)
                relay = Relay(road.relay)
                proxy = "http://127.0.0.1:%d" % road.proxy_port
                # Logged in before the load, past squid so that its cache stays empty.
                warm_proxy(road.quorvel_port, url)
            elif name.startswith("kcptun-") or name == "ideal":
                if name not in kept:
                    workdir = os.path.join(self.work, "page-%s-%s-%s" % (name, link, loss))
                    os.makedirs(workdir, exist_ok=True)
                    kept[name] = (IdealTunnel(far_port, link, workdir) if name == "ideal" else
                                  KcptunTunnel(self.paths, name == "kcptun-tuned", far_port, relay_args, workdir))
                    warm_proxy(kept[name].address[1], url)
                proxy = "http://127.0.0.1:%d" % kept[name].address[1]
                relay = kept[name].relay
            else:
                proxy = "http://127.0.0.1:%d" % far_port
            wire0 = relay.counters() if relay else None
            result = browser_site.load_page(proxy, url, timeout=RUN_TIMEOUT, network_log=True)
            problems = site.check(result)
            if result.get("network_log"):
                # What no tunnel can beat on this link: the page's request depth in round trips
                # and its bytes at the downlink's rate.
                floor, depth, received, _ = waterfall.load_floor(result["network_log"],
                                                                 waterfall.link_timing(LINKS[link]))
                record.update({"floor_ms": floor, "depth": depth, "page_bytes": received})
            if road is not None and road.client.poll() is not None:
                # Everything after it fails at once: the program is the first thing to look at.
                problems.insert(0, "quorvel ended with %s during the load" % road.client.returncode)
            record.update({"load_ms": result.get("load_ms"), "wall_s": result.get("wall_s"),
                           "problems": problems[:5]})
            if relay:
                # What the link carried for the load: the page's bytes, both ways, re-sends and
                # acknowledgements included (drops of the loss too: "sent").
                time.sleep(1)
                wire1 = relay.counters()
                record["wire_kb"] = (wire1[0] - wire0[0]) / 1024.0
        except Exception as e:  # a page that does not load is a result
            record.update({"load_ms": None, "problems": ["%s: %s" % (type(e).__name__, str(e)[:300])]})
        finally:
            if road is not None:
                if record.get("problems"):
                    self.keep_logs(road, "page-%s-%s-%s-%d" % (name, link, loss, i))
                road.cleanup()
        self.runs.append(record)
        print("  page %-18s %-9s loss %-2s load %s ms%s%s%s" % (
            name, label[0], label[1], fmt(record["load_ms"], "%.0f"),
            "" if not record.get("floor_ms") or not record.get("load_ms") else
            " = %.2fx its floor %.0f ms (%d requests deep, %.0f KB)" % (
                record["load_ms"] / record["floor_ms"], record["floor_ms"], record["depth"], record["page_bytes"] / 1024.0),
            "" if "wire_kb" not in record else ", %.0f KB on the wire" % record["wire_kb"],
            "" if not record["problems"] else "  PROBLEMS: %s" % record["problems"][:2]), flush=True)

    def keep_logs(self, road, label):
        """The logs of a road whose load went wrong, in the output folder."""
        road.stop()
        self.copy_logs(road, label)

    def copy_logs(self, road, label):
        """The logs of a road as they are now (the road may go on), in the output folder."""
        keep = os.path.join(self.out, "failed", label.replace(":", "_").replace(";", "_").replace("/", "_"))
        os.makedirs(keep, exist_ok=True)
        for rel in ("quorvel.log", "quorvel-stack.log", "out.txt", "server.out", "squid/var/logs/access.log",
                    "squid/var/logs/cache.log"):
            if os.path.exists(os.path.join(road.dir, rel)):
                shutil.copy(os.path.join(road.dir, rel), os.path.join(keep, os.path.basename(rel)))
        print("  logs of the run kept in " + keep, flush=True)

    def close(self):
        self.origin.stop()
        shutil.rmtree(self.work, True)


def spread(values):
    values = [v for v in values if v == v]
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def summarise(runs, rss):
    cells = {}
    for r in runs:
        if "goodput_mbps" in r:
            cells.setdefault((r["tunnel"], r["link"], r["loss"], r["streams"], r["body"]), []).append(r)
    summary = []
    for (tunnel, link, loss, streams, body), rs in sorted(cells.items(), key=lambda kv: str(kv[0])):
        cell = {"tunnel": tunnel, "link": link, "loss": loss, "streams": streams, "body": body,
                "runs": len(rs), "failed_runs": sum(1 for r in rs if r["ok_streams"] != r["streams"])}
        for key in sorted(set(k for r in rs for k in r if k.startswith(("goodput", "cpu_", "wire_", "us_per_")))):
            cell[key] = spread([r[key] for r in rs if key in r])
        # How far the last stream of a run ended behind the median one: a lost tail's cost.
        cell["stream_tail_s"] = spread([r["stream_end_s"]["last"] - r["stream_end_s"]["median"]
                                        for r in rs if "stream_end_s" in r])
        for m in rss:
            if m["tunnel"] == tunnel and m["link"] == link and m["loss"] == loss:
                cell["vmhwm_kb_" + m["process"]] = m["vmhwm_kb"]
        summary.append(cell)
    return summary


def summarise_pages(runs):
    cells = {}
    for r in runs:
        if r.get("page"):
            cells.setdefault((r["tunnel"], r["link"], r["loss"]), []).append(r)
    summary = []
    for (tunnel, link, loss), rs in sorted(cells.items(), key=lambda kv: str(kv[0])):
        ok = [r["load_ms"] for r in rs if r["load_ms"] is not None and not r["problems"]]
        summary.append({"tunnel": tunnel, "link": link, "loss": loss, "loads": len(rs),
                        "failed_loads": len(rs) - len(ok), "load_ms": spread(ok),
                        "floor_ms": spread([r["floor_ms"] for r in rs if r.get("floor_ms")]),
                        "wire_kb": spread([r["wire_kb"] for r in rs if "wire_kb" in r])})
    return summary


def page_table(pages):
    ref = {(c["link"], c["loss"]): c for c in pages if c["tunnel"] == "kcptun-tuned"}
    lines = ["| link | loss % | tunnel | load event ms (min-max) | floor ms | x floor | x kcptun-tuned | "
             "wire KB (min-max) | failed |",
             "|" + "---|" * 9]
    for c in sorted(pages, key=lambda c: (c["link"], c["loss"], c["tunnel"])):
        v, r, w, f = c["load_ms"], ref.get((c["link"], c["loss"])), c.get("wire_kb"), c.get("floor_ms")
        ratio = v["median"] / r["load_ms"]["median"] if v and r and r["load_ms"] else None
        lines.append("| %s | %s | %s | %s (%s-%s) | %s | %s | %s | %s | %d/%d |" % (
            c["link"], c["loss"], c["tunnel"], fmt(v and v["median"], "%.0f"), fmt(v and v["min"], "%.0f"),
            fmt(v and v["max"], "%.0f"), fmt(f and f["median"], "%.0f"),
            fmt(v["median"] / f["median"] if v and f else None), fmt(ratio),
            "-" if not w else "%.0f (%.0f-%.0f)" % (w["median"], w["min"], w["max"]), c["failed_loads"], c["loads"]))
    return "\n".join(lines)


def page_targets(pages, prefix=""):
    """The satellite page load's targets: at most 1.3x its floor, and at most 0.7x kcptun-tuned's
    time in the same rounds, at each loss."""
    out = []
    cell = {(c["tunnel"], c["link"], c["loss"]): c for c in pages}
    for (tunnel, link, loss), c in sorted(cell.items(), key=lambda kv: str(kv[0])):
        if tunnel != prefix + "quorvel-satellite" or link != "satellite" or not c["load_ms"]:
            continue
        v = c["load_ms"]["median"]
        if c.get("floor_ms"):
            f = v / c["floor_ms"]["median"]
            out.append("page load %s satellite %s%%: %.0f ms = %.2fx its floor %.0f ms (target <= 1.3x): %s"
                       % (tunnel, loss, v, f, c["floor_ms"]["median"], "met" if f <= 1.3 else "MISSED"))
        ref = cell.get(("kcptun-tuned", link, loss))
        if ref and ref["load_ms"]:
            f = v / ref["load_ms"]["median"]
            out.append("page load %s satellite %s%%: %.2fx kcptun-tuned's %.0f ms (target <= 0.7x): %s"
                       % (tunnel, loss, f, ref["load_ms"]["median"], "met" if f <= 0.7 else "MISSED"))
    return out


def med(cell, key):
    v = cell.get(key)
    return v["median"] if v else None


def fmt(v, f="%.2f"):
    return "-" if v is None else f % v


def table(summary):
    lines = []
    by_key = {}
    for c in summary:
        by_key[(c["tunnel"], c["link"], c["loss"], c["streams"], c["body"])] = c
    head = ("| link | loss % | streams | body | tunnel | goodput Mbit/s (min-max) | x kcptun-tuned | "
            "last - median s | client CPU s/MB | far CPU s/MB | client us/dgram | far us/dgram | wire/body sent | "
            "wire/body delivered | client RSS MB | failed |")
    lines += [head, "|" + "---|" * 16]
    for c in sorted(summary, key=lambda c: (c["link"], c["loss"], c["streams"], c["body"], c["tunnel"])):
        ref = by_key.get(("kcptun-tuned", c["link"], c["loss"], c["streams"], c["body"]))
        g = c.get("goodput_mbps")
        ratio = g["median"] / med(ref, "goodput_mbps") if g and ref and med(ref, "goodput_mbps") else None
        rss = c.get("vmhwm_kb_client")
        lines.append("| %s | %s | %d | %s | %s | %s (%s-%s) | %s | %s | %s | %s | %s | %s | %s | %s | %s | %d/%d |" % (
            c["link"], c["loss"], c["streams"], c["body"], c["tunnel"], fmt(g and g["median"]),
            fmt(g and g["min"]), fmt(g and g["max"]), fmt(ratio), fmt(med(c, "stream_tail_s")),
            fmt(med(c, "cpu_s_per_mb_client"), "%.4f"),
            fmt(med(c, "cpu_s_per_mb_server"), "%.4f"), fmt(med(c, "us_per_dgram_client"), "%.1f"),
            fmt(med(c, "us_per_dgram_server"), "%.1f"), fmt(med(c, "wire_per_body_byte"), "%.3f"),
            fmt(med(c, "wire_delivered_per_body_byte"), "%.3f"),
            fmt(rss and rss / 1024.0, "%.1f"), c["failed_runs"], c["runs"]))
    return "\n".join(lines)


def targets(summary):
    """The benchmark's targets, each with its figure and whether it is met."""
    out = []
    cell = {(c["tunnel"], c["link"], c["loss"], c["streams"], c["body"]): c for c in summary}
    quorvels = sorted(set(c["tunnel"] for c in summary if c["tunnel"].startswith("quorvel-")))
    for q in quorvels:
        for streams in sorted(set(c["streams"] for c in summary)):
            base = cell.get((q, "10M", 0, streams, "random"))
            if base:
                g0 = med(base, "goodput_mbps")
                out.append("%s 10M 0%% %d streams random: %.2f Mbit/s = %.1f %% of the link (target >= 90 %%): %s"
                           % (q, streams, g0, g0 * 10, "met" if g0 >= 9 else "MISSED"))
                lossy = cell.get((q, "10M", 5, streams, "random"))
                if lossy and g0:
                    g5 = med(lossy, "goodput_mbps")
                    out.append("%s 10M 5%% %d streams random: %.2f Mbit/s = %.1f %% of its 0 %% figure "
                               "(target >= 80 %%): %s" % (q, streams, g5, 100 * g5 / g0,
                                                          "met" if g5 >= 0.8 * g0 else "MISSED"))
        for key, c in cell.items():
            if key[0] == q and key[4] == "html":
                ref = cell.get(("kcptun-tuned",) + key[1:])
                key_w = "wire_delivered_per_body_byte"
                if ref and med(c, key_w) and med(ref, key_w):
                    f = med(ref, key_w) / med(c, key_w)
                    out.append("%s %s %s%% %d streams html: %.2fx fewer bytes delivered by the link than kcptun-tuned "
                               "(target >= 2x): %s" % (q, key[1], key[2], key[3], f, "met" if f >= 2 else "MISSED"))
    return out


# The speed targets (--targets): the rows each is measured on, all of them against kcptun-tuned
# (and the ideal tunnel, what no tunnel can beat).
TARGET_TAIL_TUNNELS = ["quorvel-default", "quorvel-satellite", "quorvel-fast", "kcptun-tuned", "ideal"]
TARGET_SPEED_TUNNELS = ["quorvel-fast", "quorvel-fast:CompressionLevel=0", "kcptun-tuned"]
TARGET_SPEED_BYTES = 256 << 20
# quorvel-default: the option defaults, meant for a slow terrestrial uplink (50 kbit/s), under the
# satellite's downlink: its figures must stay as they were.
TARGET_PAGE_TUNNELS = ["quorvel-satellite", "quorvel-default", "kcptun-tuned", "ideal"]


def quorvel_tunnels(tunnels):
    return [t for t in tunnels if t.startswith("quorvel-")]


def with_base(tunnels, a):
    """The tunnels, each Quorvel one also on --base-build's programs when given."""
    out = []
    for t in tunnels:
        out.append(t)
        if a.base_build and t.startswith("quorvel-"):
            out.append(BASE_PREFIX + t)
    return out


def measure_targets(bench, a):
    """Finite downloads at 10 Mbit/s under loss (lost tails), one stream without a limit
    (a datagram's cost, incompressible data, HTML), page loads on the satellite link and the
    memory of an idle stream in the soak's idle phase."""
    for loss in (5, 10, 20):
        bench.measure_cell("10M", loss, with_base(TARGET_TAIL_TUNNELS, a), [8, 64], ["random"], a.repeats)
    bench.measure_cell("none", 0, with_base(TARGET_SPEED_TUNNELS, a), [1], ["random", "html"], a.repeats,
                       TARGET_SPEED_BYTES >> (1 if a.quick else 0))


def idle_stream_soak(a, build, label):
    """The soak's idle phase with a thousand streams (and a soak of a few seconds): its report."""
    out = os.path.join(a.out, "soak-" + label)
    subprocess.run([sys.executable, os.path.join(SOURCE, "bench", "soak.py"), "--build", build,
                    "--streams", "1000", "--seconds", "5", "--out", out], check=False)
    try:
        with open(os.path.join(out, "soak.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def speed_targets(summary, pages, soaks, baseline):
    """Each speed target with its figure against kcptun-tuned and whether it is met, for the
    tunnels of --build and, with --base-build, for the same tunnels before ("base/")."""
    out = []
    for prefix in ("", BASE_PREFIX):
        if prefix and not any(c["tunnel"].startswith(prefix) for c in summary + pages) and prefix not in soaks:
            continue
        if prefix:
            out.append("before (--base-build):")
        out += speed_targets_of(prefix, summary, pages, soaks.get(prefix), baseline)
    return out


def speed_targets_of(prefix, summary, pages, soak, baseline):
    out = []
    cell = {(c["tunnel"], c["link"], c["loss"], c["streams"], c["body"]): c for c in summary}

    def ratio(tunnel, key):
        mine, ref = cell.get((tunnel,) + key), cell.get(("kcptun-tuned",) + key)
        if not mine or not ref or not med(mine, "goodput_mbps") or not med(ref, "goodput_mbps"):
            return None, mine
        return med(mine, "goodput_mbps") / med(ref, "goodput_mbps"), mine

    for tunnel in [prefix + t for t in quorvel_tunnels(TARGET_TAIL_TUNNELS)]:
        for loss in (5, 10, 20):
            for streams in (8, 64):
                f, c = ratio(tunnel, ("10M", loss, streams, "random"))
                if f is None:
                    continue
                ok = f >= 1.0 and c["failed_runs"] == 0
                out.append("lost tails: %s 10M %d%% %d streams: %.2fx kcptun-tuned's goodput, %d/%d runs failed "
                           "(target >= 1.0x, byte-exact): %s" % (tunnel, loss, streams, f, c["failed_runs"],
                                                                 c["runs"], "met" if ok else "MISSED"))
    level0, ref = cell.get((prefix + "quorvel-fast:CompressionLevel=0", "none", 0, 1, "random")), \
        cell.get(("kcptun-tuned", "none", 0, 1, "random"))
    if level0 and ref and med(ref, "cpu_s_per_mb_client"):
        f = med(level0, "cpu_s_per_mb_client") / med(ref, "cpu_s_per_mb_client")
        out.append("datagram cost: client CPU per MB %.4f s = %.2fx kcptun-tuned client's %.4f s (level 0, target "
                   "<= 0.5x): %s" % (med(level0, "cpu_s_per_mb_client"), f, med(ref, "cpu_s_per_mb_client"),
                                     "met" if f <= 0.5 else "MISSED"))
    if level0:
        for end, key in (("client", "us_per_dgram_client"), ("far", "us_per_dgram_server")):
            v, k = med(level0, key), med(ref, key) if ref else None
            if v is not None:
                out.append("datagram cost: %s end %.1f us per datagram (kcptun-tuned %s; level 0, target <= 8 us): %s"
                           % (end, v, fmt(k, "%.1f"), "met" if v <= 8 else "MISSED"))
    for body, goal in (("random", 2.0), ("html", 1.0)):
        f, c = ratio(prefix + "quorvel-fast", ("none", 0, 1, body))
        if f is not None:
            out.append("one stream of %s data, no limit: quorvel-fast %.1f Mbit/s = %.2fx kcptun-tuned (target >= "
                       "%.1fx): %s" % (body, med(c, "goodput_mbps"), f, goal, "met" if f >= goal else "MISSED"))
    before, before_ms = {}, {}
    for c in (baseline or {}).get("pages", []) + ([] if prefix else [p for p in pages if p["tunnel"].startswith(BASE_PREFIX)]):
        key = (c["tunnel"][len(BASE_PREFIX):] if c["tunnel"].startswith(BASE_PREFIX) else c["tunnel"], c["link"], c["loss"])
        if c.get("wire_kb"):
            before[key] = c["wire_kb"]["median"]
        if c.get("load_ms"):
            before_ms[key] = c["load_ms"]["median"]
    out += page_targets(pages, prefix)
    out += lossy_link_targets(summary, pages, prefix)
    for c in pages:
        config = c["tunnel"][len(prefix):] if c["tunnel"].startswith(prefix) else None
        if config not in quorvel_tunnels(TARGET_PAGE_TUNNELS) or not c.get("wire_kb") or (not prefix and c["tunnel"].startswith(BASE_PREFIX)):
            continue
        key = (config, c["link"], c["loss"])
        kb, was = c["wire_kb"]["median"], before.get(key)
        ok = c["failed_loads"] == 0 and (was is None or kb <= was * 1.02)
        out.append("%s page load %s%%: %.0f KB on the wire%s, %d of %d loads missed a resource "
                   "(target: no more bytes than before, none missed): %s" % (
                       config, c["loss"], kb, "" if was is None else " (before: %.0f KB)" % was, c["failed_loads"],
                       c["loads"], "met" if ok else "MISSED"))
        if config == "quorvel-default" and c.get("load_ms") and key in before_ms:
            ms, was_ms = c["load_ms"]["median"], before_ms[key]
            out.append("quorvel-default page load %s%%: %.0f ms (before: %.0f ms; target: no worse than before): %s"
                       % (c["loss"], ms, was_ms, "met" if ms <= was_ms * 1.05 else "MISSED (or noise: see the spread)"))
    if soak:
        kb = soak["idle"]["idle_stream_kb"]
        out.append("idle stream: %.1f KB each of %d idle streams in the soak (target <= 64 KB): %s"
                   % (kb, soak["idle"]["idle_streams"], "met" if kb <= 64 else "MISSED"))
    return out


def lossy_link_targets(summary, pages, prefix=""):
    """The lossy link's targets, for `prefix`'s tunnels: the satellite page load at 5 % loss at
    most 1.3x the same tunnel's loss-free time with at most 10 % more bytes on the wire, and
    loss-free within 1.05x of the ideal tunnel's; quorvel-fast's finite downloads at 10 Mbit/s
    under loss at least as fast as kcptun-tuned's, byte-exact, the last stream within 0.5 s of
    the median one. Each beside kcptun-tuned's and the ideal tunnel's figures of the same rounds."""
    out = []
    page = {(c["tunnel"], c["loss"]): c for c in pages if c["link"] == "satellite"}

    def growth(tunnel, key):
        """(5 % figure, 0 % figure, their ratio, loads that failed at either)"""
        c0, c5 = page.get((tunnel, 0)), page.get((tunnel, 5))
        v0, v5 = c0 and med(c0, key), c5 and med(c5, key)
        return v5, v0, (v5 / v0 if v0 and v5 else None), (c0["failed_loads"] if c0 else 0) + (c5["failed_loads"] if c5 else 0)

    satellite = prefix + "quorvel-satellite"
    for key, unit, goal in (("load_ms", "ms", 1.3), ("wire_kb", "KB on the wire", 1.1)):
        v5, v0, f, failed = growth(satellite, key)
        if f is None:
            continue
        others = ["%s %sx" % (t, fmt(growth(t, key)[2])) for t in ("kcptun-tuned", "ideal")
                  if (t, 5) in page and (key != "wire_kb" or t != "ideal")]
        out.append("lossy page load: %s satellite 5%%: %.0f %s = %.2fx its %.0f at 0 %%%s (%s): %s" % (
            satellite, v5, unit, f, v0, ", %d loads failed" % failed if failed else "",
            "; ".join(others + ["target <= %.2fx" % goal]), "met" if f <= goal and not failed else "MISSED"))
    c, ideal = page.get((satellite, 0)), page.get(("ideal", 0))
    if c and ideal and med(c, "load_ms") and med(ideal, "load_ms"):
        v, i = med(c, "load_ms"), med(ideal, "load_ms")
        ref = page.get(("kcptun-tuned", 0))
        out.append("page load %s satellite 0%%: %.0f ms = %.2fx the ideal tunnel's %.0f ms (%starget <= 1.05x): %s" % (
            satellite, v, v / i, i, "" if not ref or not med(ref, "load_ms") else
            "kcptun-tuned %.2fx; " % (med(ref, "load_ms") / i), "met" if v <= 1.05 * i else "MISSED"))

    cell = {(c["tunnel"], c["loss"], c["streams"]): c for c in summary if c["link"] == "10M" and c["body"] == "random"}
    fast = prefix + "quorvel-fast"
    for loss in (5, 10, 20):
        for streams in (8, 64):
            c, ref, ideal = (cell.get((t, loss, streams)) for t in (fast, "kcptun-tuned", "ideal"))
            if not c or not ref or not med(c, "goodput_mbps") or not med(ref, "goodput_mbps"):
                continue
            g, tail, ref_tail = med(c, "goodput_mbps"), med(c, "stream_tail_s"), med(ref, "stream_tail_s")
            f = g / med(ref, "goodput_mbps")
            of_ideal = g / med(ideal, "goodput_mbps") if ideal and med(ideal, "goodput_mbps") else None
            ok = f >= 1.0 and c["failed_runs"] == 0 and tail is not None and tail <= 0.5
            out.append("lossy download: %s 10M %d%% %d streams: %.2f Mbit/s = %.2fx kcptun-tuned's, %sx the ideal "
                       "tunnel's; last stream %s s after the median (kcptun-tuned %s s); %d/%d runs failed (target "
                       ">= 1.0x, <= 0.5 s, byte-exact): %s" % (
                           fast, loss, streams, g, f, fmt(of_ideal), fmt(tail), fmt(ref_tail), c["failed_runs"],
                           c["runs"], "met" if ok else "MISSED"))
    return out


def page_chart(pages, out, plt):
    groups = sorted(set((c["link"], c["loss"]) for c in pages if c["link"] != "-"))
    tunnels = sorted(set(c["tunnel"] for c in pages))
    if not groups:
        return None
    fig, ax = plt.subplots(figsize=(max(8, len(groups) * 1.2), 5))
    width = 0.8 / len(tunnels)
    for i, t in enumerate(tunnels):
        xs, ys, lo, hi = [], [], [], []
        for gi, (link, loss) in enumerate(groups):
            c = next((c for c in pages if c["tunnel"] == t and (c["link"], c["loss"]) == (link, loss)
                      or t == "direct" and c["tunnel"] == t), None)
            v = c and c["load_ms"]
            if v:
                xs.append(gi + i * width)
                ys.append(v["median"] / 1000)
                lo.append((v["median"] - v["min"]) / 1000)
                hi.append((v["max"] - v["median"]) / 1000)
        if xs:
            ax.bar(xs, ys, width, yerr=[lo, hi], label=t, capsize=2)
    ax.set_xticks([gi + 0.4 - width / 2 for gi in range(len(groups))])
    ax.set_xticklabels(["%s\n%s%%" % g for g in groups])
    ax.set_ylabel("seconds to the load event")
    ax.set_title("page load of the browser test site (median, bars min-max)")
    ax.legend(fontsize=7)
    fig.tight_layout()
    path = os.path.join(out, "page_load.png")
    fig.savefig(path, dpi=90)
    plt.close(fig)
    return path


def charts(summary, pages, out):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is missing (scripts/deps installs python3-matplotlib): no charts")
        return []
    files = []
    tunnels = sorted(set(c["tunnel"] for c in summary))
    for metric, label in (("goodput_mbps", "goodput, Mbit/s"), ("wire_per_body_byte", "wire bytes per body byte"),
                          ("cpu_s_per_mb_client", "client CPU s per MB")):
        for body in sorted(set(c["body"] for c in summary)):
            groups = sorted(set((c["link"], c["loss"], c["streams"]) for c in summary
                                if c["body"] == body and c["link"] != "-"))
            if not groups:
                continue
            fig, ax = plt.subplots(figsize=(max(8, len(groups) * 0.9), 5))
            width = 0.8 / len(tunnels)
            for i, t in enumerate(tunnels):
                xs, ys, lo, hi = [], [], [], []
                for gi, (link, loss, streams) in enumerate(groups):
                    c = next((c for c in summary if (c["tunnel"], c["link"], c["loss"], c["streams"], c["body"])
                              == (t, link, loss, streams, body)), None)
                    if t == "direct":
                        c = next((c for c in summary if c["tunnel"] == "direct" and c["streams"] == streams
                                  and c["body"] == body), None)
                    v = c and c.get(metric)
                    if v:
                        xs.append(gi + i * width)
                        ys.append(v["median"])
                        lo.append(v["median"] - v["min"])
                        hi.append(v["max"] - v["median"])
                if xs:
                    ax.bar(xs, ys, width, yerr=[lo, hi], label=t, capsize=2)
            ax.set_xticks([gi + 0.4 - width / 2 for gi in range(len(groups))])
            ax.set_xticklabels(["%s\n%s%%\n%dx" % g for g in groups], fontsize=7)
            ax.set_ylabel(label)
            if metric == "goodput_mbps":
                ax.set_yscale("log")
            ax.set_title("%s, %s bodies (median, bars min-max)" % (label, body))
            ax.legend(fontsize=7)
            fig.tight_layout()
            path = os.path.join(out, "%s-%s.png" % (metric, body))
            fig.savefig(path, dpi=90)
            plt.close(fig)
            files.append(path)
    if pages:
        files.append(page_chart(pages, out, plt))
    return [f for f in files if f]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the release build directory")
    parser.add_argument("--out", help="folder for JSON and charts (default BUILD/results)")
    parser.add_argument("--quick", action="store_true",
                        help="10M and satellite links, 0 and 5 %% loss, 8 streams, smaller bodies")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--links")
    parser.add_argument("--loss")
    parser.add_argument("--streams")
    parser.add_argument("--bodies")
    parser.add_argument("--tunnels")
    parser.add_argument("--no-pages", action="store_true", help="no page loads")
    parser.add_argument("--only-pages", action="store_true", help="page loads alone, no bulk downloads")
    parser.add_argument("--page-repeats", type=int, default=5)
    parser.add_argument("--unshaped", action="store_true",
                        help="the test server sends unlimited on every link (default: 95 %% of the link's downlink)")
    parser.add_argument("--page-links", help="links of the page loads (default: as --links)")
    parser.add_argument("--page-loss", help="losses of the page loads, %% (default: as --loss)")
    parser.add_argument("--page-tunnels")
    parser.add_argument("--run-mb", type=float, help="MB fetched by one run, all streams together (default: "
                                                     "by link, 16 MB at 10M and satellite, 8 MB with --quick)")
    parser.add_argument("--pin", help="CPUs of the client end, the far end and the relay, each pinned to its own: "
                                      "e.g. 2,4,6")
    parser.add_argument("--waterfall", action="store_true",
                        help="after the page loads of each link and loss, one more load per tunnel with every "
                             "program's record kept: its waterfall and critical path (bench/waterfall.py)")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE",
                        help="a key every Quorvel road (both ends) takes in place of its configuration's")
    parser.add_argument("--targets", action="store_true",
                        help="the speed targets' rows side by side with kcptun-tuned, the satellite page "
                             "loads and the soak's idle streams (about 20 minutes; --quick halves the bodies)")
    parser.add_argument("--baseline", help="program.json of an earlier run: the page loads' bytes to compare")
    parser.add_argument("--base-build", help="the release build of an earlier tree: tunnels named base/<tunnel> "
                                             "run its programs (with --targets: every Quorvel row, before and after)")
    a = parser.parse_args()
    quick = a.quick
    for kv in a.set:
        key, eq, value = kv.partition("=")
        if not eq:
            parser.error("--set takes KEY=VALUE, not %r" % kv)
        OVERRIDES[key] = value
    if a.targets:
        a.links, a.loss, a.page_links = "satellite", "0,5", "satellite"
        a.waterfall = True
        a.page_tunnels = a.page_tunnels or ",".join(with_base(TARGET_PAGE_TUNNELS, a))
    a.links = (a.links or ("10M,satellite" if quick else "none,10M,satellite")).split(",")
    for link in a.links:
        if link not in LINKS:
            parser.error("unknown link %r (one of %s)" % (link, ", ".join(LINKS)))
    a.loss = [int(x) for x in (a.loss or ("0,5" if quick else "0,1,5")).split(",")]
    a.streams = [int(x) for x in (a.streams or ("8" if quick else "1,8,64")).split(",")]
    a.bodies = (a.bodies or "html,random").split(",")
    a.tunnels = (a.tunnels or ("quorvel-default,quorvel-satellite,quorvel-fast,quorvel-satellite+squid,"
                               "kcptun-default,kcptun-tuned,direct")).split(",")
    a.page_tunnels = (a.page_tunnels or ("quorvel-satellite,kcptun-tuned,direct" if quick else
                                         "quorvel-default,quorvel-satellite,quorvel-fast,kcptun-default,"
                                         "kcptun-tuned,direct")).split(",")
    a.page_links = (a.page_links or ("satellite" if quick else ",".join(a.links))).split(",")
    a.page_loss = [int(x) for x in a.page_loss.split(",")] if a.page_loss else a.loss
    a.out = os.path.abspath(a.out or os.path.join(a.build, "results"))
    a.run_bytes = int(a.run_mb * (1 << 20)) if a.run_mb else None
    a.pin = [int(x) for x in a.pin.split(",")] if a.pin else None
    if a.unshaped:
        SERVER_DOWNLINK.update((k, 0) for k in SERVER_DOWNLINK)
    os.makedirs(a.out, exist_ok=True)

    class Paths:
        quorvel = os.path.abspath(os.path.join(a.build, "service", "quorvel"))
        server = os.path.abspath(os.path.join(a.build, "tools", "qv_accel_server"))
        relay = os.path.abspath(os.path.join(a.build, "tools", "qv_impairment_relay"))
        source = SOURCE

    # 64 streams through squid and quorvel take several descriptors each.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

    BasePaths = None
    if a.base_build:
        class BasePaths(Paths):
            quorvel = os.path.abspath(os.path.join(a.base_build, "service", "quorvel"))
            server = os.path.abspath(os.path.join(a.base_build, "tools", "qv_accel_server"))
            relay = os.path.abspath(os.path.join(a.base_build, "tools", "qv_impairment_relay"))
        # The earlier tree's programs run with its own configuration files, where it still has
        # them: a key this tree changed in a file would otherwise be measured on both sides.
        base_source = base_source_dir(a.base_build)
        if base_source:
            for config, path in list(QUORVEL_CONFIGS.items()):
                mine = path and os.path.relpath(path, SOURCE)
                if mine and os.path.exists(os.path.join(base_source, mine)):
                    QUORVEL_CONFIGS[BASE_PREFIX + config] = os.path.join(base_source, mine)

    bench = Bench(a, Paths, BasePaths)
    started = time.time()
    soaks = {}
    try:
        if a.targets and not a.only_pages:
            measure_targets(bench, a)
        elif not a.only_pages:
            bench.measure()
        if not a.no_pages:
            bench.page_loads()
        if a.targets and not a.only_pages:
            soaks[""] = idle_stream_soak(a, a.build, "after" if a.base_build else "build")
            if a.base_build:
                soaks[BASE_PREFIX] = idle_stream_soak(a, a.base_build, "before")
    finally:
        bench.close()
        shutil.rmtree(CONFIG_DIR, True)
    summary = summarise(bench.runs, bench.rss)
    pages = summarise_pages(bench.runs)
    result = {"started": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(started)),
              "seconds": time.time() - started, "quick": quick, "links": {k: LINKS[k] for k in a.links},
              "kcptun_tuned": KCPTUN_TUNED, "server_downlink": {k: SERVER_DOWNLINK[k] for k in a.links}, "runs": bench.runs, "rss": bench.rss, "summary": summary,
              "pages": pages, "pinned": a.pin, "loads": bench.loads, "cpus": os.cpu_count()}
    text = table(summary)
    if pages:
        text += "\n\nPage loads (the browser test site, time to the load event):\n\n" + page_table(pages)
    if a.targets:
        baseline = None
        if a.baseline:
            with open(a.baseline) as f:
                baseline = json.load(f)
        goals = speed_targets(summary, pages, soaks, baseline)
        result["soak"] = {k or "build": v and {f: v.get(f) for f in ("idle", "problems")} for k, v in soaks.items()}
        result["overrides"] = OVERRIDES
    else:
        goals = targets(summary) + page_targets(pages) + lossy_link_targets(summary, pages)
        before = lossy_link_targets(summary, pages, BASE_PREFIX)
        if before:
            goals += ["before (--base-build):"] + before
    result["targets"] = goals
    with open(os.path.join(a.out, "program.json"), "w") as f:
        json.dump(result, f, indent=1)
    with open(os.path.join(a.out, "program-table.md"), "w") as f:
        f.write(text + "\n\n" + "\n".join("- " + g for g in goals) + "\n")
    print()
    print(text)
    print()
    for g in goals:
        print(g)
    for path in charts(summary, pages, a.out):
        print("chart:", path)
    print("JSON:", os.path.join(a.out, "program.json"))
    failed = sum(1 for r in bench.runs if r.get("start_error") or r.get("ok_streams") != r.get("streams")
                 or r.get("problems"))
    if failed:
        print("%d runs failed or did not start" % failed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
