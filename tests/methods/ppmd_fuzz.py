#!/usr/bin/env python3
"""Fuzzes the PPMd decoder (both builds) and the bzip2 decompressor for a
bounded time: native libFuzzer targets (ppmd_fuzz.cpp, bunzip2_fuzz.cpp)
built with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
seeded with 7-Zip's PPMd entries of several orders, memory sizes and restart
methods, and with the bzip2 tool's streams. Any crash, out-of-bounds access,
undefined behaviour, failed assertion or output beyond the declared size
fails the test.

Before that, ppmd_memory_check.cpp runs (both builds, no sanitizer) under an
address-space limit of 160 MiB: a parameter word that asks for 256 MiB must
fail the entry (engine) or end in the out-of-memory failure (stub), not the
process.

TK_FUZZ_SECONDS sets the time per target (default 20).
"""
import os
import resource
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(os.environ.get("TK_BINARY_DIR", "/tmp"), "fuzz")
SECONDS = int(os.environ.get("TK_FUZZ_SECONDS", "20"))
sys.path.insert(0, HERE)
import fuzzrun  # noqa: E402
from fuzzrun import SANITIZE  # noqa: E402
from ppmd_bzip2_oracle_test import zip_entries  # noqa: E402

SOURCES = ["ppmd_model.cpp", "ppmddec.cpp", "decoder_state.cpp", "crc32.cpp"]
TARGETS = {"ppmd": False, "ppmd_stub": True}  # name: stub build
BZIP2_DIR = os.path.join(os.environ.get("TK_BINARY_DIR", "/tmp"), "deps", "bzip2-1.0.8")
BZIP2_C = ["blocksort.c", "huffman.c", "crctable.c", "randtable.c", "compress.c",
           "decompress.c", "bzlib.c"]


def seeds():
    text = b" ".join(b"word%d" % (i * i % 211) for i in range(4000))
    out = []
    with tempfile.TemporaryDirectory(prefix="tk-ppmd-seed-") as tmp:
        with open(os.path.join(tmp, "t"), "wb") as f:
            f.write(text)
        for mx, mo in ((1, 2), (5, 4), (7, 8), (9, 16)):
            path = os.path.join(tmp, f"{mx}.zip")
            subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", "-mm=PPMd", f"-mx={mx}",
                            f"-mo={mo}", "-mmem=1m", path, "t"], cwd=tmp, check=True)
            for _, method, size, raw in zip_entries(path):
                out.append(raw + bytes([0x3F]))
    return out


def bzip2_seeds():
    text = b" ".join(b"word%d" % (i * i % 211) for i in range(40000))
    return [subprocess.run(["bzip2", "-c", f"-{level}"], input=text[:n], capture_output=True,
                           check=True).stdout + bytes([0xFF])
            for level, n in ((1, 150000), (9, 50000), (5, 0))]


def build_bunzip2(clang):
    """The bzip2 target: libbzip2 from the build folder's extracted tarball."""
    clang_c = clang[:-2] if clang.endswith("++") else clang
    objects = []
    for c in BZIP2_C:
        obj = os.path.join(OUT, "bz-" + c + ".o")
        subprocess.run([clang_c, "-c", "-O1", "-g", "-w", "-DBZ_NO_STDIO", "-fsanitize=address,undefined",
                        "-o", obj, os.path.join(BZIP2_DIR, c)], check=True)
        objects.append(obj)
    methods = os.path.join(TOP, "methods")
    cmd = [clang, "-std=c++17", "-O1", "-g", *SANITIZE, "-DTK_CRC32_PORTABLE", "-I", methods,
           "-I", HERE, "-I", BZIP2_DIR, "-DBZ_NO_STDIO", "-o", os.path.join(OUT, "bunzip2")]
    cmd += [os.path.join(methods, s) for s in ("bunzip2.cpp", "decoder_state.cpp", "crc32.cpp")]
    cmd += [os.path.join(HERE, "test_host.cpp"), os.path.join(HERE, "bunzip2_fuzz.cpp")] + objects
    return subprocess.run(cmd, capture_output=True, text=True)


def main():
    clang = fuzzrun.find_clang()
    if not clang:
        print("0 passed, 1 failed")
        return 1
    os.makedirs(OUT, exist_ok=True)
    methods = os.path.join(TOP, "methods")
    commands = {}
    for name, stub in TARGETS.items():
        cmd = [clang, "-std=c++17", "-O1", "-g", "-fno-strict-aliasing", *SANITIZE,
               "-DTK_CRC32_PORTABLE", "-I", methods, "-I", HERE, "-o", os.path.join(OUT, name)]
        if stub:
            cmd.append("-DTK_STUB_BUILD")
        cmd += [os.path.join(methods, s) for s in SOURCES]
        cmd += [os.path.join(HERE, "test_host.cpp"), os.path.join(HERE, "ppmd_fuzz.cpp")]
        commands[name] = cmd
    failed = fuzzrun.build_all(commands)

    for name, stub in TARGETS.items():
        exe = os.path.join(OUT, name + "_memory")
        cmd = [clang, "-std=c++17", "-O1", "-fno-strict-aliasing", "-DTK_CRC32_PORTABLE",
               "-I", methods, "-I", HERE, "-o", exe]
        if stub:
            cmd.append("-DTK_STUB_BUILD")
        cmd += [os.path.join(methods, s) for s in SOURCES]
        cmd += [os.path.join(HERE, "test_host.cpp"), os.path.join(HERE, "ppmd_memory_check.cpp")]
        build = subprocess.run(cmd, capture_output=True, text=True)
        if build.returncode != 0:
            print(f"build of {name}_memory failed:\n{build.stdout}{build.stderr}")
            failed.append(name + "_memory")
            continue
        limit = 160 << 20
        run = subprocess.run([exe], capture_output=True, text=True, preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_AS, (limit, limit)))
        print(f"{name}_memory: {run.stdout.strip()}")
        if run.returncode != 0:
            failed.append(name + "_memory")

    all_targets = list(TARGETS)
    if os.path.exists(os.path.join(BZIP2_DIR, "bzlib.c")):
        all_targets.append("bunzip2")
        build = build_bunzip2(clang)
        if build.returncode != 0:
            print(f"build of bunzip2 failed:\n{build.stdout}{build.stderr}")
            failed.append("bunzip2")
    else:
        print(f"{BZIP2_DIR} not found: configure the build first; bunzip2 not fuzzed")
        failed.append("bunzip2")

    seed = {"ppmd": seeds(), "bunzip2": bzip2_seeds()}
    options = ["-rss_limit_mb=3072", "-malloc_limit_mb=300", "-max_len=100000"]
    targets = {name: (seed["bunzip2" if name == "bunzip2" else "ppmd"], options)
               for name in all_targets if name not in failed}
    env = dict(os.environ, ASAN_OPTIONS="quarantine_size_mb=16:allocator_may_return_null=1")
    failed += fuzzrun.run_all(OUT, targets, SECONDS, env)
    print(f"{2 * len(TARGETS) + 1 - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
