#!/usr/bin/env python3
"""The builder's start: from its start to its first box (6260, no engine
beside it) and its private memory there, under bench/stubrun.exe, beside a
trivial program's whole run (tests' exitcode.exe) in the same session.

    python3 bench/builder_bench.py [--build DIR] [--runs N]

Goals: the first box within 0.3 s of the trivial run, private memory there
within 8 MB of it. Each figure is the median of the runs (minimum and
maximum beside it)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')


def measure(build, args, runs, cwd):
    stubrun = os.path.join(build, 'bench', 'stubrun.exe')
    seconds, private = [], []
    for _ in range(runs):
        with tempfile.TemporaryFile() as out:
            subprocess.run([WINE_RUN, stubrun] + args[:-1] + ['-t', '60', args[-1]], stdout=out,
                           cwd=cwd, check=True)
            out.seek(0)
            fields = out.read().decode().split()
        values = dict(zip(fields[::2], fields[1::2]))
        seconds.append(float(values['seconds']))
        private.append(int(values['peak_private']))
    return seconds, private


def line(name, values, scale, unit):
    values = [v / scale for v in values]
    return '%-34s %8.3f %s (min %.3f, max %.3f)' % (name, statistics.median(values), unit,
                                                     min(values), max(values))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=9)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    folder = os.path.join(build, 'bench', 'builder-start')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    exe = os.path.join(folder, 'TKBUILD.exe')
    shutil.copy(os.path.join(build, 'builder', 'TKBUILD.exe'), exe)
    trivial = os.path.join(build, 'tests', 'exitcode.exe')
    # One warm-up run of each: the first start of a program loads its
    # libraries into Wine's caches.
    measure(build, [trivial], 1, folder)
    measure(build, ['-w', exe], 1, folder)
    t_trivial, m_trivial = measure(build, [trivial], args.runs, folder)
    t_box, m_box = measure(build, ['-w', exe], args.runs, folder)
    print(line('exitcode.exe, whole run', t_trivial, 1, 's'))
    print(line('TKBUILD.exe, start to first box', t_box, 1, 's'))
    print(line('exitcode.exe, private memory', m_trivial, 1 << 20, 'MB'))
    print(line('TKBUILD.exe, private memory at box', m_box, 1 << 20, 'MB'))
    extra_time = statistics.median(t_box) - statistics.median(t_trivial)
    extra_memory = (statistics.median(m_box) - statistics.median(m_trivial)) / (1 << 20)
    print('first box %+.3f s beside the trivial run (goal: within 0.3 s): %s' %
          (extra_time, 'met' if extra_time <= 0.3 else 'MISSED'))
    print('private memory %+.2f MB beside it (goal: within 8 MB): %s' %
          (extra_memory, 'met' if extra_memory <= 8 else 'MISSED'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
