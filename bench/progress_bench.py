#!/usr/bin/env python3
"""The builder's progress dialog during a build of a 1 GiB archive of
stored entries, watched from outside by bench/progressrun.exe: how long its
meter stands still, and how soon its Cancel stops the build.

    python3 bench/progress_bench.py [--build DIR] [--runs N] [--mib N]

A build from the command line shows no window unless it spans disks; then
its progress dialog carries the status, the meter and Cancel. So the build
runs as TKBUILD ARCHIVE -y -spanexe A, with drive A: mapped as a removable
drive (scripts/wine-floppy) on a folder of the build's file system: the
whole archive fits on the first disk and is copied in one run, as it is
when not spanning.

Meter: read every 50 ms through the whole copy; the longest time between
two changes of its position, beside the copy's time and CopyFile of the
same archive (cmd's copy under stubrun.exe) in the same run.
Cancel: pressed at a tenth, at half and at three quarters of the copy's
time, N runs each (a run whose copy ended before the press is counted
apart); the time from the press until the dialog is gone (the builder
took the click), until the box that reports the interruption shows (the
engine has stopped copying) and until the builder has ended (that box
answered as it shows). Every cancelled run must end with exit code 2 and
leave nothing on the disk.

Goals: the meter moves at least every 500 ms; Cancel acts within 1 s.
The archive is build_bench.py's, in <build>/bench/build."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from build_bench import HERE, WINE_RUN, builder_folder, stored_archive, stubrun

FLOPPY = os.path.join(HERE, '..', 'scripts', 'wine-floppy')
CANCEL_POINTS = (0.1, 0.5, 0.75)


def progressrun(build, work, cancel_ms=None):
    """progressrun's figures of one spanned build of gross.zip."""
    command = [WINE_RUN, os.path.join(build, 'bench', 'progressrun.exe'), '-t', '600']
    if cancel_ms is not None:
        command += ['-c', '%d' % cancel_ms]
    out = subprocess.run(command + ['TKBUILD.exe', 'gross.zip', '-y', '-le', '-spanexe', 'a'],
                         cwd=work, capture_output=True, text=True, check=True).stdout
    fields = out.split()
    return {name: float(value) for name, value in zip(fields[::2], fields[1::2])}


def floppy(build, *args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, WINEDRIVE=os.path.join(build, 'tests', 'winedrive.exe')))


def spread(values):
    return 'median %.0f, max %.0f' % (statistics.median(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--mib', type=int, default=1024)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = builder_folder(build)
    stored_archive(os.path.join(work, 'gross.zip'), args.mib)
    disk = os.path.join(work, 'disk')
    shutil.rmtree(disk, ignore_errors=True)
    os.makedirs(disk)
    floppy(build, 'map', disk)
    try:
        measure(build, work, disk, args)
    finally:
        floppy(build, 'unmap')
        shutil.rmtree(disk, ignore_errors=True)


def measure(build, work, disk, args):
    built, copies = [], []
    for _ in range(args.runs):
        run = progressrun(build, work)
        if run['exit'] != 0:
            sys.exit('the spanned build of gross.zip failed (exit %d)' % run['exit'])
        os.remove(os.path.join(disk, 'gross.exe'))
        built.append(run)
        copies.append(stubrun(build, ['cmd.exe', '/c', 'copy', '/y', 'gross.zip', 'kopie.zip'],
                              work)[0])
    os.remove(os.path.join(work, 'kopie.zip'))
    copy_ms = statistics.median(r['copy_ms'] for r in built)
    gaps = [r['longest_gap_ms'] for r in built]
    print('spanned build of %d MiB: copy %s ms (meter seen moving %d times), CopyFile %.0f ms'
          % (args.mib, spread([r['copy_ms'] for r in built]),
             statistics.median(r['moves'] for r in built), 1000 * statistics.median(copies)))
    print('meter shown %s ms into the copy; longest still: %s ms (goal <= 500 ms: %s); '
          'from its last move to the dialog\'s end: %s ms'
          % (spread([r['shown_ms'] for r in built]), spread(gaps),
             'met' if max(gaps) <= 500 and min(r['shown_ms'] for r in built) >= 0 else 'MISSED',
             spread([r['tail_ms'] for r in built])))

    worst = 0
    for point in CANCEL_POINTS:
        cancelled, too_late = [], 0
        for _ in range(args.runs):
            run = progressrun(build, work, point * copy_ms)
            if run['exit'] == 0 and 'cancel_exit_ms' not in run:
                os.remove(os.path.join(disk, 'gross.exe'))
                too_late += 1
                continue
            if run['exit'] != 2 or os.listdir(disk) != ['.windows-label']:
                sys.exit('Cancel at %d %%: exit %d, on the disk %s'
                         % (100 * point, run['exit'], os.listdir(disk)))
            cancelled.append(run)
        if not cancelled:
            print('Cancel at %d %% of the copy: every run ended before the press' % (100 * point))
            continue
        exits = [r['cancel_exit_ms'] for r in cancelled]
        worst = max(worst, max(exits))
        print('Cancel at %d %% of the copy, %d runs (%d more ended before the press): dialog '
              'gone %s ms, interruption box %s ms, builder ended %s ms'
              % (100 * point, len(cancelled), too_late,
                 spread([r['cancel_gone_ms'] for r in cancelled]),
                 spread([r['cancel_box_ms'] for r in cancelled]), spread(exits)))
    print('Cancel: the builder ended at most %.0f ms after the press (goal <= 1000 ms: %s)'
          % (worst, 'met' if worst <= 1000 else 'MISSED'))

if __name__ == '__main__':
    main()
