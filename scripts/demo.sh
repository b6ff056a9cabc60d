#!/usr/bin/env bash
# The main job: builds everything, then makes a self-extracting file from a
# sample Zip archive and runs it under Wine, showing what it extracted.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ "$(id -u)" = 0 ] && scripts/setup.sh

for arch in i686 x86_64; do
  cmake -S . -B "build/$arch" -G Ninja --toolchain "cmake/toolchain-$arch-w64-mingw32.cmake" >/dev/null
  ninja -C "build/$arch"
done

echo
echo "Deliverables (i686):"
find build/i686 -path '*/CMakeFiles' -prune -o \( -name 'TKBUILD.exe' -o -name 'TKARC.dll' -o -name 'sfxstub-*.exe' \) -print |
  sort | while read -r f; do printf '  %-50s %8d bytes\n' "$f" "$(stat -c %s "$f")"; done
