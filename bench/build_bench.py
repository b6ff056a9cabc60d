#!/usr/bin/env python3
"""The builder's whole build of a 1 GiB archive of stored entries
(TKBUILD ARCHIVE -y), beside copying the same archive with CopyFile (cmd's
copy) in the same session, both under bench/stubrun.exe; and the builder's
peak private memory for archives of 100 MiB and 1 GiB.

    python3 bench/build_bench.py [--build DIR] [--runs N] [--mib N]

The build runs with the engine TKARC.dll of the same build (its zipsplit
appends the archive); --fake-engine runs it against the tests' stand-in
(tests/builder/fake_engine.cpp, a plain copy in pieces of 1 MiB with the
offsets moved), which shows the builder's own share alone.

Goals: the build within 1.5 x the copy's time plus 2 s; peak private memory
at most 64 MB, and within 8 MB between the two sizes."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')


def stubrun(build, command, cwd):
    out = subprocess.run([WINE_RUN, os.path.join(build, 'bench', 'stubrun.exe'), '-t', '600'] +
                         command, cwd=cwd, capture_output=True, text=True, check=True).stdout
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
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = builder_folder(build, args.fake_engine)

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
