#!/usr/bin/env python3
"""The archive structure report (unzip run mode 2) of 10,000 entries beside
`zipinfo -v` of the same archive, in the same run.

    report_bench.py [--build DIR] [--entries N] [--runs N]

Ours is bench/unzip_bench.exe in mode 2 under Wine (the unzip export with
every entry selected; the host writes each line it is given to its
standard output), timed around its process with the output read through a
pipe and thrown away, as zipinfo's is; the time inside the process around
the export is shown beside. Wine's start-up is the same program's run on
an archive of one entry, timed in the same rounds. Each figure is the median of N runs,
the three taking turns on a warm cache.

Goal: the report of N entries within 3 x zipinfo -v of the archive plus
Wine's start-up. The archives stay in <build>/bench/report.

The runs use the checkout's Wine session named "bench" (scripts/wine-env),
with its desktop held open as the tests hold theirs."""
import argparse
import os
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stub_bench  # noqa: E402  (the Wine run and the paths)

GOAL_FACTOR = 3


def make_archive(path, entries):
    if os.path.exists(path):
        with zipfile.ZipFile(path) as z:
            if len(z.infolist()) == entries:
                return path
    with zipfile.ZipFile(path + '.part', 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(entries):
            info = zipfile.ZipInfo('folder%02d/entry%05d.txt' % (i % 50, i),
                                   (2024, 3, 5, 10, 20, 30))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, ('line %d of entry %d\n' % (i % 7, i)) * (1 + i % 5))
    os.replace(path + '.part', path)
    return path


def timed(command):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    return elapsed, done


def ours(build, archive):
    return [stub_bench.WINE_RUN, os.path.join(build, 'bench', 'unzip_bench.exe'),
            stub_bench.windows_path(archive), '-', '2']


def inside_seconds(done):
    last = done.stdout.decode('latin-1').strip().splitlines()[-1].split()
    return float(last[1]) if last and last[0] == 'seconds' else float('nan')


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default=os.path.join(stub_bench.SOURCE, 'build', 'x86_64'))
    ap.add_argument('--entries', type=int, default=10000)
    ap.add_argument('--runs', type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault('TK_WINE_SESSION', 'bench')
    subprocess.run([os.path.join(stub_bench.SOURCE, 'scripts', 'wine-session'), 'start',
                    os.path.join(build, 'tests', 'keepdesk.exe')], check=True,
                   stdout=subprocess.DEVNULL)
    work = os.path.join(build, 'bench', 'report')
    os.makedirs(work, exist_ok=True)
    big = make_archive(os.path.join(work, 'entries-%d.zip' % args.entries), args.entries)
    one = make_archive(os.path.join(work, 'entries-1.zip'), 1)

    # Untimed: both programs read the whole archive, and ours reports
    # every entry it holds.
    _, done = timed(ours(build, big))
    sections = done.stdout.count(b'Central-Directory-Eintrag PK0102')
    if sections != args.entries:
        sys.exit('report_bench: %d central sections for %d entries' % (sections, args.entries))
    subprocess.run(['zipinfo', '-v', big], stdout=subprocess.DEVNULL, check=True)

    report, inside, startup, peer = [], [], [], []
    for _ in range(args.runs):
        elapsed, done = timed(ours(build, big))
        report.append(elapsed)
        inside.append(inside_seconds(done))
        startup.append(timed(ours(build, one))[0])
        peer.append(timed(['zipinfo', '-v', big])[0])
    r, s, p = (statistics.median(x) for x in (report, startup, peer))
    goal = GOAL_FACTOR * p + s
    print('report of %d entries: ours %.2f s (%.2f s inside the process), zipinfo -v %.2f s, '
          'Wine start-up (one entry) %.2f s' % (args.entries, r, statistics.median(inside), p, s))
    print('goal: ours <= %d x zipinfo + start-up = %.2f s: %s (ours without start-up %.2f s, '
          '%.2f x zipinfo)' % (GOAL_FACTOR, goal, 'met' if r <= goal else 'MISSED', r - s,
                               (r - s) / p if p else 0))


if __name__ == '__main__':
    main()
