#!/usr/bin/env python3
"""Splitting a 2 GiB file into parts of 100 MiB through the span writer
(span_bench.exe, timed inside the program) beside `cp` of the same file
on the same file system, in turns, best of three each. The goal: at
least 80 % of cp's speed, with memory bounded by the writer's buffer (the
peak private bytes of the splitting process are shown). Wine's own file
calls set a floor that cp does not pay: the same run also times a plain
copy by ReadFile and WriteFile of 1 MiB under Wine (span_bench.exe
"plain"), and the split is shown against it too. After the last split the
parts are checked: all but the last of the part size, and joined they are
the source.

    python3 bench/span_bench.py [--build DIR] [--mib N] [--part-mib N]

The source stays in <build>/bench/span between runs; parts and copies are
removed."""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')
ROUNDS = 3


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def make_source(path, mib):
    if os.path.exists(path) and os.path.getsize(path) == mib << 20:
        return
    block = os.urandom(16 << 20)
    with open(path + '.part', 'wb') as f:
        for i in range(mib // 16):
            f.write(block[i % 7:] + block[:i % 7])
    os.replace(path + '.part', path)


def digest_of(paths):
    h = hashlib.sha256()
    for path in paths:
        with open(path, 'rb') as f:
            while chunk := f.read(1 << 24):
                h.update(chunk)
    return h.hexdigest()


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--mib', type=int, default=2048)
    ap.add_argument('--part-mib', type=int, default=100)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.join(build, 'bench', 'span')
    parts = os.path.join(folder, 'parts')
    copies = os.path.join(folder, 'copies')
    os.makedirs(folder, exist_ok=True)
    source = os.path.join(folder, 'source-%d.bin' % args.mib)
    make_source(source, args.mib)
    bench = os.path.join(build, 'bench', 'span_bench.exe')

    def program(part):
        run = subprocess.run([WINE_RUN, bench, windows_path(source),
                              windows_path(parts if part != 'plain' else copies), part],
                             capture_output=True, text=True)
        found = re.search(r'seconds ([0-9.]+) peak_kib (\d+)', run.stdout)
        if run.returncode != 0 or not found:
            sys.exit('span_bench: ' + run.stdout + run.stderr)
        return float(found.group(1)), int(found.group(2))

    def cp():
        start = time.perf_counter()
        subprocess.run(['cp', source, os.path.join(copies, 'copy.bin')], check=True)
        return time.perf_counter() - start, 0

    best = {'split': 1e9, 'cp': 1e9, 'plain': 1e9}
    peak = 0
    sides = [('split', lambda: program(str(args.part_mib))), ('cp', cp),
             ('plain', lambda: program('plain'))]
    try:
        # The split goes last in every round, so that its parts are there
        # for the check; the peers change places.
        for round_ in range(ROUNDS):
            order = [sides[1 + (round_ + i) % 2] for i in range(2)] + [sides[0]]
            for name, side in order:
                fresh(copies)
                if name == 'split':
                    fresh(parts)
                seconds, kib = side()
                best[name] = min(best[name], seconds)
                peak = max(peak, kib)
        names = sorted(n for n in os.listdir(parts) if n != 'a.zip') + ['a.zip']
        paths = [os.path.join(parts, n) for n in names]
        whole = all(os.path.getsize(p) == args.part_mib << 20 for p in paths[:-1])
        if not whole or digest_of(paths) != digest_of([source]):
            sys.exit('span_bench: the parts are not the source cut in pieces')
    finally:
        shutil.rmtree(parts, ignore_errors=True)
        shutil.rmtree(copies, ignore_errors=True)

    mb = (args.mib << 20) / 1e6
    title = 'split %d MiB, %d parts' % (args.mib, len(names))
    for peer, label in (('cp', 'cp'), ('plain', 'Wine copy')):
        print('%-28s ours %10.1f MB/s   %-9s %8.1f MB/s   ratio %.2f'
              % (title, mb / best['split'], label, mb / best[peer], best[peer] / best['split']))
    print('  peak private memory of the splitting process %d KiB' % peak)
    print('  goal (80 %% of cp, memory bounded by one buffer): %s'
          % ('met' if best['cp'] >= 0.8 * best['split'] else 'not met'))


if __name__ == '__main__':
    main()
