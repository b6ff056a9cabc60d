#!/usr/bin/env python3
"""redozip re-encrypting an archive of stored entries (1 GiB of bytes that
do not compress, entries of 64 MiB) with AES-256 through tkhost, beside
Wine's `cmd /c copy /b` of the same archive, in turns, both under
bench/stubrun.exe in the same session; the AES cost per byte from
crypt_bench.exe in the same run. Every re-encryption works on a fresh copy
of the archive, made outside the clock, and its result goes to `7z t -p`
once. Then the peak private memory of both at 100 MiB and 1 GiB.

    python3 bench/redo_bench.py [--build DIR] [--runs N] [--mib N]

Goals: re-encrypting within 1.3 x (the copy's time + the AES time of the
same bytes); the peak private bytes at 100 MiB and at 1 GiB equal within
1 MiB."""
import argparse
import os
import re
import shutil
import subprocess
import sys

from build_bench import HERE, WINE_RUN, stored_archive, stubrun
from glue_bench import tkhost_command

PASSWORD = 'bench-Passwort'


def win(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def aes_rate(build):
    """MB/s of AES-256 CTR with HMAC-SHA1 as crypt_bench measures it."""
    out = subprocess.run([WINE_RUN, os.path.join(build, 'bench', 'crypt_bench.exe')],
                         capture_output=True, text=True, check=True).stdout
    return float(re.search(r'AES-256 CTR \+ HMAC-SHA1 +([0-9.]+) MB/s', out).group(1))


def redo(build, work, source):
    """One re-encryption of a fresh copy of source: its time and peak
    private bytes."""
    target = os.path.join(work, 'redo.zip')
    shutil.copyfile(source, target)
    seconds, private, code = stubrun(build, tkhost_command(build, 'redo', win(target),
                                                           '--encryption', '4', '--password',
                                                           PASSWORD), work)
    if code != 0:
        sys.exit('tkhost redo ended with %d' % code)
    return seconds, private, target


def copy(build, work, source):
    target = os.path.join(work, 'copied.zip')
    if os.path.exists(target):
        os.remove(target)
    seconds, private, code = stubrun(build, ['cmd.exe', '/c', 'copy', '/b', win(source),
                                             win(target)], work)
    if code != 0 or os.path.getsize(target) != os.path.getsize(source):
        sys.exit('copy /b failed')
    os.remove(target)
    return seconds, private


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--mib', type=int, default=1024)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.join(build, 'bench', 'redo')
    os.makedirs(work, exist_ok=True)
    small = os.path.join(work, 'small.zip')
    big = os.path.join(work, 'big.zip')
    stored_archive(small, 100)
    stored_archive(big, args.mib)

    _, small_private, target = redo(build, work, small)
    _, small_copy_private = copy(build, work, small)
    redos, copies, redo_privates, copy_privates = [], [], [], []
    for _ in range(args.runs):
        seconds, private, target = redo(build, work, big)
        redos.append(seconds)
        redo_privates.append(private)
        seconds, private = copy(build, work, big)
        copies.append(seconds)
        copy_privates.append(private)
    tested = subprocess.run(['7z', 't', '-p' + PASSWORD, target], capture_output=True)
    if tested.returncode != 0:
        sys.exit('7z t -p fails the re-encrypted archive')
    rate = aes_rate(build)
    size = os.path.getsize(big)
    aes_seconds = size / 1e6 / rate
    bound = 1.3 * (min(copies) + aes_seconds)
    print('re-encryption of %d MiB (AES-256): redozip %.2f s, copy /b %.2f s, AES alone %.2f s '
          '(crypt_bench %.0f MB/s); bound 1.3 x (copy + AES) = %.2f s, ratio %.2f'
          % (size >> 20, min(redos), min(copies), aes_seconds, rate, bound,
             min(redos) / (min(copies) + aes_seconds)))
    print('goal redozip <= 1.3 x (copy + AES): %s' % ('met' if min(redos) <= bound else 'MISSED'))
    big_private = max(redo_privates)
    print('peak private bytes at 100 MiB and %d MiB: redozip %d and %d, copy /b %d and %d'
          % (size >> 20, small_private, big_private, small_copy_private, max(copy_privates)))
    print('goal equal within 1 MiB: %s' % ('met' if abs(big_private - small_private) <= 1 << 20
                                           else 'MISSED'))


if __name__ == '__main__':
    main()
