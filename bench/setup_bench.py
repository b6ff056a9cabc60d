#!/usr/bin/env python3
"""The builder's installation commands and its settings dump, under
bench/stubrun.exe, beside their peers in the same session: "-setupSM" (the
Start-menu shortcut and the program group, no Explorer window) and
"-uninstall" to its first question (answered with OK, which is not Yes:
nothing is removed) beside a trivial program's whole run (tests'
exitcode.exe), with their private memory; "-dump" of 1,000 values in 100
keys (its box answered) beside "reg export" of the same tree.

    python3 bench/setup_bench.py [--build DIR] [--runs N]

They run in the Wine session "install" of the setup tests, whose registry
and Start menu they may change. Goals: "-setupSM" and "-uninstall" each
within 0.5 s of the trivial run, private memory within 8 MB of it; "-dump"
at most twice the time of "reg export". Each figure is the median of the
runs (minimum and maximum beside it)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

from builder_bench import HERE, WINE_RUN, line, measure

WINE_SESSION = os.path.join(HERE, '..', 'scripts', 'wine-session')

MAKER_KEY = r'HKCU\SOFTWARE\Korvane'
DUMP_KEY = MAKER_KEY + r'\Tarlok Self-Extractor\Bench'


def wine(*args):
    subprocess.run([WINE_RUN] + list(args), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def fill_registry(folder):
    """100 keys of 10 values each below the builder's key, imported in one
    go from a .reg file."""
    lines = ['Windows Registry Editor Version 5.00', '']
    for k in range(100):
        lines.append('[%s\\key%03d]' % (DUMP_KEY, k))
        lines += ['"value%d"="%s"' % (v, ('data %d of key %d ' % (v, k)) * 3) for v in range(10)]
        lines.append('')
    path = os.path.join(folder, 'tree.reg')
    with open(path, 'w', encoding='utf-16', newline='\r\n') as f:
        f.write('\n'.join(lines) + '\n')
    wine('reg', 'import', path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(os.path.dirname(__file__), '..', 'build',
                                                    'x86_64'))
    ap.add_argument('--runs', type=int, default=9)
    args = ap.parse_args()
    os.environ['TK_WINE_SESSION'] = 'install'
    build = os.path.abspath(args.build)
    # The desktop held open as the tests hold it: without it every run
    # would start Wine's desktop process and wait for it.
    subprocess.run([WINE_SESSION, 'start', os.path.join(build, 'tests', 'keepdesk.exe')],
                   check=True, stdout=subprocess.DEVNULL)
    try:
        return run_all(build, args.runs)
    finally:
        subprocess.run([WINE_SESSION, 'stop'], stdout=subprocess.DEVNULL)


def run_all(build, run_count):
    folder = os.path.join(build, 'bench', 'builder-setup')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    exe = os.path.join(folder, 'TKBUILD.exe')
    shutil.copy(os.path.join(build, 'builder', 'TKBUILD.exe'), exe)
    shutil.copy(os.path.join(build, 'tests', 'fake-engines', 'fake-tkarc-ok.dll'),
                os.path.join(folder, 'TKARC.DLL'))
    for name in ('tarlokse.hlp', 'tarlokse.ini'):
        shutil.copy(os.path.join(build, 'builder', name), folder)
    subprocess.run([WINE_RUN, 'reg', 'delete', MAKER_KEY, '/f'], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    fill_registry(folder)
    trivial = os.path.join(build, 'tests', 'exitcode.exe')
    export = os.path.join(folder, 'export.reg')
    runs = [('exitcode.exe, whole run', [], [trivial]),
            ('TKBUILD.exe -setupSM, whole run', [], [exe, '-setupSM']),
            ('TKBUILD.exe -uninstall, to question', ['-w'], [exe, '-uninstall']),
            ('TKBUILD.exe -dump, whole run', ['-w', '-n', '2'], [exe, '-dump']),
            ('reg export of the same tree', [], ['reg', 'export', MAKER_KEY, export, '/y'])]
    # One warm-up run of each: the first start of a program loads its
    # libraries into Wine's caches.
    for _, options, command in runs:
        measure(build, options, command, 1, folder)
    figures = [measure(build, options, command, run_count, folder) for _, options, command in runs]
    for (name, _, _), (seconds, _) in zip(runs, figures):
        print(line(name, seconds, 1, 's'))
    (t_trivial, m_trivial), (t_setup, m_setup), (t_remove, m_remove), (t_dump, _), \
        (t_export, _) = figures
    print(line('exitcode.exe, private memory', m_trivial, 1 << 20, 'MB'))
    print(line('-setupSM, private memory', m_setup, 1 << 20, 'MB'))
    print(line('-uninstall, private memory to question', m_remove, 1 << 20, 'MB'))
    for name, seconds, memory in (('-setupSM', t_setup, m_setup),
                                  ('-uninstall', t_remove, m_remove)):
        extra_time = statistics.median(seconds) - statistics.median(t_trivial)
        extra_memory = (statistics.median(memory) - statistics.median(m_trivial)) / (1 << 20)
        print('%s %+.3f s beside the trivial run (goal: within 0.5 s): %s; '
              'private memory %+.2f MB (goal: within 8 MB): %s' %
              (name, extra_time, 'met' if extra_time <= 0.5 else 'MISSED', extra_memory,
               'met' if extra_memory <= 8 else 'MISSED'))
    ratio = statistics.median(t_dump) / statistics.median(t_export)
    print('-dump %.2f x the time of reg export (goal: at most 2): %s' %
          (ratio, 'met' if ratio <= 2 else 'MISSED'))
    dump = os.path.join(folder, 'tarlokse.txt')
    print('-dump wrote %d lines' % sum(1 for _ in open(dump, 'rb')))
    subprocess.run([WINE_RUN, 'reg', 'delete', MAKER_KEY, '/f'], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return 0


if __name__ == '__main__':
    sys.exit(main())
