#!/usr/bin/env bash
# The methods' mixed corpus, made from this machine's files: text, source,
# a program and already-compressed data, each alone and joined in mixed.bin.
#
#   bench/make_corpus.sh FOLDER
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
corpus=${1:?usage: bench/make_corpus.sh FOLDER}
mkdir -p "$corpus"
# (cat stops on a closed pipe once head has its bytes: not a failure.)
{ cat /usr/share/doc/*/copyright 2>/dev/null || true; } | head -c 2000000 >"$corpus/text.txt"
{ cat "$top"/methods/*.cpp "$top"/methods/*.h /usr/include/*.h 2>/dev/null || true; } |
  head -c 2000000 >"$corpus/source.txt"
head -c 3000000 "$(command -v cmake)" >"$corpus/binary.bin"
{ cat /usr/share/doc/*/changelog*.gz 2>/dev/null || true; } | head -c 1000000 >"$corpus/compressed.gz"
cat "$corpus"/text.txt "$corpus"/source.txt "$corpus"/binary.bin "$corpus"/compressed.gz \
  >"$corpus/mixed.bin"
