#!/usr/bin/env python3
"""glue joining 1 GiB in eleven parts (ten of 100 MiB) through tkhost,
beside Wine's `cmd /c copy /b P1+P2+... OUT` of the same parts, in turns,
both under bench/stubrun.exe in the same session; each output checked by
SHA-256 against the parts. Then the peak private memory of both joining
100 MiB (the first part alone) and 1 GiB, beside tkhost with the library
loaded and no join (its tk56 command).

    python3 bench/glue_bench.py [--build DIR] [--runs N] [--mib N]

Goals: at least 80 % of copy's throughput (best of the runs each); the peak
private bytes at 100 MiB and at 1 GiB equal within 1 MiB."""
import argparse
import hashlib
import os
import sys

from build_bench import HERE, stubrun

PART_MIB = 100


def make_parts(folder, mib):
    """Parts of 100 MiB and a last one of the rest, of bytes that do not
    repeat; made once (kept while their sizes fit)."""
    sizes = [PART_MIB << 20] * (mib // PART_MIB) + ([(mib % PART_MIB) << 20] if mib % PART_MIB
                                                    else [])
    names = ['p%02d' % (i + 1) for i in range(len(sizes))]
    for name, size in zip(names, sizes):
        path = os.path.join(folder, name)
        if os.path.exists(path) and os.path.getsize(path) == size:
            continue
        with open(path, 'wb') as f:
            for _ in range(size >> 20):
                f.write(os.urandom(1 << 20))
    return names


def sha256(paths):
    digest = hashlib.sha256()
    for path in paths:
        with open(path, 'rb') as f:
            while True:
                block = f.read(1 << 22)
                if not block:
                    break
                digest.update(block)
    return digest.hexdigest()


def tkhost_command(build, *args):
    return ['Z:' + os.path.join(build, 'tests', 'tkhost.exe').replace('/', '\\'),
            '--dll', 'Z:' + os.path.join(build, 'engine', 'TKARC.dll').replace('/', '\\'), *args]


def glue_command(build, names, output):
    return tkhost_command(build, '--answer', 'ask_next_split_part=' + ','.join(names) + ',',
                          'glue', names[0], output)


def copy_command(names, output):
    return ['cmd.exe', '/c', 'copy', '/b', '+'.join(names), output]


def timed(build, work, command, output, expected):
    """One run: its time and peak private bytes; the output checked and
    removed."""
    path = os.path.join(work, output)
    if os.path.exists(path):
        os.remove(path)
    seconds, private, code = stubrun(build, command, work)
    if code != 0:
        sys.exit('%s ended with %d' % (command[0], code))
    if sha256([path]) != expected:
        sys.exit('%s: the output differs from the parts (SHA-256)' % output)
    os.remove(path)
    return seconds, private


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--mib', type=int, default=1024)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.join(build, 'bench', 'glue')
    os.makedirs(work, exist_ok=True)
    names = make_parts(work, args.mib)
    paths = [os.path.join(work, n) for n in names]
    whole = sha256(paths)

    _, idle_private, _ = stubrun(build, tkhost_command(build, 'tk56'), work)
    first = sha256(paths[:1])
    _, small_private = timed(build, work, glue_command(build, names[:1], 'small.bin'), 'small.bin',
                             first)
    _, small_copy_private = timed(build, work, copy_command(names[:1], 'small.bin'), 'small.bin',
                                  first)
    glues, copies, glue_privates, copy_privates = [], [], [], []
    for _ in range(args.runs):
        seconds, private = timed(build, work, glue_command(build, names, 'glued.bin'), 'glued.bin',
                                 whole)
        glues.append(seconds)
        glue_privates.append(private)
        seconds, private = timed(build, work, copy_command(names, 'copied.bin'), 'copied.bin',
                                 whole)
        copies.append(seconds)
        copy_privates.append(private)
    mib = sum(os.path.getsize(p) for p in paths) / (1 << 20)
    glue_rate, copy_rate = mib / min(glues), mib / min(copies)
    print('join of %d MiB in %d parts: glue %.2f s (%.0f MiB/s), copy /b %.2f s (%.0f MiB/s); '
          'ratio %.2f' % (mib, len(names), min(glues), glue_rate, min(copies), copy_rate,
                          glue_rate / copy_rate))
    print('goal glue >= 80 %% of copy /b: %s' % ('met' if glue_rate >= 0.8 * copy_rate
                                                  else 'MISSED'))
    big_private = max(glue_privates)
    print('peak private bytes at %d MiB and %d MiB: glue %d and %d, copy /b %d and %d; '
          'tkhost without a join %d' % (PART_MIB, mib, small_private, big_private,
                                        small_copy_private, max(copy_privates), idle_private))
    print('goal equal within 1 MiB: %s' % ('met' if abs(big_private - small_private) <= 1 << 20
                                           else 'MISSED'))


if __name__ == '__main__':
    main()
