#!/usr/bin/python3
"""Quorvel's tunnel over a lossy 10 Mbit/s link for minutes, downloads in turn with quiet pauses
between them: the periodic re-logins fall both under traffic and into quiet moments, and some of
their datagrams (login replies among them) are lost. Every download must arrive whole; the
summary counts the re-logins, their time-outs, the replies recovered from the server's data and
any "Session lost".

    bench/lossy_relogins.py --quorvel Q --server S --relay R [--config fast|satellite|default]
                            [--minutes 10] [--loss 0.2] [--mb 4] [--pause 0-10] [--json OUT]

Bounded: it stops starting downloads once --minutes have passed (a download takes at most 240 s).
Exits 1 when a download failed.
"""

import argparse
import json
import os
import random
import sys
import time

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from client_fault_test import Download  # noqa: E402
from road import Road, read_options, sha  # noqa: E402

CONFIGS = {"default": None, "satellite": os.path.join(SOURCE, "quorvel-satellite.ini"),
           "fast": os.path.join(SOURCE, "bench", "quorvel-fast-link.ini")}
# Keys the road sets itself (addresses, ports, the log).
ROAD_KEYS = {"LogFile", "LogRotation", "LogLevel", "RemoteServerAddr", "RemoteServerPort", "LocalClientAddr",
             "LocalProxyAddr", "LocalProxyPort", "LocalQuorvelPort", "LocalCachePort", "EnableTcpTerminal",
             "TcpTerminalListenPort", "OutputBitrateLimit", "Login", "Password"}


def main():
    parser = argparse.ArgumentParser()
    for name in ("quorvel", "server", "relay"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--config", default="fast", choices=sorted(CONFIGS))
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--loss", type=float, default=0.2)
    parser.add_argument("--mb", type=int, default=4)
    parser.add_argument("--pause", default="0-10")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--json")
    args = parser.parse_args()
    paths = argparse.Namespace(quorvel=os.path.abspath(args.quorvel), server=os.path.abspath(args.server),
                               relay=os.path.abspath(args.relay), source=SOURCE)
    ini = ""
    if CONFIGS[args.config]:
        ini = "".join("%s=%s\n" % kv for kv in read_options(CONFIGS[args.config]).items() if kv[0] not in ROAD_KEYS)
    rng = random.Random(args.seed)
    low, high = (float(x) for x in args.pause.split("-"))
    files = {"b%d.bin" % i: os.urandom(args.mb << 20) for i in range(2)}
    road = Road(paths, ["--downlink", "9500000"], files, ini,
                relay_args=["--rate", "10M", "--loss", str(args.loss), "--seed", str(args.seed)])
    runs = []
    try:
        started = time.monotonic()
        n = 0
        while time.monotonic() - started < args.minutes * 60:
            via = ("socks", "squid")[n % 2]
            name = "b%d.bin" % (n % 2)
            d = Download(road, via, "%s?%d" % (name, n), rate=None)
            t = time.monotonic()
            d.run()
            got = d.body() if os.path.exists(d.path) else b""
            runs.append({"via": via, "code": d.code, "whole": sha(got) == sha(files[name]),
                         "seconds": round(time.monotonic() - t, 1)})
            if os.path.exists(d.path):
                os.remove(d.path)
            n += 1
            time.sleep(rng.uniform(low, high))
        log = road.log_text()
    finally:
        road.stop()
        road.cleanup()
    failed = [r for r in runs if r["code"] != 0 or not r["whole"]]
    summary = {"config": args.config, "loss": args.loss, "minutes": args.minutes, "downloads": len(runs),
               "failed": len(failed), "slowest_s": max((r["seconds"] for r in runs), default=None),
               "relogins": log.count("Starting login ..."), "login_timeouts": log.count("Error: Login attempt timed out"),
               "replies_from_data": log.count("its reply was lost"), "session_lost": log.count("Error: Session lost"),
               "connecting": log.count("Connecting as user")}
    print(json.dumps(summary))
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"summary": summary, "runs": runs}, f, indent=1)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
