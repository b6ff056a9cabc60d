#!/usr/bin/env bash
# Sets up the machine if needed, builds both targets and runs every test.
#   i686   (the deliverable): compiled, images checked (this machine cannot run it)
#   x86_64 (same sources):    compiled, every test run under wine64
# Ends with ctest's summary line of the x86_64 run; exits non-zero on any failure.
# A test that leaves a file or folder in the Wine prefix's C:\ or Temp
# folder (or takes one away) is named in a warning after that line: the
# script lists both folders before and after the tests.
#
# The Wine session that the tests start (display, server, desktop holder)
# ends with this script, unless TK_KEEP_WINE=1 asks to keep it; a session
# that was up before is left as it was. TK_JOBS sets the parallel jobs
# (default: one per processor).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

if [ "$(id -u)" = 0 ]; then
  scripts/setup.sh
fi

if [ "${TK_KEEP_WINE:-}" != 1 ] && ! scripts/wine-session running; then
  trap 'scripts/wine-session stop >/dev/null 2>&1 || true' EXIT
fi

jobs=${TK_JOBS:-$(nproc)}
scripts/build i686 -j "$jobs"
scripts/build x86_64 -j "$jobs"

(cd build/i686 && ctest --output-on-failure -j "$jobs")

drive_c=$(scripts/wine-session root)/prefix/drive_c
prefix_names() {
  { ls -1A "$drive_c" | sed 's/^/C:\\/'
    ls -1A "$drive_c/users/$(id -un)/Temp" | sed 's/^/Temp\\/'; } 2>/dev/null | sort
}
# The prefix is made first, so that its own folders are there before the list.
scripts/wine-session start >/dev/null
before=$(prefix_names)
status=0
(cd build/x86_64 && ctest --output-on-failure -j "$jobs") || status=$?
# diff's status 1 (the lists differ) must not end the script under pipefail.
changed=$({ diff <(echo "$before") <(prefix_names) || true; } | sed -n 's/^> /  left:  /p; s/^< /  taken: /p')
if [ -n "$changed" ]; then
  echo "test.sh: warning: the tests changed the Wine prefix's C:\\ or Temp folder ($drive_c):"
  echo "$changed"
fi
exit $status
