#!/usr/bin/env bash
# Sets up the machine if needed, builds both targets and runs every test.
#   i686   (the deliverable): compiled, images checked (this machine cannot run it)
#   x86_64 (same sources):    compiled, every test run under wine64
# Ends with ctest's summary line of the x86_64 run; exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

if [ "$(id -u)" = 0 ]; then
  scripts/setup.sh
fi

# CI ends everything it started; keep no server or display behind.
if [ "${CI:-}" = true ]; then
  trap 'scripts/wine-session stop >/dev/null 2>&1 || true' EXIT
fi

jobs=$(nproc)
build() {
  local arch=$1
  cmake -S . -B "build/$arch" -G Ninja --toolchain "cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "build/$arch" -j "$jobs"
}

build i686
build x86_64

(cd build/i686 && ctest --output-on-failure -j "$jobs")
(cd build/x86_64 && ctest --output-on-failure -j "$jobs")
