#!/usr/bin/env python3
"""Fuzzes every decoder for a bounded time: native libFuzzer targets
(decoder_fuzz.cpp) built with clang under AddressSanitizer and
UndefinedBehaviorSanitizer, seeded with oracle-made streams and the
fixtures. Any crash, out-of-bounds access, undefined behaviour, failed
assertion or output beyond its bound fails the test.

Inflate runs in the engine's build, the stub's, and the engine's with a
32-bit bit buffer (the i686 builds' fast loop). Its seeds are slices of the
kinds of data the benchmarks use (text, source, a program, already
compressed data) deflated by zlib at several levels and strategies,
hand-made Deflate64 streams with long lengths and far distances, and
damaged copies of them all (bits flipped, cut short): the test host hands
every input run over in an allocation of its own size, so a read past a run
faults at once.

TK_FUZZ_SECONDS sets the time per target (default 15).
"""
import glob
import os
import random
import shutil
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(os.environ.get("TK_BINARY_DIR", "/tmp"), "fuzz")
SECONDS = int(os.environ.get("TK_FUZZ_SECONDS", "15"))
sys.path.insert(0, HERE)
import fuzzrun  # noqa: E402
from inflate_oracle_test import zip_entries  # noqa: E402

DECODERS = ["decoder_state.cpp", "decoder_guard.cpp", "huffman_table.cpp", "inflate.cpp",
            "inflate_fast.cpp", "inflate_table.cpp", "crc32.cpp"]
OLD = ["explode.cpp", "unshrink.cpp", "unreduce.cpp"]
TARGETS = {  # name: (method, build switches)
    "inflate": (8, []),
    "inflate_stub": (8, ["-DTK_STUB_BUILD"]),
    "inflate_word32": (8, ["-DTK_INFLATE_WORD32"]),
    "explode": (6, []),
    "unshrink": (1, []),
    "unreduce": (2, []),
}


def bench_like_data():
    """Slices of the kinds of data bench/run.sh's corpus holds, made from
    this machine's files (whichever exist): text, source, a program and
    already-compressed data."""
    def first(paths, n):
        data = b""
        for path in paths:
            try:
                with open(path, "rb") as f:
                    data += f.read(n - len(data))
            except OSError:
                continue
            if len(data) >= n:
                break
        return data
    return [first(sorted(glob.glob("/usr/share/doc/*/copyright")), 60000),
            first(sorted(glob.glob(os.path.join(TOP, "methods", "*.cpp"))), 60000),
            first([shutil.which("cmake") or "", sys.executable], 60000),
            first(sorted(glob.glob("/usr/share/doc/*/changelog*.gz")), 30000)]


class Bits:
    """Least significant bit first, Huffman codes most significant first."""
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, n):
        self.value |= value << self.count
        self.count += n

    def code(self, value, n):
        self.put(int(format(value, "0%db" % n)[::-1], 2), n)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def fixed_literal(bits, symbol):
    if symbol < 144:
        bits.code(0x30 + symbol, 8)
    elif symbol < 256:
        bits.code(0x190 + symbol - 144, 9)
    elif symbol < 280:
        bits.code(symbol - 256, 7)
    else:
        bits.code(0xC0 + symbol - 280, 8)


def deflate64_stream(rng):
    """A fixed block of literals, Deflate64's longest lengths (code 285 with
    16 extra bits) and distances up to 65,536 (codes 30 and 31)."""
    bits = Bits()
    bits.put(1, 1)
    bits.put(1, 2)
    written = 0
    for _ in range(40):
        for _ in range(rng.randrange(1, 300)):
            fixed_literal(bits, rng.randrange(256))
            written += 1
        extra = rng.randrange(65536)
        fixed_literal(bits, 285)
        bits.put(extra, 16)
        distance_code = 31 if written > 49152 else 0
        bits.code(distance_code, 5)
        if distance_code:
            bits.put(rng.randrange(min(16384, written - 49152)), 14)
        written += 3 + extra
    fixed_literal(bits, 256)
    return bits.bytes()


def damaged(stream, rng):
    """Copies with bits flipped and cut short."""
    out = []
    for _ in range(3):
        bad = bytearray(stream)
        for _ in range(rng.randrange(1, 4)):
            bad[rng.randrange(len(bad))] ^= 1 << rng.randrange(8)
        out.append(bytes(bad))
    out.append(stream[:rng.randrange(1, len(stream))])
    return out


def seeds():
    """Seed inputs per method: a selector byte, then an entry's data."""
    out = {8: [], 6: [], 1: [], 2: []}
    rng = random.Random(43)
    text = b" ".join(b"word%d" % (i % 97) for i in range(3000))
    streams = []
    for data in [text] + bench_like_data():
        for level in (0, 1, 6, 9):
            for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY):
                c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
                streams.append((0x3F, c.compress(data) + c.flush()))
    streams += [(0xC1, deflate64_stream(rng)) for _ in range(3)]  # Deflate64, no size
    for select, stream in streams:
        out[8].append(bytes([select]) + stream)
        out[8] += [bytes([select]) + bad for bad in damaged(stream, rng)]
    fixtures = os.path.join(HERE, "fixtures")
    for name in sorted(os.listdir(fixtures)):
        for method, flags, size, data, _ in zip_entries(os.path.join(fixtures, name)):
            if method == 6:
                out[6].append(bytes([0x3E & ~6 | flags]) + data)
            elif method == 1:
                out[1].append(bytes([0x3F]) + data)
            elif 2 <= method <= 5:
                out[2].append(bytes([((method - 2) << 6) | 0x3F]) + data)
    return out


def main():
    clang = fuzzrun.find_clang()
    if not clang:
        print("0 passed, 1 failed")
        return 1
    os.makedirs(OUT, exist_ok=True)
    methods_dir = os.path.join(TOP, "methods")
    commands = {}
    for name, (method, switches) in TARGETS.items():
        stub = "-DTK_STUB_BUILD" in switches
        sources = [os.path.join(methods_dir, s) for s in DECODERS + ([] if stub else OLD)]
        sources += [os.path.join(HERE, "test_host.cpp"), os.path.join(HERE, "decoder_fuzz.cpp")]
        cmd = [clang, "-std=c++17", "-O1", "-g", *fuzzrun.SANITIZE, f"-DTK_FUZZ_METHOD={method}",
               "-DTK_CRC32_PORTABLE", "-I", methods_dir, "-I", HERE, "-o", os.path.join(OUT, name)]
        commands[name] = cmd + switches + sources
    failed = fuzzrun.build_all(commands)

    seed = seeds()
    targets = {name: (seed[method], ["-rss_limit_mb=2048", "-max_len=200000"])
               for name, (method, _) in TARGETS.items() if name not in failed}
    failed += fuzzrun.run_all(OUT, targets, SECONDS)
    print(f"{len(TARGETS) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
