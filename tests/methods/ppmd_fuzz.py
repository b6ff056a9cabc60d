#!/usr/bin/env python3
"""Fuzzes the PPMd decoder (both builds) for a bounded time: native
libFuzzer targets (ppmd_fuzz.cpp) built with clang under AddressSanitizer
and UndefinedBehaviorSanitizer, seeded with 7-Zip's PPMd entries of several
orders, memory sizes and restart methods. Any crash, out-of-bounds access,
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
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT = os.path.join(os.environ.get("TK_BINARY_DIR", "/tmp"), "fuzz")
SECONDS = int(os.environ.get("TK_FUZZ_SECONDS", "20"))
sys.path.insert(0, HERE)
from ppmd_bzip2_oracle_test import zip_entries  # noqa: E402

SOURCES = ["ppmd_model.cpp", "ppmddec.cpp", "decoder_state.cpp", "crc32.cpp"]
TARGETS = {"ppmd": False, "ppmd_stub": True}  # name: stub build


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


def main():
    clang = shutil.which("clang++")
    if not clang:
        print("clang++ not found (scripts/setup.sh installs clang)")
        print("0 passed, 1 failed")
        return 1
    os.makedirs(OUT, exist_ok=True)
    methods = os.path.join(TOP, "methods")
    builds = {}
    for name, stub in TARGETS.items():
        cmd = [clang, "-std=c++17", "-O1", "-g", "-fno-strict-aliasing",
               "-fsanitize=fuzzer,address,undefined", "-fno-sanitize-recover=all",
               "-DTK_CRC32_PORTABLE", "-I", methods, "-I", HERE, "-o", os.path.join(OUT, name)]
        if stub:
            cmd.append("-DTK_STUB_BUILD")
        cmd += [os.path.join(methods, s) for s in SOURCES]
        cmd += [os.path.join(HERE, "test_host.cpp"), os.path.join(HERE, "ppmd_fuzz.cpp")]
        builds[name] = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failed = []
    for name, p in builds.items():
        log = p.communicate()[0]
        if p.returncode != 0:
            print(f"build of {name} failed:\n{log}")
            failed.append(name)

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

    seed = seeds()
    runs = {}
    env = dict(os.environ, ASAN_OPTIONS="quarantine_size_mb=16:allocator_may_return_null=1")
    for name in TARGETS:
        if name in failed:
            continue
        corpus = os.path.join(OUT, f"corpus-{name}")
        os.makedirs(corpus, exist_ok=True)
        for i, s in enumerate(seed):
            with open(os.path.join(corpus, f"seed{i}"), "wb") as f:
                f.write(s)
        cmd = [os.path.join(OUT, name), f"-max_total_time={SECONDS}", "-timeout=20",
               "-rss_limit_mb=3072", "-malloc_limit_mb=300", "-max_len=100000",
               "-print_final_stats=1", f"-artifact_prefix={OUT}/{name}-", corpus]
        runs[name] = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      text=True, env=env)
    for name, p in runs.items():
        log = p.communicate()[0]
        execs = [l for l in log.splitlines() if "stat::number_of_executed_units" in l]
        if p.returncode != 0:
            print(f"FAIL {name}:\n{log[-4000:]}")
            failed.append(name)
        else:
            print(f"{name}: clean ({execs[0].split(':')[-1].strip() if execs else '?'} inputs)")
    print(f"{2 * len(TARGETS) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
