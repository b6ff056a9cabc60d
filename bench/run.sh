#!/usr/bin/env bash
# Builds the x86_64 benchmarks and runs each under wine64; every line shows
# our figure beside the peer's from the same run, and the ratio (>1: ours is faster).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build/x86_64 -G Ninja --toolchain cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null
ninja -C build/x86_64 >/dev/null
for prog in build/x86_64/bench/*.exe; do
  echo "== $(basename "$prog" .exe)"
  scripts/wine-run "$prog" "$@" | tr -d '\r'
done
