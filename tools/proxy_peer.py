#!/usr/bin/env python3
"""Loopback peers for the transport tests: an origin web server and a small proxy.

  proxy_peer.py origin DIR   serves the files of DIR (GET, HEAD) and answers a POST with the
                             SHA-256 of its body as hex text.
  proxy_peer.py proxy        a proxy that speaks SOCKS4, SOCKS4a, SOCKS5 (no authentication)
                             and HTTP (absolute-URI requests and CONNECT), whichever the first
                             byte of a connection says.

Both listen on 127.0.0.1, on a free port, and print "PORT <n>" as their first line.
They run until killed. Only loopback targets are allowed.
"""

import hashlib
import http.server
import os
import socket
import socketserver
import sys
import threading
from urllib.parse import urlsplit


def print_port(port):
    sys.stdout.write("PORT %d\n" % port)
    sys.stdout.flush()


# --------------------------------------------------------------------------------------------
# Origin


class OriginHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def translate_path(self, path):
        # Proxied requests carry an absolute URI.
        if "://" in path:
            path = urlsplit(path).path or "/"
        return super().translate_path(path)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = b""
        while len(body) < length:
            chunk = self.rfile.read(length - len(body))
            if not chunk:
                break
            body += chunk
        digest = hashlib.sha256(body).hexdigest().encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(digest)))
        self.end_headers()
        self.wfile.write(digest)

    def log_message(self, *args):
        pass


def run_origin(directory):
    handler = lambda *a, **k: OriginHandler(*a, directory=directory, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    print_port(server.server_address[1])
    server.serve_forever()


# --------------------------------------------------------------------------------------------
# Proxy


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def recv_until_zero(sock):
    data = b""
    while True:
        b = recv_exact(sock, 1)
        if b == b"\0":
            return data
        data += b


def pipe(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(a, b, first=b""):
    if first:
        b.sendall(first)
    t = threading.Thread(target=pipe, args=(b, a), daemon=True)
    t.start()
    pipe(a, b)
    t.join()
    a.close()
    b.close()


def connect(host, port):
    if host not in ("127.0.0.1", "localhost") and not host.startswith("127."):
        raise ConnectionError("not loopback")
    return socket.create_connection((host, port))


def serve_socks4(client):
    head = recv_exact(client, 7)  # the version byte was read already
    port = int.from_bytes(head[1:3], "big")
    ip = head[3:7]
    recv_until_zero(client)  # user id
    host = socket.inet_ntoa(ip)
    if ip[:3] == b"\0\0\0" and ip[3] != 0:  # SOCKS4a: the host name follows
        host = recv_until_zero(client).decode()
    try:
        upstream = connect(host, port)
    except OSError:
        client.sendall(b"\x00\x5b" + head[1:3] + ip)
        client.close()
        return
    client.sendall(b"\x00\x5a" + head[1:3] + ip)
    relay(client, upstream)


def serve_socks5(client):
    methods = recv_exact(client, 1)[0]
    recv_exact(client, methods)
    client.sendall(b"\x05\x00")
    ver, cmd, _, atyp = recv_exact(client, 4)
    if atyp == 1:
        host = socket.inet_ntoa(recv_exact(client, 4))
    elif atyp == 3:
        host = recv_exact(client, recv_exact(client, 1)[0]).decode()
    else:
        client.close()
        return
    port = int.from_bytes(recv_exact(client, 2), "big")
    try:
        upstream = connect(host, port)
    except OSError:
        client.sendall(b"\x05\x05\x00\x01\0\0\0\0\0\0")
        client.close()
        return
    client.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01" + port.to_bytes(2, "big"))
    relay(client, upstream)


def serve_http(client, first):
    head = first
    while b"\r\n\r\n" not in head:
        chunk = client.recv(65536)
        if not chunk:
            client.close()
            return
        head += chunk
    line = head.split(b"\r\n", 1)[0].decode("latin-1")
    method, target, _ = line.split(" ", 2)
    if method == "CONNECT":
        host, port = target.rsplit(":", 1)
        upstream = connect(host, int(port))
        rest = head.split(b"\r\n\r\n", 1)[1]
        client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        relay(client, upstream, rest)
        return
    parts = urlsplit(target)
    upstream = connect(parts.hostname, parts.port or 80)
    # The origin understands absolute URIs: the request goes on unchanged.
    relay(client, upstream, head)


class ProxyHandler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        try:
            first = client.recv(1)
            if not first:
                return
            if first == b"\x04":
                serve_socks4(client)
            elif first == b"\x05":
                serve_socks5(client)
            else:
                serve_http(client, first)
        except (OSError, ValueError, ConnectionError):
            client.close()


class ThreadingTCPServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def run_proxy():
    server = ThreadingTCPServer(("127.0.0.1", 0), ProxyHandler)
    print_port(server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "origin":
        run_origin(os.path.abspath(sys.argv[2]))
    elif len(sys.argv) >= 2 and sys.argv[1] == "proxy":
        run_proxy()
    else:
        sys.stderr.write(__doc__)
        sys.exit(2)
