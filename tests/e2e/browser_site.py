"""A web site as browsers meet it, served by Debian's nginx, and a page load by headless chromium
driven through Selenium.

    site = build_site(root)                  # the files, under root/www
    with Nginx(root) as origin:              # nginx on 127.0.0.1:origin.port, serving root/www
        result = load_page("http://127.0.0.1:3128", "http://origin.test" + site.page,
                           screenshot="page.png", download=site.download.path, download_dir=d)
    problems = site.check(result)            # [] when every sub-resource arrived whole

The page holds about 60 sub-resources: style sheets, scripts, images, a frame, a frame whose page
redirects, an image that is missing (404), and a link to a 20 MB download that the browser saves
to disk. Everything is generated, incompressible where real sites are (images, the download) and
compressible where they are (text). The functions and fields here are used by other tests and
benchmarks; keep them stable.
"""

import hashlib
import json
import os
import random
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib
from dataclasses import dataclass, field

from road import accepts, free_port

NGINX = "/usr/sbin/nginx"
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

DOWNLOAD_SIZE = 20 << 20


@dataclass
class Resource:
    """One URL path of the site: what a load must show for it."""
    path: str
    size: int      # decoded body size; for the missing one, whatever nginx's 404 page is
    status: int = 200
    redirected: bool = False


@dataclass
class Download:
    path: str
    name: str
    size: int
    sha256: str


@dataclass
class Site:
    root: str
    page: str                   # URL path of the page
    resources: list = field(default_factory=list)    # Resource, each sub-resource of the page
    scripts: int = 0            # scripts the page runs; each counts itself in window.__ran
    download: Download = None

    def check(self, result):
        """The faults of a load of the page (load_page's result): [] when the load event fired,
        every script ran, and every sub-resource has its entry with the right status and size."""
        problems = []
        if result.get("load_ms") is None:
            problems.append("no load event")
        if result.get("scripts_ran") != self.scripts:
            problems.append("%s of %d scripts ran" % (result.get("scripts_ran"), self.scripts))
        entries = {}
        for e in result.get("entries", []):
            entries.setdefault(_path_of(e["name"]), e)
        for r in self.resources:
            e = entries.get(r.path)
            if e is None:
                problems.append("%s: no entry" % r.path)
                continue
            if e["status"] != r.status:
                problems.append("%s: status %s, expected %d" % (r.path, e["status"], r.status))
            if r.status == 200 and e["decodedBodySize"] != r.size:
                problems.append("%s: %s bytes, expected %d" % (r.path, e["decodedBodySize"], r.size))
            if e["redirected"] != r.redirected:
                problems.append("%s: redirected %s, expected %s" % (r.path, e["redirected"], r.redirected))
        d = result.get("download")
        if self.download and d is not None:
            if not d["complete"]:
                problems.append("download: %d of %d bytes before the time-out" % (d["size"], self.download.size))
            elif d["sha256"] != self.download.sha256:
                problems.append("download: %s bytes, SHA-256 %s, expected %d bytes %s"
                                % (d.get("size"), d.get("sha256"), self.download.size, self.download.sha256))
        return problems


def _path_of(url):
    rest = url.split("://", 1)[-1]
    i = rest.find("/")
    return rest[i:] if i >= 0 else "/"


