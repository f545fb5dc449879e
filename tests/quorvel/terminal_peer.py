"""A console client for the line-server tests: runs the steps given as arguments over real
loopback TCP connections and prints "ok", or what went wrong (exit 1).

Steps (DATA takes Python escapes such as \\r\\n and \\x80):
  open            connect a new connection; it becomes the current one
  use:I           make connection I (0 = the first opened) current
  send:DATA       send DATA
  recv:DATA       read exactly len(DATA) bytes and compare them with DATA
  eof             the peer closes, with no further byte
  refused         a new connection is refused
  repeat:N:DATA   send DATA N times without reading anything
  close           close the current connection
"""
import codecs
import socket
import sys

TIMEOUT = 20.0


def data(text):
    return codecs.escape_decode(text.encode("latin-1"))[0]


def fail(message):
    print(message)
    sys.exit(1)


def main():
    port = int(sys.argv[1])
    conns = []
    cur = None
    for step in sys.argv[2:]:
        op, _, arg = step.partition(":")
        if op == "open":
            cur = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
            conns.append(cur)
        elif op == "use":
            cur = conns[int(arg)]
        elif op == "send":
            cur.sendall(data(arg))
        elif op == "repeat":
            count, _, text = arg.partition(":")
            chunk = data(text)
            for _ in range(int(count)):
                cur.sendall(chunk)
        elif op == "recv":
            want = data(arg)
            got = b""
            while len(got) < len(want):
                try:
                    part = cur.recv(len(want) - len(got))
                except socket.timeout:
                    fail("step %s: timed out after %r" % (step, got))
                if not part:
                    fail("step %s: closed after %r" % (step, got))
                got += part
            if got != want:
                fail("step %s: got %r" % (step, got))
        elif op == "eof":
            try:
                part = cur.recv(65536)
            except socket.timeout:
                fail("step eof: still open")
            except ConnectionResetError:
                part = b""
            if part:
                fail("step eof: got %r" % part)
        elif op == "refused":
            try:
                socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT).close()
                fail("step refused: connected")
            except ConnectionRefusedError:
                pass
        elif op == "close":
            cur.close()
        else:
            fail("unknown step " + step)
    print("ok")


if __name__ == "__main__":
    main()
