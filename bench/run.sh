#!/usr/bin/env bash
# Builds the x86_64 benchmarks and runs each under wine64; every line shows
# our figure beside the peer's from the same run, and the ratio (>1: ours is faster).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
scripts/build x86_64 >/dev/null
# The programs that take arguments run further down (methbench), under
# stub_bench.py (stubrun, filefloor), progress_bench.py (progressrun) or
# unzip_bench.py (unzip_bench).
for prog in build/x86_64/bench/*.exe; do
  case "$(basename "$prog")" in methbench.exe | stubrun.exe | filefloor.exe | progressrun.exe | wizardrun.exe | scan_bench.exe | span_bench.exe | zipsplit_bench.exe | unzip_bench.exe) continue ;; esac
  echo "== $(basename "$prog" .exe)"
  scripts/wine-run "$prog" "$@" | tr -d '\r'
done

# The methods over a mixed corpus made from this machine's files: text,
# source, a program and already-compressed data.
corpus=build/x86_64/bench/corpus
bench/make_corpus.sh "$corpus"
# The first 32 MiB of a tar of /usr/include: source text, mostly headers.
tar -C / -cf - usr/include 2>/dev/null | head -c 33554432 >"$corpus/include.tar" || true

# The decoders beside zlib and libdeflate: first natively (bench/native, the
# same sources built for this machine, in one process without Wine), the
# goals' figures, then the Windows build under Wine.
native=build/native
if [ ! -f "$native/CMakeCache.txt" ]; then
  cmake -S bench/native -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
ninja -C "$native" methbench >/dev/null
echo "== methbench natively (libdeflate $(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' /usr/include/libdeflate.h), goals: >= 0.9 x libdeflate, >= 2.5 x zlib)"
for file in mixed.bin include.tar; do
  echo "-- $file"
  for level in 1 6 9; do
    "$native/methbench" speed 8 $level "$corpus/$file"
  done
done
echo "-- Deflate64 against Deflate, level 9 (goal: within 10 %)"
"$native/methbench" speed 9 9 "$corpus/mixed.bin"
"$native/methbench" speed 9 9 "$corpus/text.txt"

echo "== methbench under Wine (mixed corpus, $(stat -c %s "$corpus/mixed.bin") bytes)"
for level in 1 6 9; do
  scripts/wine-run build/x86_64/bench/methbench.exe speed 8 $level "$corpus/mixed.bin" | tr -d '\r'
done
echo "== methbench under Wine (Deflate64 against Deflate, level 9, text)"
scripts/wine-run build/x86_64/bench/methbench.exe speed 9 9 "$corpus/text.txt" | tr -d '\r'

# The ciphers' peer: 7-Zip storing 64 MiB with and without encryption, one
# thread; the difference is its encryption time (with the AES and SHA
# instructions when the processor has them, as ours uses them).
echo "== 7-Zip encryption of 64 MiB (peer of crypt_bench)"
head -c 67108864 /dev/urandom >"$corpus/random64.bin"
python3 - "$corpus" <<'PY'
import os, subprocess, sys, time
corpus = sys.argv[1]
def seconds(*switches):
    out = os.path.join(corpus, "enc.zip")
    best = 1e9
    for _ in range(3):
        if os.path.exists(out):
            os.remove(out)
        start = time.perf_counter()
        subprocess.run(["7z", "a", "-tzip", "-mx0", "-mmt1", *switches, out,
                        os.path.join(corpus, "random64.bin")], check=True, capture_output=True)
        best = min(best, time.perf_counter() - start)
    return best
plain = seconds()
for m in ("-mem=AES128", "-mem=AES256", "-mem=ZipCrypto"):
    print("7-Zip %-14s %8.1f MB/s" % (m, 64 / max(seconds(m, "-pbench") - plain, 1e-6)))
PY

# PPMd and bzip2 beside their peers with the same parameters, one thread:
# 7-Zip's PPMd (level 5: order 4, 10 MB; level 9: order 8, 50 MB; restart
# method 0) and the bzip2 tool at level 9 (compress, then decompress). Ours
# natively (the goal's figure, beside 7-Zip's) and under Wine.
echo "== methbench PPMd and bzip2 (mixed corpus), peers timed on the same file"
for level in 5 9; do
  "$native/methbench" speed 98 $level "$corpus/mixed.bin" | tee "$corpus/ppmd-native-$level.txt"
  scripts/wine-run build/x86_64/bench/methbench.exe speed 98 $level "$corpus/mixed.bin" | tr -d '\r'
done
scripts/wine-run build/x86_64/bench/methbench.exe speed 12 9 "$corpus/mixed.bin" | tr -d '\r'
python3 - "$corpus" <<'PY'
import ctypes, os, re, subprocess, sys, time
corpus = sys.argv[1]
src = os.path.join(corpus, "mixed.bin")
mb = os.path.getsize(src) / 1e6
def best(cmd, before=None, **kw):
    t = 1e9
    for _ in range(3):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(cmd, check=True, **kw)
        t = min(t, time.perf_counter() - start)
    return t
out = os.path.join(corpus, "ppmd.zip")
def remove_out():
    if os.path.exists(out):
        os.remove(out)
# The Linux 7z asks for transparent huge pages for its model memory (where
# /sys/kernel/mm/transparent_hugepage/enabled allows it), which saves much
# of the model's TLB misses; Wine gives a Windows program 4 KiB pages (it
# refuses MEM_LARGE_PAGES). The second line is 7-Zip on 4 KiB pages too
# (huge pages turned off for the process), like for like with ours.
libc = ctypes.CDLL(None, use_errno=True)
def small_pages():
    libc.prctl(41, 1, 0, 0, 0)  # PR_SET_THP_DISABLE, inherited through exec
for level, order, memory in ((5, 4, 10), (9, 8, 50)):
    with open(os.path.join(corpus, "ppmd-native-%d.txt" % level)) as f:
        ours = float(re.search(r"decode +([0-9.]+) MB/s", f.read()).group(1))
    for pages, pre in (("", None), (", 4 KiB pages", small_pages)):
        t_pack = best(["7z", "a", "-tzip", "-mm=PPMd", "-mx=5", f"-mo={order}", f"-mmem={memory}m",
                       "-mmt1", out, src], before=remove_out, capture_output=True, preexec_fn=pre)
        t_test = best(["7z", "t", "-mmt1", out], capture_output=True, preexec_fn=pre)
        print("7-Zip PPMd order %d, %d MB%s: %d bytes, compress %8.1f MB/s   decompress %8.1f MB/s"
              "   ours natively/7-Zip %.2f (goal >= 1)"
              % (order, memory, pages, os.path.getsize(out), mb / t_pack, mb / t_test,
                 ours / (mb / t_test)))
bz = os.path.join(corpus, "mixed.bz2")
t_pack = best(["bzip2", "-c", "-9", src], stdout=subprocess.DEVNULL)
with open(bz, "wb") as f:
    subprocess.run(["bzip2", "-c", "-9", src], stdout=f, check=True)
t_unpack = best(["bzip2", "-dc", bz], stdout=subprocess.DEVNULL)
print("bzip2 -9: %d bytes, compress %8.1f MB/s   decompress %8.1f MB/s"
      % (os.path.getsize(bz), mb / t_pack, mb / t_unpack))
PY

# The i686 deliverables' sizes against their goals, when that build is there
# (scripts/build i686); with TK_STUBS_BEFORE naming an earlier i686 build
# folder, each configuration's size there and the change too.
if [ -d build/i686/sfxstub ]; then
  echo "== stub sizes (i686)"
  python3 scripts/check-stubs.py build/i686 ${TK_STUBS_BEFORE:+--before "$TK_STUBS_BEFORE"} |
    grep -E '^(stub |sfxstub-|size goal)'
fi

# Extraction by the stub of a 100 MB mixed archive per method, against unzip
# and 7-Zip on the same archives (bench/stub_bench.py).
echo "== stub extraction (100 MB mixed corpus)"
python3 bench/stub_bench.py --build build/x86_64

# The builder's start to its first box (no engine beside it) and its memory
# there, beside a trivial program's run (bench/builder_bench.py).
echo "== builder start"
python3 bench/builder_bench.py --build build/x86_64

# The builder's installation commands and its settings dump, beside a
# trivial program's run and reg export (bench/setup_bench.py).
echo "== builder setup commands"
python3 bench/setup_bench.py --build build/x86_64

# The builder's archive scan over 1 GiB, beside unzip -l and cat, and its
# text block and option string (bench/scan_bench.py).
echo "== builder archive scan"
python3 bench/scan_bench.py --build build/x86_64

# The zip side's directory reader over 100,000 entries, beside unzip -l
# (bench/directory_bench.py).
echo "== zip side directory reader"
python3 bench/directory_bench.py --build build/x86_64

# The span writer splitting 2 GiB into parts of 100 MiB beside cp of the
# same file (bench/span_bench.py).
echo "== split into parts"
python3 bench/span_bench.py --build build/x86_64

# The builder's whole build of 1 GiB beside CopyFile of it, and its peak
# memory at 100 MiB and 1 GiB (bench/build_bench.py).
echo "== build of a 1 GiB archive"
python3 bench/build_bench.py --build build/x86_64

# The progress dialog of a spanned build of the same archive: the longest
# time its meter stands still, and Cancel pressed during the copy until the
# builder has ended (bench/progress_bench.py).
echo "== progress dialog: meter and Cancel"
python3 bench/progress_bench.py --build build/x86_64

# The wizard: a page switch beside CreateDialogIndirectParam of the same
# template, and its build of 1 GiB beside the command line's, the frame
# probed throughout (bench/wizard_bench.py).
echo "== wizard: page switch and build"
python3 bench/wizard_bench.py --build build/x86_64

# zipsplit mode 8 beside CopyFileW of the same archive, 30 and 300 MiB
# (bench/zipsplit_bench.py).
echo "== zipsplit mode 8"
python3 bench/zipsplit_bench.py --build build/x86_64

# redozip re-encrypting 1 GiB of stored entries with AES-256 beside cmd's
# copy /b of the same archive and crypt_bench's AES cost, and the peak
# memory at 100 MiB and 1 GiB (bench/redo_bench.py).
echo "== redozip: re-encryption"
python3 bench/redo_bench.py --build build/x86_64

# glue joining 1 GiB in eleven parts beside cmd's copy /b of the same
# parts, and the peak memory of both at 100 MiB and 1 GiB
# (bench/glue_bench.py).
echo "== glue: joining split parts"
python3 bench/glue_bench.py --build build/x86_64

# The uncompress export: gzip, compress and MS-compress files and a TAR of
# 20,000 files beside gzip -dc, compress -dc, msexpand and tar x, with the
# peak private memory (bench/uncompress_bench.py).
echo "== uncompress: gzip, compress, MS-compress, TAR"
python3 bench/uncompress_bench.py --build build/x86_64

# The zip export (tkhost zip) beside zip, 7-Zip, zlib and libdeflate: sizes
# and speeds at levels 6 and 9, PPMd, a file added to a 2 GiB archive, the
# peak memory (bench/zip_bench.py).
echo "== zip"
python3 bench/zip_bench.py --build build/x86_64

# zipfix of a 1 GiB archive without its directory beside unzip -t of the
# intact archive and zip -FF of the same damage, and its peak memory at
# 100 MiB and 1 GiB (bench/repair_bench.py).
echo "== zipfix: repairing an archive without its directory"
python3 bench/repair_bench.py --build build/x86_64 --mib 1640

# The engine's unzip run beside unzip: testing and extracting a 1 GiB entry
# and 20,000 small files, and its peak working set over a 5 GiB Zip64
# archive and 100,000 entries (bench/unzip_bench.py).
echo "== unzip: extraction and test mode"
python3 bench/unzip_bench.py --build build/x86_64

# The structure report (unzip run mode 2) of 10,000 entries beside zipinfo -v
# of the same archive, with Wine's start-up (bench/report_bench.py).
echo "== structure report"
python3 bench/report_bench.py --build build/x86_64

# The zip run writing three discs through tkhost's scripted writer beside
# the same run split into parts: processor time against wall time and peak
# private memory (bench/disc_bench.py).
echo "== zip to three discs"
python3 bench/disc_bench.py --build build/x86_64

# The demo on this built tree, from a stopped Wine session to the
# recipient's dialog (goal: within 3 s; it writes out/demo/ as always),
# beside the start of the session alone (display, server, desktop), which
# it includes. Both in the benchmarks' own session, whose prefix
# stub_bench.py has made.
echo "== demo start (built tree, Wine session stopped)"
export TK_WINE_SESSION=bench
scripts/wine-session stop
bash scripts/demo.sh | grep "dialog is up"
start=$(date +%s%N)
scripts/wine-session start build/x86_64/tests/keepdesk.exe >/dev/null
echo "Wine session start alone: $((($(date +%s%N) - start) / 1000000)) ms"
scripts/wine-session stop
