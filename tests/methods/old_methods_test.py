#!/usr/bin/env python3
"""Explode, Unshrink and Unreduce on the committed fixtures.

The fixtures (tests/methods/fixtures, made by old_methods.py) must pass the
peers that read their methods (Info-ZIP unzip and 7-Zip read Shrink and
Implode; neither reads Reduce), and every entry must decode with the
engine's build to the size and CRC-32 its headers record.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
BIN = os.environ.get("TK_BINARY_DIR", ".")
SCRIPTS = os.environ.get("TK_SCRIPTS", os.path.join(HERE, "../../scripts"))
sys.path.insert(0, HERE)
from inflate_oracle_test import zip_entries  # noqa: E402

PEER_READABLE = ("shrink.zip", "implode.zip", "implode_zeros.zip")


def main():
    passed = failed = 0

    def check(ok, what):
        nonlocal passed, failed
        if ok:
            passed += 1
        else:
            failed += 1
            print("FAIL", what)

    for name in PEER_READABLE:
        path = os.path.join(FIXTURES, name)
        r = subprocess.run(["unzip", "-tq", path], capture_output=True, text=True)
        check(r.returncode == 0, f"unzip -t {name}: {r.stdout}{r.stderr}")
        r = subprocess.run(["7z", "t", path], capture_output=True, text=True)
        check(r.returncode == 0, f"7z t {name}: {r.stdout[-300:]}")

    with tempfile.TemporaryDirectory(prefix="tk-oldmethods-") as tmp:
        cases = []
        for name in sorted(os.listdir(FIXTURES)):
            with zipfile.ZipFile(os.path.join(FIXTURES, name)) as z:
                crcs = {i.filename: i.CRC for i in z.infolist()}
            for method, flags, size, data, entry in zip_entries(os.path.join(FIXTURES, name)):
                cases.append((f"{name}:{entry}", method, flags, size, data, crcs[entry]))
        manifest = os.path.join(tmp, "manifest.txt")
        with open(manifest, "w") as m:
            for i, (label, method, flags, size, data, crc) in enumerate(cases):
                with open(os.path.join(tmp, f"in{i}"), "wb") as f:
                    f.write(data)
                m.write(f"{method} {flags} {size} in{i} -\n")
        exe = os.path.join(BIN, "tests", "method_decode.exe")
        run = subprocess.run([os.path.join(SCRIPTS, "wine-run"), exe, "manifest.txt"], cwd=tmp,
                             capture_output=True, text=True)
        check(run.returncode == 0, f"method_decode exit {run.returncode}: {run.stderr}")
        lines = run.stdout.replace("\r", "").split("\n")
        for i, (label, method, flags, size, data, crc) in enumerate(cases):
            if i >= len(lines) or not lines[i]:
                check(False, f"{label}: no result")
                continue
            result, out_crc, count, _ = lines[i].split()
            check(result == "0" and int(out_crc, 16) == crc and int(count) == size,
                  f"{label} (method {method}): result {result}, {count} of {size} bytes, "
                  f"crc {out_crc} (want {crc:08x})")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
