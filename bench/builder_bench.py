#!/usr/bin/env python3
"""The builder's start: from its start to its first box (6260, no engine
beside it) and its private memory there, from its start to the usage box
of "-?" (the second box, after the program information; engine and help
file beside it), and from its start to the wizard's welcome page (no
arguments; the frame is the first dialog, closed by Cancel) and its
private memory there, under bench/stubrun.exe, beside a trivial program's
whole run (tests' exitcode.exe) in the same session.

    python3 bench/builder_bench.py [--build DIR] [--runs N]

Goals: the first box, the usage box and the welcome page each within 0.3 s
of the trivial run, private memory at the first box and at the welcome
page within 8 MB of it. Each figure is the median of the runs (minimum and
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


def measure(build, options, command, runs, cwd):
    stubrun = os.path.join(build, 'bench', 'stubrun.exe')
    seconds, private = [], []
    for _ in range(runs):
        with tempfile.TemporaryFile() as out:
            subprocess.run([WINE_RUN, stubrun] + options + ['-t', '60'] + command, stdout=out,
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
    # The same program with an engine and the help file beside it, so that
    # it reaches the command line.
    usage_folder = os.path.join(folder, 'usage')
    os.makedirs(usage_folder)
    usage_exe = os.path.join(usage_folder, 'TKBUILD.exe')
    shutil.copy(exe, usage_exe)
    shutil.copy(os.path.join(build, 'tests', 'fake-engines', 'fake-tkarc-ok.dll'),
                os.path.join(usage_folder, 'TKARC.DLL'))
    for name in ('tarlokse.hlp', 'tarlokse.ini'):
        shutil.copy(os.path.join(build, 'builder', name), usage_folder)
    trivial = os.path.join(build, 'tests', 'exitcode.exe')
    runs = [('exitcode.exe, whole run', [], [trivial], folder),
            ('TKBUILD.exe, start to first box', ['-w'], [exe], folder),
            ('TKBUILD.exe -?, start to usage box', ['-w', '-n', '2'], [usage_exe, '-?'],
             usage_folder),
            ('TKBUILD.exe, start to welcome page', ['-w', '-a', '2'], [usage_exe], usage_folder)]
    # One warm-up run of each: the first start of a program loads its
    # libraries into Wine's caches.
    for _, options, command, cwd in runs:
        measure(build, options, command, 1, cwd)
    figures = [measure(build, options, command, args.runs, cwd)
               for _, options, command, cwd in runs]
    for (name, _, _, _), (seconds, _) in zip(runs, figures):
        print(line(name, seconds, 1, 's'))
    (t_trivial, m_trivial), (t_box, m_box), (t_usage, _), (t_wizard, m_wizard) = figures
    print(line('exitcode.exe, private memory', m_trivial, 1 << 20, 'MB'))
    print(line('TKBUILD.exe, private memory at box', m_box, 1 << 20, 'MB'))
    print(line('TKBUILD.exe, private memory at welcome', m_wizard, 1 << 20, 'MB'))
    for name, seconds in (('first box', t_box), ('usage box of -?', t_usage),
                          ('welcome page', t_wizard)):
        extra_time = statistics.median(seconds) - statistics.median(t_trivial)
        print('%s %+.3f s beside the trivial run (goal: within 0.3 s): %s' %
              (name, extra_time, 'met' if extra_time <= 0.3 else 'MISSED'))
    for name, memory in (('first box', m_box), ('welcome page', m_wizard)):
        extra_memory = (statistics.median(memory) - statistics.median(m_trivial)) / (1 << 20)
        print('private memory at the %s %+.2f MB beside it (goal: within 8 MB): %s' %
              (name, extra_memory, 'met' if extra_memory <= 8 else 'MISSED'))
    return 0


if __name__ == '__main__':
    sys.exit(main())