def _png(width, height, rng):
    """A PNG of noise (incompressible, like photographs) with a coloured band."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += rng.randbytes(width * 3)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 1)) + chunk(b"IEND", b""))


def _text(kind, n, size, rng):
    words = ["satellite", "latency", "window", "packet", "stream", "proxy", "cache", "orbit", "uplink",
             "downlink", "margin", "border", "colour", "layout", "render", "buffer", "carrier", "beam"]
    lines = []
    length = 0
    i = 0
    while length < size:
        if kind == "css":
            line = ".c%d-%d { margin: %dpx; padding: %dpx; color: #%06x; } /* %s */\n" % (
                n, i, rng.randrange(20), rng.randrange(20), rng.randrange(1 << 24), " ".join(rng.choices(words, k=6)))
        else:
            line = "var v%d_%d = %d; // %s\n" % (n, i, rng.randrange(1 << 30), " ".join(rng.choices(words, k=6)))
        lines.append(line)
        length += len(line)
        i += 1
    return "".join(lines)


def build_site(root, download_size=DOWNLOAD_SIZE, seed=18):
    """Writes the site under root/www and returns its Site. The same seed gives the same files."""
    rng = random.Random(seed)
    www = os.path.join(root, "www")
    for sub in ("css", "js", "img", "files"):
        os.makedirs(os.path.join(www, sub), exist_ok=True)
    site = Site(root=root, page="/index.html")

    def put(path, data):
        if isinstance(data, str):
            data = data.encode()
        with open(os.path.join(www, path.lstrip("/")), "wb") as f:
            f.write(data)
        return len(data)

    head, body = [], []
    for i in range(10):
        path = "/css/style%d.css" % i
        css = _text("css", i, rng.randrange(4000, 24000), rng) + "#banner%d { background: #%06x; }\n" % (
            i, rng.randrange(1 << 24))
        site.resources.append(Resource(path, put(path, css)))
        head.append('<link rel="stylesheet" href="%s">' % path)
    for i in range(14):
        path = "/js/app%d.js" % i
        js = _text("js", i, rng.randrange(6000, 40000), rng) + "window.__ran = (window.__ran || 0) + 1;\n"
        site.resources.append(Resource(path, put(path, js)))
        head.append('<script src="%s"></script>' % path)
    site.scripts = 14
    for i in range(32):
        path = "/img/photo%d.png" % i
        w, h = rng.choice([(64, 48), (120, 90), (160, 120), (200, 150)])
        site.resources.append(Resource(path, put(path, _png(w, h, rng))))
        body.append('<img src="%s" width="%d" height="%d" alt="photo %d">' % (path, w, h, i))

    frame = "<!DOCTYPE html><html><body style='background:#dfe'><p>%s</p></body></html>"
    site.resources.append(Resource("/frame-a.html", put("/frame-a.html", frame % "A frame of this page.")))
    body.append('<iframe src="/frame-a.html" width="300" height="80"></iframe>')
    # The server answers /moved.html with a redirect to /frame-b.html; the entry keeps the first
    # URL and shows the body of the last.
    site.resources.append(Resource("/moved.html", put("/frame-b.html", frame % "A frame reached by a redirect."),
                                   redirected=True))
    body.append('<iframe src="/moved.html" width="300" height="80"></iframe>')
    site.resources.append(Resource("/img/missing.png", 0, 404))
    body.append('<img src="/img/missing.png" width="32" height="32" alt="missing">')

    data = rng.randbytes(download_size)
    name = "big.bin"
    put("/files/" + name, data)
    site.download = Download("/files/" + name, name, len(data), hashlib.sha256(data).hexdigest())

    html = ("<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>Quorvel road test</title>\n"
            "<link rel='icon' href='data:,'>\n%s\n</head>\n<body>\n<h1 id='banner0'>A page over the satellite</h1>\n"
            "<p><a id='download' href='%s' download>The %d MB download</a></p>\n%s\n</body></html>\n"
            % ("\n".join(head), site.download.path, download_size >> 20, "\n".join(body)))
    put(site.page, html)
    return site



class Nginx:
    """Debian's nginx serving root/www on a free loopback port, with a configuration, pid file,
    logs and temporary paths of its own under root/nginx; never the system service.
    Use as a context manager; .port is the port, .access_log the access log's path."""

    def __init__(self, root, timeout=30, conf=None):
        """conf: a configuration text with %(dir)s, %(www)s and %(port)d in place of the site's."""
        self.root = root
        self.conf = conf or _NGINX_CONF
        self.dir = os.path.join(root, "nginx")
        self.timeout = timeout
        self.proc = None
        self.port = None
        self.access_log = os.path.join(self.dir, "access.log")

    def __enter__(self):
        os.makedirs(os.path.join(self.dir, "tmp"), exist_ok=True)
        # The workers run as an unprivileged user when nginx starts as root; they must read the site.
        for d, _, names in os.walk(self.root):
            os.chmod(d, 0o755)
            for n in names:
                os.chmod(os.path.join(d, n), 0o644)
        last = None
        for _ in range(5):  # the free port may be taken before nginx binds it
            self.port = free_port()
            try:
                self._start()
                return self
            except RuntimeError as e:
                last = e
        raise last

    def _start(self):
        conf = os.path.join(self.dir, "nginx.conf")
        d = self.dir
        with open(conf, "w") as f:
            f.write(self.conf % dict(dir=d, www=os.path.join(self.root, "www"), port=self.port))
        error_log = os.path.join(d, "error.log")
        self.proc = subprocess.Popen([NGINX, "-p", d, "-c", conf, "-e", error_log],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + self.timeout
        while not accepts(self.port):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                with open(error_log, errors="replace") as f:
                    raise RuntimeError("nginx did not start: " + f.read()[-2000:])
            time.sleep(0.05)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)  # the master stops its workers before it exits
            try:
                self.proc.wait(self.timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __exit__(self, *exc):
        self.stop()
        return False


# Every configuration of ours keeps nginx's own files inside the run's folder, never the system's.
_NGINX_FILES = """pid %(dir)s/nginx.pid;
error_log %(dir)s/error.log warn;
"""
_NGINX_TEMP_PATHS = """  client_body_temp_path %(dir)s/tmp/body;
  proxy_temp_path %(dir)s/tmp/proxy;
  fastcgi_temp_path %(dir)s/tmp/fastcgi;
  uwsgi_temp_path %(dir)s/tmp/uwsgi;
  scgi_temp_path %(dir)s/tmp/scgi;
"""

_NGINX_CONF = """daemon off;
master_process on;
worker_processes 1;
""" + _NGINX_FILES + """events { worker_connections 512; }
http {
  types { text/html html; text/css css; application/javascript js; image/png png; }
  default_type application/octet-stream;
  access_log %(dir)s/access.log;
""" + _NGINX_TEMP_PATHS + """  sendfile on;
  keepalive_timeout 65;
  server {
    listen 127.0.0.1:%(port)d;
    server_name origin.test;
    root %(www)s;
    # Location headers relative, so that they name the host the browser asked for, not this port.
    absolute_redirect off;
    location = /moved.html { return 302 /frame-b.html; }
  }
}
"""

# nginx for bulk downloads and many streams: one worker with room for thousands of connections,
# no compression, no access log, every answer marked not to be stored, so that a caching proxy
# on the road passes each download through. For Nginx(root, conf=NGINX_BULK_CONF).
NGINX_BULK_CONF = """daemon off;
master_process on;
worker_processes 1;
worker_rlimit_nofile 16384;
""" + _NGINX_FILES + """events { worker_connections 8192; }
http {
  types { text/html html; application/octet-stream bin; }
  access_log off;
""" + _NGINX_TEMP_PATHS + """  sendfile on;
  gzip off;
  keepalive_requests 100000;
  server {
    listen 127.0.0.1:%(port)d;
    root %(www)s;
    add_header Cache-Control no-store;
  }
}
"""


# Resource timing of every entry, with the fields a check needs.
_ENTRIES_JS = """
const nav = performance.getEntriesByType('navigation')[0];
return {
  load_ms: nav && nav.loadEventStart > 0 ? nav.loadEventStart : null,
  scripts_ran: window.__ran || 0,
  entries: performance.getEntriesByType('resource').map(e => ({
    name: e.name, initiatorType: e.initiatorType, status: e.responseStatus,
    transferSize: e.transferSize, encodedBodySize: e.encodedBodySize, decodedBodySize: e.decodedBodySize,
    redirected: e.redirectEnd > 0, startTime: e.startTime, duration: e.duration})),
};
"""


def load_page(proxy, url, screenshot=None, download=None, download_dir=None, timeout=240, network_log=False):
    """Loads url in a fresh headless chromium (no cache, no profile) whose every request goes
    through proxy ("http://127.0.0.1:PORT", "socks5://127.0.0.1:PORT"), and returns a dict:

      load_ms       milliseconds from navigation start to the load event (None if it never fired)
      wall_s        seconds from the request of the page to the load event, as the test saw them
      scripts_ran   how many of the page's scripts ran
      entries       the Performance API's resource entries: name, initiatorType, status,
                    transferSize, encodedBodySize, decodedBodySize, redirected, startTime,
                    duration
      download      with download (a URL path on url's host) and download_dir: the browser's
                    download of it through the page's link, saved in download_dir:
                    {"path", "complete", "size", "sha256", "seconds"}: seconds from the click to
                    the whole file on disk; when it did not finish within timeout, complete is
                    False, size the bytes saved so far and sha256 and seconds None

    network_log: also return "network_log", chromium's Network and Page events of the load
    (its performance log: each a dict with "method" and "params"; times on the monotonic clock).

    screenshot: a .png file to save the loaded page to. Raises on a page that does not load
    within timeout.
    """
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    profile = tempfile.mkdtemp(prefix="qv-chromium-")
    opts = webdriver.ChromeOptions()
    opts.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--disable-gpu",
                "--user-data-dir=" + profile, "--window-size=1280,1024",
                "--proxy-server=" + proxy,
                # Loopback is bypassed by default; a test of the proxy must not be.
                "--proxy-bypass-list=<-loopback>",
                # No traffic of the browser's own (updates, safe browsing, metrics) on the link.
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--disable-default-apps", "--disable-domain-reliability", "--no-pings", "--no-first-run",
                "--disable-client-side-phishing-detection", "--metrics-recording-only",
                "--disable-features=OptimizationHints,MediaRouter,Translate,AutofillServerCommunication",
                "--disk-cache-size=1", "--media-cache-size=1"):
        opts.add_argument(arg)
    if network_log:
        opts.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    service = Service(executable_path=CHROMEDRIVER, log_path=os.devnull)
    driver = None
    try:
        driver = webdriver.Chrome(service=service, options=opts)
        driver.set_page_load_timeout(timeout)
        driver.set_script_timeout(60)
        start = time.monotonic()
        driver.get(url)  # returns after the load event
        wall = time.monotonic() - start
        result = driver.execute_script(_ENTRIES_JS)
        result["wall_s"] = wall
        if network_log:
            result["network_log"] = [m for m in (json.loads(e["message"])["message"] for e in driver.get_log("performance"))
                                     if m.get("method", "").startswith(("Network.", "Page."))]
        if screenshot:
            driver.save_screenshot(screenshot)
        result["download"] = None
        if download:
            result["download"] = _download(driver, download, download_dir, timeout, By)
        return result
    finally:
        if driver is not None:
            driver.quit()
        service.stop()
        shutil.rmtree(profile, True)


def _download(driver, path, download_dir, timeout, By):
    """Clicks the page's link to path and waits for the browser to save the whole file."""
    os.makedirs(download_dir, exist_ok=True)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": download_dir, "eventsEnabled": True})
    link = driver.find_element(By.CSS_SELECTOR, 'a[href="%s"]' % path)
    target = os.path.join(download_dir, path.rsplit("/", 1)[-1])
    start = time.monotonic()
    link.click()
    deadline = start + timeout
    # chromium writes to a .crdownload file and renames it to the name once the file is whole.
    while not (os.path.exists(target) and not any(n.endswith(".crdownload") for n in os.listdir(download_dir))):
        if time.monotonic() > deadline:
            partial = sum(os.path.getsize(os.path.join(download_dir, n)) for n in os.listdir(download_dir))
            return {"path": target, "complete": False, "size": partial, "sha256": None, "seconds": None}
        time.sleep(0.05)
    seconds = time.monotonic() - start
    h = hashlib.sha256()
    with open(target, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return {"path": target, "complete": True, "size": os.path.getsize(target), "sha256": h.hexdigest(),
            "seconds": seconds}
