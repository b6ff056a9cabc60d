#!/usr/bin/env python3
"""PPMd and bzip2 entries against the oracles.

PPMd (method 98), against 7-Zip:
- entries that 7-Zip writes (several orders, memory sizes and both restart
  methods it uses; it shrinks the memory to the file size, so small and
  large files give small and large blocks) decode to the source bytes;
- the same parameters through our encoder give 7-Zip's bytes exactly;
- archives of our entries (levels 5 and 9, and the freeze method 7-Zip does
  not write) test and extract with 7-Zip, except freeze, which it refuses.
bzip2 (method 12):
- our data at level N equals `bzip2 -c -N`;
- archives of our entries test with unzip and 7-Zip;
- entries from `zip -Z bzip2` and 7-Zip decode.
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
TOOL = os.path.join(BIN, "tests", "entry_codec.exe")


def corpus():
    rnd = random.Random(98)
    words = [bytes(rnd.choice(b"etaoinshrdlucmfw") for _ in range(rnd.randint(1, 9)))
             for _ in range(500)]
    text = b" ".join(rnd.choice(words) + (b"\r\n" if rnd.random() < 0.1 else b"")
                     for _ in range(400000))[:2_000_000]
    mixed = b"".join(
        (bytes(rnd.getrandbits(8) for _ in range(rnd.randint(1, 200))) if rnd.random() < 0.2
         else rnd.choice(words) * rnd.randint(1, 50))
        for _ in range(6000))
    table = b"".join(struct.pack("<IHd", i * 7, i % 300, i / 3.0) for i in range(60000))
    return {"text": text, "mixed": mixed, "table": table, "small": text[:3000]}


def zip_entries(path):
    out = []
    with open(path, "rb") as f, zipfile.ZipFile(path) as z:
        for info in z.infolist():
            f.seek(info.header_offset)
            header = f.read(30)
            name_len, extra_len = struct.unpack("<HH", header[26:30])
            f.seek(info.header_offset + 30 + name_len + extra_len)
            out.append((info.filename, info.compress_type, info.file_size, f.read(info.compress_size)))
    return out


def write_zip(path, entries):
    """entries: (name, method, raw data, source bytes)."""
    local = b""
    central = b""
    for name, method, raw, source in entries:
        n = name.encode()
        version = 63 if method == 98 else 46
        fields = struct.pack("<HHHHHIIIHH", version, 0, method, 0, 0x5A21,
                             zlib.crc32(source), len(raw), len(source), len(n), 0)
        central += struct.pack("<IH", 0x02014B50, version) + fields + struct.pack(
            "<HHHII", 0, 0, 0, 0, len(local)) + n
        local += struct.pack("<I", 0x04034B50) + fields + n + raw
    with open(path, "wb") as f:
        f.write(local + central + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries),
                                              len(entries), len(central), len(local), 0))


def run_tool(tmp, jobs):
    manifest = os.path.join(tmp, "jobs.txt")
    with open(manifest, "w") as m:
        m.write("".join(j + "\n" for j in jobs))
    run = subprocess.run([WINE_RUN, TOOL, "jobs.txt"], cwd=tmp, capture_output=True, text=True)
    if run.returncode != 0:
        raise SystemExit(f"entry_codec: exit {run.returncode}\n{run.stderr}")
    return [line.split() for line in run.stdout.replace("\r", "").split("\n") if line]


def read(tmp, name):
    with open(os.path.join(tmp, name), "rb") as f:
        return f.read()


def write(tmp, name, data):
    with open(os.path.join(tmp, name), "wb") as f:
        f.write(data)


def parse_word(raw):
    w = raw[0] | raw[1] << 8
    return (w & 15) + 1, ((w >> 4) & 255) + 1, w >> 12


def main():
    sources = corpus()
    failures = []

    def check(ok, label):
        if not ok:
            failures.append(label)
            print("FAIL", label)

    with tempfile.TemporaryDirectory(prefix="tk-ppmd-bzip2-") as tmp:
        src = os.path.join(tmp, "src")
        os.mkdir(src)
        for name, data in sources.items():
            write(src, name, data)
        names = sorted(sources)

        # --- PPMd from 7-Zip ---------------------------------------------------
        seven = []  # (label, name, raw)
        for mx, mo, mmem in ((1, 2, "1m"), (5, 4, None), (5, 6, "2m"), (7, 8, "1m"),
                             (9, 16, "1m"), (9, 16, "64m"), (6, 3, "256m")):
            path = os.path.join(tmp, f"7z-{mx}-{mo}-{mmem}.zip")
            args = ["7z", "a", "-bd", "-bso0", "-tzip", "-mm=PPMd", f"-mx={mx}", f"-mo={mo}"]
            if mmem:
                args.append(f"-mmem={mmem}")
            subprocess.run(args + [path] + names, cwd=src, check=True)
            for name, method, size, raw in zip_entries(path):
                check(method == 98, f"7z -mx{mx} {name}: stored, not PPMd")
                if method == 98:
                    seven.append((f"7z -mx{mx} -mo{mo} -mmem{mmem} {name}", name, raw))
        words = {parse_word(raw) for _, _, raw in seven}
        check(any(m <= 2 for _, m, _ in words) and any(m >= 16 for _, m, _ in words),
              f"memory sizes covered: {sorted(words)}")
        check({0, 1} <= {r for _, _, r in words}, "restart methods 0 and 1 covered")

        jobs = []
        for i, (label, name, raw) in enumerate(seven):
            write(tmp, f"p{i}.raw", raw)
            order, memory, restart = parse_word(raw)
            jobs.append(f"ppmd-decode {len(sources[name])} p{i}.raw p{i}.out")
            jobs.append(f"ppmd-encode 5 {order} {memory} {restart} src/{name} p{i}.our")
        # Our own parameters, and the freeze method.
        ours = []
        for level, order, memory, restart in ((5, 0, 0, 0), (9, 0, 0, 0), (5, 8, 1, 2)):
            for name in names:
                out = f"o{level}-{order}-{name}.raw"
                jobs.append(f"ppmd-encode {level} {order} {memory} {restart} src/{name} {out}")
                ours.append((level, restart, name, out))
        results = run_tool(tmp, jobs)

        for i, (label, name, raw) in enumerate(seven):
            dec, enc = results[2 * i], results[2 * i + 1]
            expected = sources[name]
            check(dec[0] == "0" and read(tmp, f"p{i}.out") == expected
                  and int(dec[1], 16) == zlib.crc32(expected), f"decode {label}: {dec}")
            check(read(tmp, f"p{i}.our") == raw, f"our bytes differ from {label}")
            check(int(enc[0], 16) == zlib.crc32(expected) and int(enc[1]) == len(expected)
                  and int(enc[2]) == len(raw), f"encoder counts {label}: {enc}")

        for level, restart in ((5, 0), (9, 0), (5, 2)):
            entries = [(name, 98, read(tmp, out), sources[name])
                       for lv, rs, name, out in ours if lv == level and rs == restart]
            path = os.path.join(tmp, f"ours-{level}-{restart}.zip")
            write_zip(path, entries)
            test = subprocess.run(["7z", "t", path], capture_output=True, text=True)
            if restart == 2:
                print(f"7-Zip on the freeze method: exit {test.returncode} (not expected to read it)")
                continue
            check(test.returncode == 0, f"7z t of our level {level} PPMd entries:\n{test.stdout}")
            out_dir = os.path.join(tmp, f"x-{level}")
            subprocess.run(["7z", "x", "-bd", "-bso0", f"-o{out_dir}", path], check=True)
            for name in names:
                check(read(out_dir, name) == sources[name], f"7z x of our level {level} {name}")
        word5 = read(tmp, "o5-0-text.raw")[:2]
        word9 = read(tmp, "o9-0-text.raw")[:2]
        check(word5 == b"\x93\x00" and word9 == b"\x17\x03", f"parameter words {word5} {word9}")

        # --- bzip2 -----------------------------------------------------------------
        jobs = []
        for level in (1, 5, 9):
            for name in names:
                jobs.append(f"bzip2-encode {level} src/{name} b{level}-{name}.raw")
        foreign = []  # (label, name, raw)
        zpath = os.path.join(tmp, "zip-bzip2.zip")
        subprocess.run(["zip", "-q", "-X", "-Z", "bzip2", zpath] + names, cwd=src, check=True)
        for name, method, size, raw in zip_entries(zpath):
            foreign.append((f"zip -Z bzip2 {name}", name, raw, method))
        spath = os.path.join(tmp, "7z-bzip2.zip")
        subprocess.run(["7z", "a", "-bd", "-bso0", "-tzip", "-mm=BZip2", spath] + names, cwd=src,
                       check=True)
        for name, method, size, raw in zip_entries(spath):
            foreign.append((f"7z BZip2 {name}", name, raw, method))
        for i, (label, name, raw, method) in enumerate(foreign):
            check(method == 12, f"{label}: method {method}")
            write(tmp, f"f{i}.raw", raw)
            jobs.append(f"bzip2-decode {len(sources[name])} f{i}.raw f{i}.out")
        results = run_tool(tmp, jobs)

        k = 0
        for level in (1, 5, 9):
            entries = []
            for name in names:
                res = results[k]
                k += 1
                ours = read(tmp, f"b{level}-{name}.raw")
                tool = subprocess.run(["bzip2", "-c", f"-{level}"], input=sources[name],
                                      capture_output=True, check=True).stdout
                check(ours == tool, f"bzip2 level {level} {name}: differs from bzip2 -{level}")
                check(int(res[0], 16) == zlib.crc32(sources[name]) and int(res[2]) == len(ours),
                      f"bzip2 counts level {level} {name}: {res}")
                entries.append((name, 12, ours, sources[name]))
            path = os.path.join(tmp, f"ours-bzip2-{level}.zip")
            write_zip(path, entries)
            check(subprocess.run(["unzip", "-tq", path], capture_output=True).returncode == 0,
                  f"unzip -t of our bzip2 level {level}")
            check(subprocess.run(["7z", "t", path], capture_output=True).returncode == 0,
                  f"7z t of our bzip2 level {level}")
        for i, (label, name, raw, method) in enumerate(foreign):
            res = results[k]
            k += 1
            check(res[0] == "0" and read(tmp, f"f{i}.out") == sources[name], f"decode {label}: {res}")

    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
