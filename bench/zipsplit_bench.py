#!/usr/bin/env python3
"""zipsplit mode 8 beside CopyFileW of the same archive under Wine, in one
process and run (zipsplit_bench.exe), on stored archives of 30 and 300 MiB
(ten entries each). The goal: mode 8 at least 70 % of the copy's speed,
with memory that does not grow with the archive (the peak private bytes of
both runs side by side). The split of the larger archive goes to unzip -t.

    python3 bench/zipsplit_bench.py [--build DIR]

The archives stay in <build>/bench/zipsplit between runs; outputs are
removed."""
import argparse
import os
import re
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def make_archive(path, mib):
    if os.path.exists(path):
        return
    block = os.urandom((mib << 20) // 10)
    with zipfile.ZipFile(path + '.part', 'w', zipfile.ZIP_STORED) as z:
        for i in range(10):
            z.writestr('entry-%d.bin' % i, block[i:] + block[:i])
    os.replace(path + '.part', path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.join(build, 'bench', 'zipsplit')
    os.makedirs(folder, exist_ok=True)
    bench = os.path.join(build, 'bench', 'zipsplit_bench.exe')
    peaks = []
    for mib in (30, 300):
        archive = os.path.join(folder, 'source-%d.zip' % mib)
        make_archive(archive, mib)
        run = subprocess.run([WINE_RUN, bench, windows_path(archive), windows_path(folder)],
                             capture_output=True, text=True)
        found = re.search(r'split ([0-9.]+) copy ([0-9.]+) peak_kib (\d+)', run.stdout)
        if run.returncode != 0 or not found:
            sys.exit('zipsplit_bench: ' + run.stdout + run.stderr)
        split, copy, peak = float(found.group(1)), float(found.group(2)), int(found.group(3))
        peaks.append(peak)
        print('mode 8 of %3d MiB  ours %7.3f s   CopyFileW %7.3f s   ratio %.2f   '
              'peak %d KiB' % (mib, split, copy, copy / split, peak))
    tested = subprocess.run(['unzip', '-tq', os.path.join(folder, 'split.zip')],
                            capture_output=True)
    print('peak private bytes, 300 MiB against 30 MiB: %+d KiB; unzip -t of the split: %s'
          % (peaks[1] - peaks[0], 'ok' if tested.returncode == 0 else 'FAILED'))
    for name in ('split.zip', 'copy.zip'):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))


if __name__ == '__main__':
    main()
