#!/usr/bin/env python3
"""A real browser on the whole road, over a satellite-like link:

  headless chromium -> LocalProxy (HTTP) | LocalQuorvel (HTTP) | LocalProxy (SOCKS 5)
       -> quorvel -> UDP, 275 ms each way, 10 Mbit/s down, 1 Mbit/s up, with loss
       -> the test acceleration server (origin.test mapped to nginx) -> nginx serving a generated site

Each load must fire the load event, run every script and show every sub-resource in the
Performance API with its status and size (the missing image a 404, the moved frame redirected);
where a combination carries it, the browser's 20 MB download must arrive with its SHA-256.
The link is impaired twice (1 % loss; 5 % loss with reordering and duplicates), quorvel runs
at its defaults and with quorvel-satellite.ini. Screenshots and the measured times are kept in
the artifacts folder.
"""

import json
import os
import shutil
import tempfile
import unittest

from browser_site import Nginx, build_site, load_page
from road import Road, read_options, run_tests

ARGS = None
SITE = None
NGINX = None
TIMES = []

SATELLITE = ["--delay", "275", "--ab-rate", "1M", "--ba-rate", "10M"]
PROFILES = {
    "sat1": SATELLITE + ["--loss", "0.01", "--seed", "18"],
    "sat5": SATELLITE + ["--loss", "0.05", "--reorder", "0.05,40", "--duplicate", "0.02", "--seed", "19"],
}
ALL_PROXIES = ("LocalProxy", "LocalQuorvel", "SOCKS5")


def setUpModule():
    global SITE, NGINX
    root = tempfile.mkdtemp(prefix="quorvel-site-")
    SITE = build_site(root)
    NGINX = Nginx(root).__enter__()


def tearDownModule():
    NGINX.__exit__(None, None, None)
    shutil.rmtree(SITE.root, True)
    os.makedirs(ARGS.artifacts, exist_ok=True)
    with open(os.path.join(ARGS.artifacts, "browser-times.json"), "w") as f:
        json.dump(TIMES, f, indent=1)
    for t in TIMES:
        print("%-5s %-21s %-12s load %s s, download %s s" % (t["profile"], t["config"], t["proxy"], t["load_s"],
                                                           t["download_s"]))


def link_options(config):
    """ini_extra for the road: a configuration file's keys but the road's own endpoints, log and
    console, as the file holds them when the test starts."""
    keys = read_options(config)
    own = {"EnableTcpTerminal", "LogFile", "LogRotation", "LogLevel"}
    return "".join("%s=%s\n" % (k, v) for k, v in keys.items()
                   if not k.endswith(("Addr", "Port", "Address")) and k not in own)


class BrowserRoad:
    """One impairment profile and one configuration: page loads through the proxies in PROXIES
    (with --full, through each), the one through DOWNLOAD also carrying the 20 MB download (with
    --full, the first)."""

    PROFILE = None
    CONFIG = "quorvel.ini"  # of the source tree; quorvel.ini holds the defaults
    PROXIES = ALL_PROXIES
    DOWNLOAD = None

    @classmethod
    def setUpClass(cls):
        config = os.path.join(ARGS.source, cls.CONFIG)
        server_args = list(PROFILES[cls.PROFILE])
        if cls.CONFIG != "quorvel.ini":
            # The server's ends of the streams tuned alike, as a service for such links would be.
            server_args += ["--config", config]
        cls.road = Road(ARGS, server_args, {}, ini_extra=link_options(config), origin_port=NGINX.port)

    @classmethod
    def tearDownClass(cls):
        code = cls.road.stop()
        log = cls.road.log_text()
        out = cls.road.output_text()[-3000:]
        cls.road.cleanup()
        # None: it had ended before the stop (its output says why, e.g. a sanitizer's report).
        assert code == 0, "quorvel ended with %r: %s\n--- its output:\n%s" % (code, log[-3000:], out)
        assert "Thread exception" not in log, log[-3000:]

    def proxy_url(self, proxy):
        port = self.road.quorvel_port if proxy == "LocalQuorvel" else self.road.proxy_port
        return ("socks5://127.0.0.1:%d" if proxy == "SOCKS5" else "http://127.0.0.1:%d") % port

    def load(self, proxy, download):
        config = "defaults" if self.CONFIG == "quorvel.ini" else self.CONFIG.replace(".ini", "")
        name = "browser-%s-%s-%s" % (self.PROFILE, config, proxy)
        os.makedirs(ARGS.artifacts, exist_ok=True)
        downloads = tempfile.mkdtemp(prefix="quorvel-downloads-")
        try:
            result = load_page(self.proxy_url(proxy), "http://origin.test" + SITE.page,
                               screenshot=os.path.join(ARGS.artifacts, name + ".png"),
                               download=SITE.download.path if download else None, download_dir=downloads,
                               timeout=ARGS.timeout)
        finally:
            shutil.rmtree(downloads, True)
        TIMES.append({"profile": self.PROFILE, "config": config,
                      "proxy": proxy, "load_s": result["load_ms"] / 1000.0 if result["load_ms"] else None,
                      "wall_s": result["wall_s"],
                      "download_s": result["download"]["seconds"] if result["download"] else None})
        self.assertEqual(SITE.check(result), [], "%s: %s" % (name, self.road.log_text()[-2000:]))
        if download:
            self.assertIsNotNone(result["download"])

    def test_page_loads(self):
        proxies = ALL_PROXIES if ARGS.full else self.PROXIES
        for proxy in proxies:
            with self.subTest(proxy=proxy):
                self.load(proxy, proxy == proxies[0] if ARGS.full else proxy == self.DOWNLOAD)


# Measured on an 8-core machine shared with other builds (ASan build), seconds to the load event:
# 1 % loss 11-18, 5 % loss 12-23 (SOCKS 5 the slowest: its handshake crosses the link); the
# 20 MB download 120 with quorvel-satellite.ini at 1 % loss, 225-320 elsewhere. Every page load
# with the download in each combination takes about 20 minutes (--full); the test at CI's budget
# loads each combination through one or all proxies, each proxy at least twice, and downloads once.
class Sat1SatelliteIniTest(BrowserRoad, unittest.TestCase):
    PROFILE = "sat1"
    CONFIG = "quorvel-satellite.ini"
    DOWNLOAD = "LocalProxy"


class Sat1DefaultsTest(BrowserRoad, unittest.TestCase):
    PROFILE = "sat1"
    PROXIES = ("LocalQuorvel",)


class Sat5DefaultsTest(BrowserRoad, unittest.TestCase):
    PROFILE = "sat5"
    PROXIES = ("SOCKS5",)


class Sat5SatelliteIniTest(BrowserRoad, unittest.TestCase):
    PROFILE = "sat5"
    CONFIG = "quorvel-satellite.ini"
    PROXIES = ("LocalProxy",)


def options(parser):
    parser.add_argument("--timeout", type=int, default=300, help="seconds a page load or download may take")
    parser.add_argument("--full", action="store_true",
                        help="every proxy in every combination, the download in each (about 20 minutes)")


if __name__ == "__main__":
    run_tests(globals(), paths=("artifacts",), options=options)
