#!/usr/bin/env bash
# The main job: builds everything, turns a Zip archive (the argument, or a
# sample made from this checkout) into a self-extracting file and runs it
# under Wine as a recipient would: opening message, dialog, Unzip. Writes the
# files, screenshots and the extracted tree to out/demo/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ "$(id -u)" = 0 ] && scripts/setup.sh

for arch in i686 x86_64; do
  cmake -S . -B "build/$arch" -G Ninja --toolchain "cmake/toolchain-$arch-w64-mingw32.cmake" >/dev/null
  ninja -C "build/$arch" >/dev/null
done

archive=${1:+$(realpath "$1")}
python3 scripts/demo.py build ${archive:+"$archive"}
