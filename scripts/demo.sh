#!/usr/bin/env bash
# The main job: builds what it runs (see demo.py), turns a Zip archive (the
# argument, or a sample made from this checkout) into a self-extracting file
# and runs it under Wine as a recipient would: opening message, dialog,
# Unzip. Writes the files, screenshots and the extracted tree to out/demo/
# (see demo.py for what it checks and its exit codes).
set -euo pipefail
TK_DEMO_START=$(date +%s.%N)
export TK_DEMO_START
top=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" = 0 ]; then
  "$top/scripts/setup.sh"
fi
exec python3 "$top/scripts/demo.py" "$@"
