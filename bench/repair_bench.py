#!/usr/bin/env python3
"""zipfix (tkhost fix under bench/stubrun.exe) of an archive whose central
directory and end record are cut off, beside `unzip -tq` of the intact
archive and Info-ZIP's `zip -FF` of the same damage, in turns, best of the
runs each; then the peak private memory of the repair at 100 MiB and at the
full size. The archives hold Deflate entries of 64 MiB of sources, each MiB
half text-like words, half random bytes (made by `zip -1` once and kept;
--mib counts the sources); every repaired archive goes to `unzip -tq`.

    python3 bench/repair_bench.py [--build DIR] [--runs N] [--mib N]

Goals: the repair within 3 x unzip -t of the intact archive; peak private
bytes at most 64 MB and equal (within 1 MiB) at 100 MiB and the full
size."""
import argparse
import os
import random
import subprocess
import sys
import time
import zipfile

from build_bench import HERE, stubrun

ENTRY_MIB = 64


def text_pool(seed):
    rnd = random.Random(seed)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'include', b'return', b'value', b'size',
             b'\n', b'    ', b'{', b'}', b'(void)', b'0x7f', b'archive', b'entry']
    return b' '.join(rnd.choice(words) for _ in range(1 << 20))


def make_archive(folder, mib):
    """The intact archive of mib MiB of sources (kept while its size fits)
    and the damaged copy without directory and end record."""
    intact = os.path.join(folder, 'intact-%d.zip' % mib)
    damaged = os.path.join(folder, 'cut-%d.zip' % mib)
    if not os.path.exists(intact):
        sources = os.path.join(folder, 'sources-%d' % mib)
        os.makedirs(sources, exist_ok=True)
        pool = text_pool(mib)
        rnd = random.Random(mib)
        names = []
        for n, first in enumerate(range(0, mib, ENTRY_MIB)):
            name = 'teil%03d.txt' % n
            with open(os.path.join(sources, name), 'wb') as f:
                for _ in range(min(ENTRY_MIB, mib - first)):
                    at = rnd.randrange(len(pool) - (1 << 19))
                    f.write(pool[at:at + (1 << 19)] + os.urandom(1 << 19))
            names.append(name)
        subprocess.run(['zip', '-q1X', intact, *names], cwd=sources, check=True)
        for name in names:
            os.remove(os.path.join(sources, name))
    if not os.path.exists(damaged):
        with zipfile.ZipFile(intact) as z:
            start = z.start_dir
        with open(intact, 'rb') as src, open(damaged, 'wb') as out:
            left = start
            while left:
                block = src.read(min(left, 1 << 22))
                out.write(block)
                left -= len(block)
    return intact, damaged


def win(path):
    return 'Z:' + path.replace('/', '\\')


def repair(build, folder, damaged):
    out = os.path.join(folder, 'fixed.zip')
    if os.path.exists(out):
        os.remove(out)
    command = [win(os.path.join(build, 'tests', 'tkhost.exe')), '--dll',
               win(os.path.join(build, 'engine', 'TKARC.dll')), 'fix', win(damaged), win(out)]
    seconds, private, code = stubrun(build, command, folder)
    if code not in (0, 2) or subprocess.run(['unzip', '-tq', out], capture_output=True).returncode:
        sys.exit('the repair of %s failed (exit %d)' % (damaged, code))
    os.remove(out)
    return seconds, private


def timed_native(command, cwd, stdin=None):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, input=stdin, capture_output=True)
    return time.perf_counter() - start


def zip_ff(folder, damaged):
    out = os.path.join(folder, 'ff.zip')
    if os.path.exists(out):
        os.remove(out)
    seconds = timed_native(['zip', '-FF', damaged, '--out', out], folder, b'y\n')
    os.remove(out)
    return seconds


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--mib', type=int, default=1024)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.join(build, 'bench', 'repair')
    os.makedirs(folder, exist_ok=True)
    small_intact, small_damaged = make_archive(folder, 100)
    intact, damaged = make_archive(folder, args.mib)

    _, small_private = repair(build, folder, small_damaged)
    ours, unzips, ffs, privates = [], [], [], []
    for _ in range(args.runs):
        seconds, private = repair(build, folder, damaged)
        ours.append(seconds)
        privates.append(private)
        unzips.append(timed_native(['unzip', '-tq', intact], folder))
        ffs.append(zip_ff(folder, damaged))
    mib = os.path.getsize(intact) / (1 << 20)
    print('repair of %.0f MiB without its directory: zipfix %.2f s, unzip -t of the intact '
          'archive %.2f s, zip -FF %.2f s; ratio to unzip -t %.2f' %
          (mib, min(ours), min(unzips), min(ffs), min(ours) / min(unzips)))
    print('goal within 3 x unzip -t: %s' % ('met' if min(ours) <= 3 * min(unzips) else 'MISSED'))
    big = max(privates)
    print('peak private bytes at 100 MiB and %.0f MiB: %d and %d' % (mib, small_private, big))
    print('goal at most 64 MB and equal within 1 MiB: %s' %
          ('met' if big <= 64 << 20 and abs(big - small_private) <= 1 << 20 else 'MISSED'))


if __name__ == '__main__':
    main()
