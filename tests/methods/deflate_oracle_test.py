#!/usr/bin/env python3
"""Round trips of the Deflate and Deflate64 encoder against the oracles.

methbench compresses each input as a Zip entry's data. Method 8 output must
inflate with Python's zlib to the same bytes; method 9 output is put into a
Zip archive made here, which `7z t` and `unzip -t` must pass and from which
both tools must extract the same bytes. Our own decoder reads both back too.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

BIN = os.environ.get("TK_BINARY_DIR", ".")
SCRIPTS = os.environ.get("TK_SCRIPTS", os.path.join(os.path.dirname(__file__), "../../scripts"))
WINE_RUN = os.path.join(SCRIPTS, "wine-run")
METHBENCH = os.path.join(BIN, "bench", "methbench.exe")


def inputs():
    rnd = random.Random(1951)
    words = [bytes(rnd.choice(b"etaoinshrdlu ") for _ in range(rnd.randint(1, 9))) for _ in range(300)]
    text = b" ".join(rnd.choice(words) for _ in range(400000))[:1_300_000]
    unit = bytes(rnd.getrandbits(8) for _ in range(300))
    return {
        "empty": b"",
        "one": b"x",
        "b257": bytes(rnd.getrandbits(8) for _ in range(257)),
        "text32767": text[:32767],
        "text32769": text[:32769],
        "random65535": bytes(rnd.getrandbits(8) for _ in range(65535)),
        "runs65537": b"".join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 9000) for _ in range(30))[:65537],
        "period300": (unit * 5000)[:1_400_000],
        "text": text,
    }


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def methbench(*args):
    r = run([WINE_RUN, METHBENCH] + [str(a) for a in args])
    if r.returncode != 0:
        raise AssertionError("methbench %s: %s" % (" ".join(map(str, args)), r.stdout.decode(errors="replace")))


def zip_with_entries(path, entries):
    """A Zip archive of (name, method, data, size, crc) entries, stored as given."""
    out = bytearray()
    central = bytearray()
    for name, method, data, size, crc in entries:
        offset = len(out)
        n = name.encode()
        fields = (21, 0, method, 0, 0x5A21, crc, len(data), size, len(n), 0)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, *fields) + n + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 21, 21, 0, method, 0, 0x5A21,
                               crc, len(data), size, len(n), 0, 0, 0, 0, 0, offset) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), 0)
    with open(path, "wb") as f:
        f.write(out + central + end)


def main():
    failures = []
    data = inputs()
    with tempfile.TemporaryDirectory() as tmp:
        zip_entries = []
        for name, src in data.items():
            src_path = os.path.join(tmp, name + ".in")
            with open(src_path, "wb") as f:
                f.write(src)
            # Every level is covered in process against zlib; here each input
            # once per method, and one input at every level of Deflate64.
            plan = [(8, 6), (9, 9)]
            if name == "text":
                plan += [(8, 1), (8, 9)]
            if name == "period300":
                plan += [(9, level) for level in range(1, 9)]
            for method, level in plan:
                out_path = os.path.join(tmp, "%s.%d.%d" % (name, method, level))
                methbench("compress", method, level, src_path, out_path)
                with open(out_path, "rb") as f:
                    packed = f.read()
                if method == 8:
                    if zlib.decompress(packed, -15) != src:
                        failures.append("zlib: %s level %d" % (name, level))
                else:
                    zip_entries.append(("%s.%d" % (name, level), 9, packed, len(src),
                                        zlib.crc32(src)))
                # Our own decoder through the same tool.
                if name in ("text", "period300") and (method, level) in ((8, 6), (9, 9)):
                    back = out_path + ".back"
                    methbench("decompress", method, out_path, back, len(src))
                    with open(back, "rb") as f:
                        if f.read() != src:
                            failures.append("own decoder: %s method %d" % (name, method))

        archive = os.path.join(tmp, "deflate64.zip")
        zip_with_entries(archive, zip_entries)
        expected = {e[0]: data[e[0].rsplit(".", 1)[0]] for e in zip_entries}
        for tool, test_cmd, extract_cmd, verdict in (
                ("7z", ["7z", "t", archive], ["7z", "x", "-y", "-o%s", archive],
                 b"Everything is Ok"),
                ("unzip", ["unzip", "-t", archive], ["unzip", "-o", "-q", archive, "-d", "%s"],
                 b"No errors detected")):
            r = run(test_cmd)
            if r.returncode != 0 or verdict not in r.stdout:
                failures.append("%s test: %s" % (tool, r.stdout.decode(errors="replace")[-2000:]))
                continue
            dest = os.path.join(tmp, "x-" + tool)
            os.mkdir(dest)
            r = run([a.replace("%s", dest) for a in extract_cmd])
            if r.returncode != 0:
                failures.append("%s extract: %s" % (tool, r.stdout.decode(errors="replace")[-2000:]))
                continue
            for entry, src in expected.items():
                with open(os.path.join(dest, entry), "rb") as f:
                    if f.read() != src:
                        failures.append("%s: %s differs" % (tool, entry))
            shutil.rmtree(dest)

    for f in failures:
        print("FAIL", f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
