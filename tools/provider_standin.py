#!/usr/bin/python3
"""A stand-in for the provider's web service that Tessaly asks for account settings, balance and
version, on loopback. Answers are scripted by the login (see ANSWERS; "user1" wants the password
"pw1", "anypass" takes any; "slow" answers after half a second, "stall" never, "redir5" and
"redir6" redirect 5 and 6 times; any other login is refused). Hostile answers, each until the
client gives up: "endless" a body without end, "bigtag" a 100 MB tariff tag (its length
announced), "drip" a byte every half second. Every request's raw bytes
(request line and headers) are recorded so that tests check exactly what was sent. The same
server answers requests in absolute form, so it can also stand where the browser proxy would be.

usage: provider_standin.py [--listen 127.0.0.1:0] [--record DIR] [--charset utf-8|cp1251]
                           [--velotra ADDRESS] [--stall-seconds N]
The first line printed is "listening HOST:PORT".
"""

import argparse
import os
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

GOOD = [
    "<html><body>",
    "<velotra>{velotra}</velotra>",
    "<ip>192.168.5.7</ip>",
    "<velotra_version>0.5.0.26</velotra_version>",
    "<money> 250.40 </money>",
    "<shaper>0</shaper>",
    "<tariff>Базовый</tariff>",
    "</body></html>",
]


def replace(lines, old, new):
    """The lines with the one starting with `old` replaced by `new` (None drops it)."""
    out = []
    for line in lines:
        if line.startswith(old):
            if new is not None:
                out.append(new)
        else:
            out.append(line)
    return out


def zone(shaper):
    return replace(replace(GOOD, "<shaper>", "<shaper>%s</shaper>" % shaper), "<tariff>", "<tariff>Оптимальный</tariff>")


# login -> (status, body lines, line end, with Content-Length)
ANSWERS = {
    "user1": (200, GOOD, "\r\n", True),
    "lfonly": (200, GOOD, "\n", False),
    "caps": (200, [l.replace("<velotra>", "<VELOTRA>").replace("</velotra>", "</VELOTRA>").replace("<money>", "<MONEY>")
                   .replace("</money>", "</Money>") for l in GOOD], "\r\n", True),
    "noserver": (200, replace(GOOD, "<velotra>", None), "\r\n", True),
    "noip": (200, replace(GOOD, "<ip>", None), "\r\n", True),
    "low": (200, replace(GOOD, "<money>", "<money>7.5</money>"), "\r\n", True),
    "nomoney": (200, replace(GOOD, "<money>", None), "\r\n", True),
    "yellow": (200, zone("1"), "\r\n", True),
    "red": (200, zone("2"), "\r\n", True),
    "badshaper": (200, zone("x"), "\r\n", True),
    "newver": (200, replace(GOOD, "<velotra_version>", "<velotra_version>0.5.0.27</velotra_version>"), "\r\n", True),
    "multiline": (200, replace(GOOD, "<velotra>", "<velotra>\r\n{velotra}\r\n</velotra>"), "\r\n", True),
    "twoservers": (200, replace(GOOD, "<velotra>", "<velotra>{velotra}\r\n10.0.0.2</velotra>"), "\r\n", True),
    "empty": (200, [], "\r\n", True),
    "e401": (401, GOOD, "\r\n", True),
    "e407": (407, GOOD, "\r\n", True),
    "e404": (404, ["<html>Not Found</html>"], "\r\n", True),
    "e500": (500, ["<html>Internal Server Error</html>"], "\r\n", True),
}
REASONS = {200: "OK", 302: "Found", 401: "Unauthorized", 404: "Not Found", 407: "Proxy Authentication Required",
           500: "Internal Server Error"}
