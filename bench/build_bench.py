#!/usr/bin/env python3
"""The builder's whole build of a 1 GiB archive of stored entries
(TKBUILD ARCHIVE -y), beside copying the same archive with CopyFile (cmd's
copy) in the same session, both under bench/stubrun.exe; and the builder's
peak private memory for archives of 100 MiB and 1 GiB.

    python3 bench/build_bench.py [--build DIR] [--runs N] [--mib N]
    python3 bench/build_bench.py --entries [--build DIR] [--runs N]

The build runs with the engine TKARC.dll of the same build (its zipsplit
appends the archive); --fake-engine runs it against the tests' stand-in
(tests/builder/fake_engine.cpp, a plain copy in pieces of 1 MiB with the
offsets moved), which shows the builder's own share alone.

Goals: the build within 1.5 x the copy's time plus 2 s; peak private memory
at most 64 MB, and within 8 MB between the two sizes.

--entries times archives of many entries, where the cost per entry counts
rather than the bytes: `zip -r` of 22,475 files (about 327 MB, sizes and
contents as a system folder of small files has them) beside the Wine copy
of the same file (cmd's copy), goal at most 6 x; `zip -r` of 30,000 small
files beside `zip -A` of a copy of the same archive (run natively, the copy
made outside the clock), goal at most 5 x; and an archive of 65,535 entries,
which needs Zip64 end records and is refused: the time to the refusal's
box beside the builder's start to the box of "-?" (both under stubrun -w),
so that the refusal is seen to come from the end records, not from a walk
over the entries."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')


def stubrun(build, command, cwd, options=()):
    out = subprocess.run([WINE_RUN, os.path.join(build, 'bench', 'stubrun.exe')] + list(options) +
                         ['-t', '600'] + command, cwd=cwd, capture_output=True, text=True,
                         check=True).stdout
    # stubrun's line comes last, after whatever the child printed.
    fields = [line for line in out.splitlines() if line.startswith('seconds ')][-1].split()
    values = dict(zip(fields[::2], fields[1::2]))
    return float(values['seconds']), int(values['peak_private']), int(values['exit'])


def stored_archive(path, mib):
    """Stored entries of 64 MiB each, of bytes that do not compress."""
    if os.path.exists(path) and os.path.getsize(path) > mib << 20:
        return
    block = os.urandom(1 << 20)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as z:
        for n in range(max(1, mib // 64)):
            with z.open('teil%03d.bin' % n, 'w', force_zip64=False) as entry:
                for _ in range(min(64, mib)):
                    entry.write(block)


def system_folder_like(folder, count, seed):
    """count files in a tree of 40 folders: sizes spread as in a system
    folder (most a few KiB, some hundreds of KiB), nine in ten of random
    bytes (programs, compressed data), the rest text."""
    rng = random.Random(seed)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'include', b'return', b'value', b'size',
             b'\n', b'    ', b'{', b'}', b'(void)', b'0x7f']
    for n in range(count):
        sub = os.path.join(folder, 'd%02d' % (n % 40))
        os.makedirs(sub, exist_ok=True)
        size = min(int(rng.lognormvariate(8.85, 1.3)), 4 << 20)
        if rng.random() < 0.9:
            data = rng.randbytes(size)
        else:
            data = b' '.join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
        with open(os.path.join(sub, 'f%05d.dat' % n), 'wb') as f:
            f.write(data)


def small_files(folder, count, seed):
    """count text files of 0 to 2,000 bytes in 30 folders."""
    rng = random.Random(seed)
    for n in range(count):
        sub = os.path.join(folder, 'k%02d' % (n % 30))
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, 'n%05d.txt' % n), 'wb') as f:
            f.write(b'line %d\n' % n * rng.randrange(0, 200))


def zip_tree(path, make_tree, count, seed):
    """`zip -r` of the tree make_tree lays out, made once and kept."""
    if os.path.exists(path):
        return
    tree = path + '.tree'
    shutil.rmtree(tree, ignore_errors=True)
    make_tree(tree, count, seed)
    subprocess.run(['zip', '-q', '-r', os.path.abspath(path + '.part'), '.'], cwd=tree, check=True)
    os.replace(path + '.part', path)
    shutil.rmtree(tree)


def entry_count(path):
    with zipfile.ZipFile(path) as z:
        return len(z.infolist())


def best_native(command, before, runs):
    """The best time of a Linux command over runs, before() outside the clock."""
    best = None
    for _ in range(runs):
        before()
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return best


def entries_case(build, work, runs):
    big = os.path.join(work, 'system.zip')
    small = os.path.join(work, 'klein30000.zip')
    refused = os.path.join(work, 'voll65535.zip')
    zip_tree(big, system_folder_like, 22475 - 40, 1)
    zip_tree(small, small_files, 30000 - 30, 2)
    if not os.path.exists(refused):
        tree = refused + '.tree'
        shutil.rmtree(tree, ignore_errors=True)
        for n in range(65535):
            sub = os.path.join(tree, 'v%02d' % (n % 64))
            os.makedirs(sub, exist_ok=True)
            open(os.path.join(sub, '%05d' % n), 'wb').close()
        subprocess.run(['zip', '-q', '-r', os.path.abspath(refused + '.part'), '.'], cwd=tree,
                       check=True)
        os.replace(refused + '.part', refused)
        shutil.rmtree(tree)

    builds, copies = [], []
    for _ in range(runs):
        seconds, _, code = stubrun(build, ['TKBUILD.exe', 'system.zip', '-y', '-le'], work)
        if code != 0:
            sys.exit('the build of system.zip failed (exit %d)' % code)
        builds.append(seconds)
        seconds, _, _ = stubrun(build, ['cmd.exe', '/c', 'copy', '/y', 'system.zip',
                                        'kopie.zip'], work)
        copies.append(seconds)
    build_s, copy_s = min(builds), min(copies)
    print('build of %d entries, %.1f MB: %.2f s (max %.2f); Wine copy: %.2f s (max %.2f); '
          '%.1f x, goal <= 6 x: %s'
          % (entry_count(big), os.path.getsize(big) / 1e6, build_s, max(builds), copy_s,
             max(copies), build_s / copy_s, 'met' if build_s <= 6 * copy_s else 'MISSED'))

    builds = []
    for _ in range(runs):
        seconds, _, code = stubrun(build, ['TKBUILD.exe', 'klein30000.zip', '-y', '-le'], work)
        if code != 0:
            sys.exit('the build of klein30000.zip failed (exit %d)' % code)
        builds.append(seconds)
    adjusted = os.path.join(work, 'adjust.zip')
    adjust_s = best_native(['zip', '-q', '-A', adjusted], lambda: shutil.copy(small, adjusted),
                           runs)
    build_s = min(builds)
    print('build of %d small entries, %.1f MB: %.2f s (max %.2f); zip -A: %.3f s; %.1f x, '
          'goal <= 5 x: %s' % (entry_count(small), os.path.getsize(small) / 1e6, build_s,
                               max(builds), adjust_s, build_s / adjust_s,
                               'met' if build_s <= 5 * adjust_s else 'MISSED'))

    refusals, usages = [], []
    for _ in range(runs):
        seconds, _, code = stubrun(build, ['TKBUILD.exe', 'voll65535.zip', '-y', '-le'], work,
                                   ['-w'])
        if code != 2:
            sys.exit('voll65535.zip was not refused (exit %d)' % code)
        refusals.append(seconds)
        seconds, _, _ = stubrun(build, ['TKBUILD.exe', '-?'], work, ['-w', '-n', '2'])
        usages.append(seconds)
    print('refusal of %d entries (Zip64 end records): %.2f s to its box; start to the box '
          'of -?: %.2f s' % (65535, min(refusals), min(usages)))
    for name in ('system.exe', 'klein30000.exe', 'kopie.zip', adjusted):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))


def builder_folder(build, fake_engine=False):
    """<build>/bench/build with the builder, its help and settings files
    and the engine (or the tests' stand-in) beside it."""
    work = os.path.join(build, 'bench', 'build')
    os.makedirs(work, exist_ok=True)
    shutil.copy(os.path.join(build, 'builder', 'TKBUILD.exe'), work)
    for name in ('tarlokse.hlp', 'tarlokse.ini'):
        shutil.copy(os.path.join(build, 'builder', name), work)
    engine = (os.path.join(build, 'tests', 'fake-engines', 'fake-tkarc-ok.dll')
              if fake_engine else os.path.join(build, 'engine', 'TKARC.dll'))
    shutil.copy(engine, os.path.join(work, 'TKARC.DLL'))
    return work


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--mib', type=int, default=1024)
    ap.add_argument('--fake-engine', action='store_true')
    ap.add_argument('--entries', action='store_true')
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = builder_folder(build, args.fake_engine)
    if args.entries:
        entries_case(build, work, args.runs)
        return

    small = os.path.join(work, 'klein.zip')
    big = os.path.join(work, 'gross.zip')
    stored_archive(small, 100)
    stored_archive(big, args.mib)
    _, small_private, code = stubrun(build, ['TKBUILD.exe', 'klein.zip', '-y', '-le'], work)
    if code != 0:
        sys.exit('the build of klein.zip failed (exit %d)' % code)

    builds, copies, privates = [], [], []
    for _ in range(args.runs):
        seconds, private, code = stubrun(build, ['TKBUILD.exe', 'gross.zip', '-y', '-le'], work)
        if code != 0:
            sys.exit('the build of gross.zip failed (exit %d)' % code)
        builds.append(seconds)
        privates.append(private)
        seconds, _, _ = stubrun(build, ['cmd.exe', '/c', 'copy', '/y', 'gross.zip', 'kopie.zip'],
                                work)
        copies.append(seconds)
    for name in ('gross.exe', 'kopie.zip', 'klein.exe'):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    build_s, copy_s = statistics.median(builds), statistics.median(copies)
    print('build of %d MiB: %.2f s (min %.2f, max %.2f); CopyFile: %.2f s (min %.2f, max %.2f)'
          % (args.mib, build_s, min(builds), max(builds), copy_s, min(copies), max(copies)))
    print('goal 1.5 x copy + 2 s = %.2f s: %s' % (1.5 * copy_s + 2,
                                                  'met' if build_s <= 1.5 * copy_s + 2 else 'MISSED'))
    big_private = max(privates)
    print('peak private memory: %.1f MB at 100 MiB, %.1f MB at %d MiB (goal <= 64 MB, '
          'within 8 MB: %s)' % (small_private / 1e6, big_private / 1e6, args.mib,
                                 'met' if big_private <= 64e6 and
                                 abs(big_private - small_private) <= 8e6 else 'MISSED'))


if __name__ == '__main__':
    main()
