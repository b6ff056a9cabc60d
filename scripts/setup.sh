#!/usr/bin/env bash
# Takes a fresh Debian 12 machine (as root) to a working build and test.
# Idempotent: a second run installs nothing and downloads nothing.
#
# Installs the cross compilers (both targets), wine64 (the 32-bit loader
# cannot run on this kernel) with Wine's own fonts (title-bar buttons and
# dialog font as on Windows), Xvfb, cmake/ninja, Debian's GoogleTest source,
# chmcmd (fp-utils: compiles the builder's help file),
# zlib for Windows and libdeflate (benchmarks only: the decoders' peers), the
# Zip oracles and those of TAR, gzip, Unix compress and MS-compress, and
# fetches Debian's bzip2 and libdeflate source packages (built by CMake,
# never committed: bzip2 for the engine, libdeflate for the Windows
# benchmark; that needs deb-src entries, which are added to APT's sources
# when missing).
set -euo pipefail

DEPS_DIR=${TK_DEPS_DIR:-/opt/tarlok-deps}
BZIP2_ORIG=bzip2_1.0.8.orig.tar.gz
BZIP2_SHA256=ab5a03176ee106d3f0fa90e381da478ddae405918153cca248e682cd0c4a2269
LIBDEFLATE_ORIG=libdeflate_1.14.orig.tar.gz
LIBDEFLATE_SHA256=89e7df898c37c3427b0f39aadcf733731321a278771d20fc553f92da8d4808ac

PACKAGES=(
  cmake ninja-build googletest
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine64 xvfb fonts-liberation fonts-wine libx11-6
  zip unzip p7zip-full 7zip bzip2 python3 python3-cryptography
  libz-mingw-w64-dev libdeflate-dev zlib1g-dev g++
  fp-utils
  clang libclang-rt-14-dev
  # The oracles of the other formats: gzip, Unix compress, MS-compress, tar.
  gzip ncompress mscompress tar
)

if [ "$(id -u)" != 0 ]; then
  echo "setup.sh: run as root (it installs Debian packages)" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update() {
  if [ $updated = 0 ]; then
    apt-get update -qq
    updated=1
  fi
}

# One query for all packages: the demo runs this before every run.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
            awk '/ install ok installed$/ {print $1}' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  grep -qx "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  apt_update
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source packages: a fresh Debian has no deb-src entries; derive them from
# the deb entries it has.
fetch_source() {  # package, orig tarball, its SHA-256
  if echo "$3  $DEPS_DIR/$2" | sha256sum -c --status 2>/dev/null; then
    return
  fi
  if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >/etc/apt/sources.list.d/tarlok-deb-src.sources
    elif [ -f /etc/apt/sources.list ]; then
      grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
        >/etc/apt/sources.list.d/tarlok-deb-src.list
    fi
    updated=0
  fi
  apt_update
  mkdir -p "$DEPS_DIR"
  (cd "$DEPS_DIR" && apt-get source --download-only "$1" >/dev/null 2>&1)
  if ! echo "$3  $DEPS_DIR/$2" | sha256sum -c --status; then
    echo "setup.sh: $DEPS_DIR/$2 is missing or does not match its SHA-256" >&2
    exit 1
  fi
}
fetch_source bzip2 "$BZIP2_ORIG" "$BZIP2_SHA256"
fetch_source libdeflate "$LIBDEFLATE_ORIG" "$LIBDEFLATE_SHA256"

echo "setup.sh: the machine is ready"
