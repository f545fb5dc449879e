#!/usr/bin/env python3
"""An independent zlib end for the compressor tests, so that both ends cannot share a mistake.

  zlib_peer.py adler32 TEXT                  prints the Adler-32 of the file as 8 hex digits
  zlib_peer.py inflate DICT IN OUT           inflates a complete zlib stream primed with DICT
  zlib_peer.py deflate DICT LEVEL IN OUT     deflates IN into a zlib stream primed with DICT

DICT is a file holding the preset dictionary, or "-" for none. Errors go to standard error with
exit code 1.
"""
import sys
import zlib


def read(path):
    with open(path, "rb") as f:
        return f.read()


def dictionary(arg):
    return None if arg == "-" else read(arg)


def main(argv):
    mode = argv[1]
    if mode == "adler32":
        print("%08X" % (zlib.adler32(read(argv[2])) & 0xFFFFFFFF))
        return 0
    if mode == "inflate":
        zdict = dictionary(argv[2])
        d = zlib.decompressobj(zdict=zdict) if zdict is not None else zlib.decompressobj()
        out = d.decompress(read(argv[3])) + d.flush()
        if not d.eof:
            sys.stderr.write("zlib stream is incomplete\n")
            return 1
        if d.unused_data:
            sys.stderr.write("%d bytes after the end of the zlib stream\n" % len(d.unused_data))
            return 1
        with open(argv[4], "wb") as f:
            f.write(out)
        return 0
    if mode == "deflate":
        zdict = dictionary(argv[2])
        level = int(argv[3])
        if zdict is not None:
            c = zlib.compressobj(level, zlib.DEFLATED, 15, 8, zlib.Z_DEFAULT_STRATEGY, zdict)
        else:
            c = zlib.compressobj(level, zlib.DEFLATED, 15)
        out = c.compress(read(argv[4])) + c.flush(zlib.Z_FINISH)
        with open(argv[5], "wb") as f:
            f.write(out)
        return 0
    sys.stderr.write("unknown mode %s\n" % mode)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except zlib.error as e:
        sys.stderr.write("zlib error: %s\n" % e)
        sys.exit(1)
