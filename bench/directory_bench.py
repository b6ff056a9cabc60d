#!/usr/bin/env python3
"""The zip side's directory reader over an archive of 100,000 small
entries (goal: at most 2 s under Wine, under 100 MB peak private bytes),
beside `unzip -l` of the same archive in the same run.

    python3 bench/directory_bench.py [--build DIR] [--entries N]

The archive is kept in <build>/bench/directory between runs."""
import argparse
import os
import subprocess
import sys
import zipfile

from scan_bench import best, windows_path

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')


def make(path, entries):
    if os.path.exists(path):
        return path
    with zipfile.ZipFile(path + '.part', 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(entries):
            z.writestr('folder%03d/entry%06d.txt' % (i // 1000, i), b'entry %d\n' % i * 8)
    os.replace(path + '.part', path)
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--entries', type=int, default=100000)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.join(build, 'bench', 'directory')
    os.makedirs(folder, exist_ok=True)
    archive = make(os.path.join(folder, 'entries-%d.zip' % args.entries), args.entries)
    bench = os.path.join(build, 'bench', 'directory_bench.exe')
    run = subprocess.run([WINE_RUN, bench, windows_path(archive)],
                         capture_output=True, text=True)
    sys.stdout.write(run.stdout.replace('\r', ''))
    print('peer: unzip -l                  %8.3f s' % best(['unzip', '-l', archive]))
    print('(%.1f MB archive)' % (os.path.getsize(archive) / 1e6))


if __name__ == '__main__':
    main()