REFUSAL = (200, ["<html><body>wrong login or password</body></html>"], "\r\n", True)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(10)
        data = b""
        try:
            while b"\r\n\r\n" not in data and b"\n\n" not in data and len(data) < 65536:
                chunk = conn.recv(4096)
                if not chunk:
                    return
                data += chunk
        except OSError:
            return
        self.server.record(data)
        lines = data.split(b"\r\n") if b"\r\n" in data else data.split(b"\n")
        parts = lines[0].decode("latin-1").split()
        if len(parts) != 3 or parts[0] != "GET":
            return self.send(400, ["bad request"], "\r\n", True)
        host = ""
        for line in lines[1:]:
            name, _, value = line.decode("latin-1").partition(":")
            if name.strip().lower() == "host":
                host = value.strip()
        url = urllib.parse.urlsplit(parts[1])
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        login = query.get("login", [""])[0]
        password = query.get("pass", [""])[0]

        if url.path.startswith("/hop/"):
            # /hop/<login>/<k>: redirection k+1 of the login's chain, or its end.
            _, _, name, k = url.path.split("/")
            total, k = int(name[len("redir"):]), int(k)
            if k >= total:
                return self.answer(ANSWERS["user1"])
            return self.redirect("/hop/%s/%d" % (name, k + 1), host, absolute=(k == 1))
        if url.path != "/request.php":
            return self.send(404, ["<html>Not Found</html>"], "\r\n", True)
        if login in ("redir5", "redir6"):
            return self.redirect("/hop/%s/1" % login, host, absolute=False)
        if login == "stall":
            # Never answers; the connection ends after a bounded time, so the server always can.
            time.sleep(self.server.stall_seconds)
            return
        if login == "slow":
            time.sleep(0.5)
            return self.answer(ANSWERS["user1"])
        if login in ("endless", "bigtag", "drip"):
            return self.hostile(login)
        if login == "anypass":
            return self.answer(ANSWERS["user1"])
        if login == "user1" and password != "pw1":
            return self.answer(REFUSAL)
        self.answer(ANSWERS.get(login, REFUSAL))

    def hostile(self, how):
        head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n"
        if how == "bigtag":
            size = 100 * 1024 * 1024
            start, end = b"<html><body><money>1.00</money><tariff>", b"</tariff></body></html>\r\n"
            head += "Content-Length: %d\r\n" % (len(start) + size + len(end))
        chunk = b"x" * 65536
        try:
            self.request.sendall(head.encode("latin-1") + b"\r\n")
            if how == "bigtag":
                self.request.sendall(start)
                for _ in range(size // len(chunk)):
                    self.request.sendall(chunk)
                self.request.sendall(end)
            elif how == "endless":
                self.request.sendall(b"<html><body><money>1.00</money><tariff>")
                while True:
                    self.request.sendall(chunk)
            else:
                while True:
                    self.request.sendall(b"x")
                    time.sleep(0.5)
        except OSError:
            pass  # the client gave up

    def redirect(self, path, host, absolute):
        location = ("http://%s%s" % (host, path)) if absolute else path
        self.send(302, ["<html>moved</html>"], "\r\n", True, extra="Location: %s\r\n" % location)

    def answer(self, answer):
        self.send(*answer)

    def send(self, status, lines, end, with_length, extra=""):
        text = end.join(l.format(velotra=self.server.velotra) for l in lines) + (end if lines else "")
        body = text.encode(self.server.charset)
        head = "HTTP/1.0 %d %s\r\nContent-Type: text/html\r\n%s" % (status, REASONS.get(status, "Status"), extra)
        if with_length:
            head += "Content-Length: %d\r\n" % len(body)
        try:
            self.request.sendall(head.encode("latin-1") + b"\r\n" + body)
            # The body of an answer without a length ends where the connection does.
            self.request.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, args):
        super().__init__(address, Handler)
        self.record_dir = args.record
        self.charset = args.charset
        self.velotra = args.velotra
        self.stall_seconds = args.stall_seconds
        self.count = 0
        self.lock = threading.Lock()

    def record(self, data):
        if not self.record_dir:
            return
        with self.lock:
            self.count += 1
            name = os.path.join(self.record_dir, "%04d.req" % self.count)
        with open(name + ".part", "wb") as f:
            f.write(data)
        os.rename(name + ".part", name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--listen", default="127.0.0.1:0")
    parser.add_argument("--record", default="")
    parser.add_argument("--charset", default="utf-8")
    parser.add_argument("--velotra", default="10.0.0.1")
    parser.add_argument("--stall-seconds", type=float, default=20)
    args = parser.parse_args()
    host, _, port = args.listen.rpartition(":")
    server = Server((host, int(port)), args)
    print("listening %s:%d" % server.server_address, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
