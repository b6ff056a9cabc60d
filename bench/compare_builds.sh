#!/usr/bin/env bash
# The benchmarks that a change of structure must leave as they were
# (methbench, reader_bench, span_bench, build_bench), run for two x86_64
# build folders in turns within one run, so that both meet the same load:
#
#   bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD [TURNS]
#
# Each build's own programs run (the folder may hold an older tree's
# build), driven by this checkout's scripts in its one Wine session, as
# run.sh runs them. TURNS (default 2) rounds, each running every benchmark on
# BEFORE, then AFTER; every line is labelled with its build and turn.
# methbench takes run.sh's mixed corpus, which is made first when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
before=$(cd "${1:?usage: bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD [TURNS]}" && pwd)
after=$(cd "${2:?usage: bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD [TURNS]}" && pwd)
turns=${3:-2}

corpus=build/x86_64/bench/corpus
[ -f "$corpus/mixed.bin" ] || bench/make_corpus.sh "$corpus"

label() { sed "s/^/[$1 turn $2] /"; }

for turn in $(seq "$turns"); do
  for side in before after; do
    build=${!side}
    for level in 1 6 9; do
      scripts/wine-run "$build/bench/methbench.exe" speed 8 "$level" "$corpus/mixed.bin" |
        tr -d '\r' | label "$side methbench" "$turn"
    done
  done
  for side in before after; do
    build=${!side}
    scripts/wine-run "$build/bench/reader_bench.exe" | tr -d '\r' | label "$side reader_bench" "$turn"
  done
  for side in before after; do
    python3 bench/span_bench.py --build "${!side}" | label "$side span_bench" "$turn"
  done
  for side in before after; do
    python3 bench/build_bench.py --build "${!side}" | label "$side build_bench" "$turn"
  done
done
