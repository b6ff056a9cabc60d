#!/usr/bin/env python3
"""Round trips of the Deflate decoder against the oracles.

Raw streams from Python's zlib (every level, every strategy, the smallest and
largest memory level) and the entries of Zip archives written by Info-ZIP zip
(-0 to -9) and 7-Zip (Deflate and Deflate64) are decoded by both builds of the
decoder (engine and stub, through method_decode and method_decode_stub); each
output must equal the source bytes and its CRC-32 the source's.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

BIN = os.environ.get("TK_BINARY_DIR", ".")
SCRIPTS = os.environ.get("TK_SCRIPTS", os.path.join(os.path.dirname(__file__), "../../scripts"))
WINE_RUN = os.path.join(SCRIPTS, "wine-run")


def corpus():
    rnd = random.Random(1951)
    words = [bytes(rnd.choice(b"etaoinshrdlu") for _ in range(rnd.randint(1, 9))) for _ in range(400)]
    text = b" ".join(rnd.choice(words) for _ in range(300000))[:2_500_000]
    binary = bytes(rnd.getrandbits(8) for _ in range(200_000))
    mixed = b"".join(
        (bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 300))) if rnd.random() < 0.3
         else rnd.choice(words) * rnd.randint(1, 400))
        for _ in range(3000))
    runs = b"".join(bytes([rnd.getrandbits(8)]) * rnd.randint(1, 70000) for _ in range(40))
    return {
        "empty": b"",
        "one": b"x",
        "text": text,
        "binary": binary,
        "mixed": mixed,
        "runs": runs,
    }


def raw_deflate(data, level, strategy, mem_level):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, mem_level, strategy)
    return c.compress(data) + c.flush()


def zip_entries(path):
    """(method, flags, size, raw data, name) of every entry of a Zip archive."""
    out = []
    with open(path, "rb") as f, zipfile.ZipFile(path) as z:
        for info in z.infolist():
            f.seek(info.header_offset)
            header = f.read(30)
            name_len, extra_len = struct.unpack("<HH", header[26:30])
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out.append((info.compress_type, info.flag_bits, info.file_size,
                        f.read(info.compress_size), info.filename))
    return out


def main():
    sources = corpus()
    cases = []  # (label, method, flags, size, data, expected)

    strategies = {"default": zlib.Z_DEFAULT_STRATEGY, "filtered": zlib.Z_FILTERED,
                  "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE, "fixed": zlib.Z_FIXED}
    for name, src in sources.items():
        sample = src if name != "text" else src[:600_000]
        for level in range(10):
            cases.append((f"zlib {name} level {level}", 8, 0, len(sample),
                          raw_deflate(sample, level, zlib.Z_DEFAULT_STRATEGY, 8), sample))
        for sname, strategy in strategies.items():
            for mem_level in (1, 9):
                cases.append((f"zlib {name} {sname} memLevel {mem_level}", 8, 0, len(sample),
                              raw_deflate(sample, 6, strategy, mem_level), sample))
    # The whole text: output far beyond the engine's 1 MiB window.
    cases.append(("zlib text whole", 8, 0, len(sources["text"]),
                  raw_deflate(sources["text"], 9, zlib.Z_DEFAULT_STRATEGY, 9), sources["text"]))

    with tempfile.TemporaryDirectory(prefix="tk-inflate-") as tmp:
        files = os.path.join(tmp, "src")
        os.mkdir(files)
        for name, src in sources.items():
            with open(os.path.join(files, name), "wb") as f:
                f.write(src)
        names = sorted(sources)

        def add_archive(label, path):
            for method, flags, size, data, entry in zip_entries(path):
                cases.append((f"{label} {entry}", method, flags, size, data, sources[entry]))

        for level in range(10):
            path = os.path.join(tmp, f"zip{level}.zip")
            subprocess.run(["zip", "-q", "-X", f"-{level}", path] + names, cwd=files, check=True)
            add_archive(f"zip -{level}", path)
        for method in ("Deflate", "Deflate64"):
            for mx in (1, 9):
                path = os.path.join(tmp, f"7z-{method}-{mx}.zip")
                subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", f"-mm={method}", f"-mx={mx}",
                                path] + names, cwd=files, check=True)
                add_archive(f"7z {method} -mx{mx}", path)

        methods_seen = {c[1] for c in cases}
        assert {0, 8, 9} <= methods_seen, methods_seen
        assert any(c[1] == 9 and c[3] > 65536 for c in cases), "no Deflate64 entry over 64 KiB"

        decode_cases = [c for c in cases if c[1] in (8, 9)]
        failures = 0
        for tool in ("method_decode", "method_decode_stub"):
            manifest = os.path.join(tmp, f"{tool}.txt")
            with open(manifest, "w") as m:
                for i, (label, method, flags, size, data, expected) in enumerate(decode_cases):
                    with open(os.path.join(tmp, f"in{i}"), "wb") as f:
                        f.write(data)
                    m.write(f"{method} {flags} {size} in{i} out{i}\n")
            exe = os.path.join(BIN, "tests", tool + ".exe")
            run = subprocess.run([WINE_RUN, exe, os.path.basename(manifest)], cwd=tmp,
                                 capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{tool}: exit {run.returncode}\n{run.stderr}")
                return 1
            lines = run.stdout.replace("\r", "").split("\n")
            for i, (label, method, flags, size, data, expected) in enumerate(decode_cases):
                result, crc, count, _ = lines[i].split()
                with open(os.path.join(tmp, f"out{i}"), "rb") as f:
                    output = f.read()
                ok = (result == "0" and output == expected
                      and int(crc, 16) == zlib.crc32(expected) and int(count) == len(expected))
                if not ok:
                    failures += 1
                    print(f"FAIL {tool}: {label}: result {result}, {len(output)} of "
                          f"{len(expected)} bytes, crc {crc}")
        total = 2 * len(decode_cases)
        print(f"{total - failures} passed, {failures} failed")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
