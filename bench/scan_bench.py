#!/usr/bin/env python3
"""The builder's archive scan over 1 GiB of stored entries, beside its
peers in the same run: without data descriptors the scan seeks from header
to header (goal: at most 0.5 s; `unzip -l` of the same archive beside it);
with descriptors and no sizes in the local headers it reads all the data
to find them (goal: at least 150 MB/s; `cat` of the same archive beside
it). A 64 MiB archive of each kind shows that the scan's memory does not
grow with the archive. Then the text block and the option string (goal:
each within 5 ms).

    python3 bench/scan_bench.py [--build DIR] [--mib N]

The archives are kept in <build>/bench/scan between runs."""
import argparse
import os
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')
ENTRY = 1 << 20


class Pipe:
    """A file that cannot seek: zipfile then writes data descriptors and no
    sizes in the local headers, as a streaming writer does."""

    def __init__(self, f):
        self.f = f

    def write(self, data):
        return self.f.write(data)

    def flush(self):
        self.f.flush()


def make(path, mib, descriptors):
    if os.path.exists(path) and os.path.getsize(path) > mib * ENTRY:
        return path
    data = os.urandom(ENTRY)
    with open(path + '.part', 'wb') as raw:
        with zipfile.ZipFile(Pipe(raw) if descriptors else raw, 'w', zipfile.ZIP_STORED) as z:
            for i in range(mib):
                with z.open('data/part%04d.bin' % i, 'w') as f:
                    f.write(data)
    os.replace(path + '.part', path)
    return path


def best(command, runs=3):
    seconds = 1e9
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        seconds = min(seconds, time.perf_counter() - start)
    return seconds


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--mib', type=int, default=1024)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.join(build, 'bench', 'scan')
    os.makedirs(folder, exist_ok=True)
    plain = make(os.path.join(folder, 'stored-%d.zip' % args.mib), args.mib, False)
    streamed = make(os.path.join(folder, 'descriptors-%d.zip' % args.mib), args.mib, True)
    small = [make(os.path.join(folder, 'stored-64.zip'), 64, False),
             make(os.path.join(folder, 'descriptors-64.zip'), 64, True)]
    bench = os.path.join(build, 'bench', 'scan_bench.exe')
    # The small archives first: the peak after the large ones shows whether
    # the memory grew.
    run = subprocess.run([WINE_RUN, bench, 'scan'] +
                         [windows_path(p) for p in small + [plain, streamed]],
                         capture_output=True, text=True)
    sys.stdout.write(run.stdout.replace('\r', ''))
    mb = os.path.getsize(plain) / 1e6
    print('peer: unzip -l, stored archive        %8.3f s' % best(['unzip', '-l', plain]))
    seconds = best(['cat', streamed])
    print('peer: cat, archive with descriptors   %8.3f s %9.1f MB/s'
          % (seconds, os.path.getsize(streamed) / 1e6 / seconds))
    print('(%.0f MB each)' % mb)
    run = subprocess.run([WINE_RUN, bench, 'texts'], capture_output=True, text=True)
    sys.stdout.write(run.stdout.replace('\r', ''))


if __name__ == '__main__':
    main()
