#!/usr/bin/env python3
"""The load cases of tests/e2e/client_load_test.py with more clients than CI's budget allows:
idle browser connections beside re-logins and downloads, parallel downloads through squid and
SOCKS 5 that must complete or be refused at their start, clients that reset in the middle of
their downloads. The whole run is bounded by --minutes; a run that outlasts it fails.

Usage: bench/load.py --quorvel PATH --server PATH [--idle N] [--downloads N] [--aborts N]
                     [--minutes M] [unittest arguments]
with the programs of a build, e.g. build/test/service/quorvel and build/test/tools/qv_accel_server.
"""

import argparse
import os
import signal
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import client_load_test  # noqa: E402
# unittest collects the cases of this script's own namespace.
from client_load_test import AbortedClientsTest, IdleConnectionsTest, ParallelDownloadsTest  # noqa: E402,F401
from road import run_tests  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--idle", type=int, default=3000)
    parser.add_argument("--downloads", type=int, default=2000)
    parser.add_argument("--aborts", type=int, default=2048)
    parser.add_argument("--minutes", type=float, default=20)
    args, rest = parser.parse_known_args()
    sys.argv = [sys.argv[0]] + rest
    if "--source" not in rest:
        sys.argv += ["--source", os.path.join(HERE, "..")]

    client_load_test.IdleConnectionsTest.COUNT = args.idle
    client_load_test.ParallelDownloadsTest.COUNT = args.downloads
    client_load_test.ParallelDownloadsTest.VIA = ("squid", "socks")
    client_load_test.AbortedClientsTest.COUNT = args.aborts

    expired = []

    # The case under way fails (its road is torn down as usual); the rest are skipped.
    def too_long(*_):
        expired.append(True)
        raise AssertionError("the load run outlasted %g minutes" % args.minutes)

    def set_up(case):
        if expired:
            case.skipTest("the load run's time is up")

    client_load_test.LoadCase.setUp = set_up
    signal.signal(signal.SIGALRM, too_long)
    signal.alarm(max(1, int(args.minutes * 60)))
    run_tests(vars(client_load_test))


if __name__ == "__main__":
    main()
