#!/usr/bin/env python3
"""Fuzzes every decoder for a bounded time: native libFuzzer targets
(decoder_fuzz.cpp) built with clang under AddressSanitizer and
UndefinedBehaviorSanitizer, seeded with oracle-made streams and the
fixtures. Any crash, out-of-bounds access, undefined behaviour, failed
assertion or output beyond its bound fails the test.

TK_FUZZ_SECONDS sets the time per target (default 15).
"""
import os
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
TARGETS = {  # name: (method, stub build)
    "inflate": (8, False),
    "inflate_stub": (8, True),
    "explode": (6, False),
    "unshrink": (1, False),
    "unreduce": (2, False),
}


def seeds():
    """Seed inputs per method: a selector byte, then an entry's data."""
    out = {8: [], 6: [], 1: [], 2: []}
    text = b" ".join(b"word%d" % (i % 97) for i in range(3000))
    for level in (0, 1, 6, 9):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
            out[8].append(bytes([0x3F]) + c.compress(text) + c.flush())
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
    for name, (method, stub) in TARGETS.items():
        sources = [os.path.join(methods_dir, s) for s in DECODERS + ([] if stub else OLD)]
        sources += [os.path.join(HERE, "test_host.cpp"), os.path.join(HERE, "decoder_fuzz.cpp")]
        cmd = [clang, "-std=c++17", "-O1", "-g", *fuzzrun.SANITIZE, f"-DTK_FUZZ_METHOD={method}",
               "-DTK_CRC32_PORTABLE", "-I", methods_dir, "-I", HERE, "-o", os.path.join(OUT, name)]
        if stub:
            cmd.append("-DTK_STUB_BUILD")
        commands[name] = cmd + sources
    failed = fuzzrun.build_all(commands)

    seed = seeds()
    targets = {name: (seed[method], ["-rss_limit_mb=2048", "-max_len=200000"])
               for name, (method, _) in TARGETS.items() if name not in failed}
    failed += fuzzrun.run_all(OUT, targets, SECONDS)
    print(f"{len(TARGETS) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
