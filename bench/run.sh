#!/usr/bin/env bash
# Builds the x86_64 benchmarks and runs each under wine64; every line shows
# our figure beside the peer's from the same run, and the ratio (>1: ours is faster).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build/x86_64 -G Ninja --toolchain cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null
ninja -C build/x86_64 >/dev/null
for prog in build/x86_64/bench/*.exe; do
  [ "$(basename "$prog")" = methbench.exe ] && continue
  echo "== $(basename "$prog" .exe)"
  scripts/wine-run "$prog" "$@" | tr -d '\r'
done

# The methods over a mixed corpus made from this machine's files: text,
# source, a program and already-compressed data.
corpus=build/x86_64/bench/corpus
mkdir -p "$corpus"
cat /usr/share/doc/*/copyright 2>/dev/null | head -c 2000000 >"$corpus/text.txt"
cat methods/*.cpp methods/*.h /usr/include/*.h 2>/dev/null | head -c 2000000 >"$corpus/source.txt"
head -c 3000000 "$(command -v cmake)" >"$corpus/binary.bin"
cat /usr/share/doc/*/changelog*.gz 2>/dev/null | head -c 1000000 >"$corpus/compressed.gz"
cat "$corpus"/text.txt "$corpus"/source.txt "$corpus"/binary.bin "$corpus"/compressed.gz \
  >"$corpus/mixed.bin"
echo "== methbench (mixed corpus, $(stat -c %s "$corpus/mixed.bin") bytes)"
for level in 1 6 9; do
  scripts/wine-run build/x86_64/bench/methbench.exe speed 8 $level "$corpus/mixed.bin" | tr -d '\r'
done
echo "== methbench (Deflate64 against Deflate, level 9, text)"
for method in 8 9; do
  scripts/wine-run build/x86_64/bench/methbench.exe speed $method 9 "$corpus/text.txt" | tr -d '\r'
done

# The ciphers' peer: 7-Zip storing 64 MiB with and without encryption, one
# thread; the difference is its encryption time (with AES instructions when
# the processor has them, which ours does not use).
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
