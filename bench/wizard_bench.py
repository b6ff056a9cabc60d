#!/usr/bin/env python3
"""The wizard's speed under Wine, driven from outside by bench/wizardrun.exe:

- a page switch (the kind page to the spanning question and back, sent as
  the buttons' commands), beside CreateDialogIndirectParam of the same
  page template shown and drawn in wizardrun's own process;
- the build of a 1 GiB archive of stored entries by Finish on the archive
  page, from Finish to the test page, with the frame probed every 50 ms by
  a SendMessageTimeout of 250 ms, beside the command-line build of the
  same archive (TKBUILD ARCHIVE -y under bench/stubrun.exe, as
  bench/build_bench.py times it), in the same session.

    python3 bench/wizard_bench.py [--build DIR] [--runs N] [--switches N]

Goals: a switch's median at most 100 ms and at most 1.5 x the peer's; the
wizard's build within 1.1 x the command line's plus 0.5 s, every probe
answered within its 250 ms."""
import argparse
import os
import statistics
import subprocess
import sys

import build_bench

HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, '..', 'scripts', 'wine-run')


def wizardrun(build, args, cwd):
    out = subprocess.run([WINE_RUN, os.path.join(build, 'bench', 'wizardrun.exe')] + args,
                         cwd=cwd, capture_output=True, text=True, check=True).stdout
    fields = out.split()
    return {name: float(value) for name, value in zip(fields[::2], fields[1::2])}


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--switches', type=int, default=50)
    ap.add_argument('--mib', type=int, default=1024)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = build_bench.builder_folder(build)

    pages = wizardrun(build, ['pages', str(args.switches), 'TKBUILD.exe'], work)
    switch, peer = pages['switch_median_ms'], pages['create_median_ms']
    print('page switch: median %.1f ms (max %.1f); CreateDialogIndirectParam of the same '
          'template: median %.1f ms' % (switch, pages['switch_max_ms'], peer))
    print('goal median <= 100 ms and <= 1.5 x %.1f = %.1f ms: %s' %
          (peer, 1.5 * peer, 'met' if switch <= 100 and switch <= 1.5 * peer else 'MISSED'))

    big = os.path.join(work, 'gross.zip')
    build_bench.stored_archive(big, args.mib)
    exe = os.path.join(work, 'gross.exe')
    wizard, line, late, worst = [], [], 0, 0.0
    for _ in range(args.runs):
        remove(exe)
        run = wizardrun(build, ['build', 'TKBUILD.exe', 'gross.zip'], work)
        wizard.append(run['seconds'])
        late += int(run['late'])
        worst = max(worst, run['worst_ms'])
        remove(exe)
        seconds, _, code = build_bench.stubrun(build, ['TKBUILD.exe', 'gross.zip', '-y', '-le'],
                                               work)
        if code != 0:
            sys.exit('the command-line build of gross.zip failed (exit %d)' % code)
        line.append(seconds)
    remove(exe)
    wizard_s, line_s = statistics.median(wizard), statistics.median(line)
    print('build of %d MiB: wizard %.2f s (min %.2f, max %.2f); command line %.2f s '
          '(min %.2f, max %.2f)' % (args.mib, wizard_s, min(wizard), max(wizard), line_s,
                                    min(line), max(line)))
    print('goal 1.1 x %.2f + 0.5 = %.2f s: %s' % (line_s, 1.1 * line_s + 0.5,
                                                  'met' if wizard_s <= 1.1 * line_s + 0.5
                                                  else 'MISSED'))
    print('frame probes late (250 ms): %d, slowest answer %.1f ms: %s' %
          (late, worst, 'met' if late == 0 else 'MISSED'))


if __name__ == '__main__':
    main()
