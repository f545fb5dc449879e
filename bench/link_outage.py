#!/usr/bin/python3
"""What a link outage costs a user: the whole road (quorvel, squid, the test server, the
impairment relay, curl), a SOCKS 5 and a squid download under way, the link down (every datagram
both ways) for each of the given lengths, a new request in the middle of it; then how many
seconds after the link's return a new request is answered through SOCKS 5 and squid, and how the
downloads ended. Each length runs once, at most --bound seconds in all (the runs are skipped
once it is spent).

    bench/link_outage.py --quorvel Q --server S --relay R [--seconds 10,25,45,90] [--loss 0.2]
                         [--defaults] [--bound 900] [--json OUT]

--defaults runs with the option defaults (a re-login a minute, 15 s login time-out); else the
re-login comes every 5 s and times out after 4 s, so that one falls into every outage. The relay
must take the link down on SIGUSR2 (this tree's); any quorvel can be measured with it.
"""

import argparse
import json
import os
import sys
import time
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
import client_fault_test  # noqa: E402


class Measure(client_fault_test.FaultCase):
    SERVER_ARGS = client_fault_test.LinkOutageCase.SERVER_ARGS

    def runTest(self):  # noqa: N802 - unittest's name
        pass


def main():
    parser = argparse.ArgumentParser()
    for name in ("quorvel", "server", "relay"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--seconds", default="10,25,45,90")
    parser.add_argument("--loss", type=float, default=0)
    parser.add_argument("--defaults", action="store_true")
    parser.add_argument("--bound", type=float, default=900)
    parser.add_argument("--json")
    args = parser.parse_args()
    client_fault_test.ARGS = argparse.Namespace(quorvel=os.path.abspath(args.quorvel),
                                                server=os.path.abspath(args.server),
                                                relay=os.path.abspath(args.relay), source=SOURCE)
    ini = "" if args.defaults else client_fault_test.LinkOutageCase.INI
    relay_args = ["--loss", str(args.loss), "--seed", "7"] if args.loss else []
    started = time.monotonic()
    results = []
    for seconds in (int(s) for s in args.seconds.split(",")):
        if time.monotonic() - started + seconds + 60 > args.bound:
            print("skipped %d s: the bound is spent" % seconds, file=sys.stderr)
            continue
        case = Measure()
        try:
            results.append(client_fault_test.link_outage(case, seconds, relay_args=relay_args, ini=ini,
                                                         big_mb=3 if args.loss else 5, check=False))
        finally:
            case.doCleanups()
    print(json.dumps(results))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    unittest.installHandler()
    main()
