#!/usr/bin/env python3
"""The zip run's disc output under Wine: a new archive of three parts
written to three discs through tkhost's scripted writer (tests/engine/disc/
scripted_disc_writer.h), whose burns take about ten seconds each (the
writer's state advances per poll of the engine: 100 ms while writing),
beside the same zip run with --part-size 100000 in place of discs (the
peer), in one run.

Figures from tkhost itself (--times: GetProcessTimes; --memory: the peak
private bytes): processor time (user + kernel) beside wall time, and peak
private memory, of both runs.

Goals: the disc run's processor time at most 5 % of its wall time and
within 1.5 x the split run's; its peak private memory within 2 MB of the
split run's.

Both runs get the same source files and an empty output folder outside
the clock; the figures are the median of three runs.

    python3 bench/disc_bench.py [--build DIR] [--runs N]

Files stay in <build>/bench/disc."""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
WINE_RUN = os.path.join(TOP, 'scripts', 'wine-run')
PART = 100000
IMAGE_ROOM = 307200
WRITING_POLLS = 80


def win(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def tkhost(build, *args):
    """The figures of one tkhost run: result code, processor and wall
    milliseconds, peak private bytes."""
    out = subprocess.run([WINE_RUN, os.path.join(build, 'tests', 'tkhost.exe'), '--dll',
                          win(os.path.join(build, 'engine', 'TKARC.dll')), '--memory', '--times',
                          *args], capture_output=True, check=False).stdout.decode('utf-8')
    lines = [line.split('\t') for line in out.splitlines()]
    result = next((int(f[3]) for f in lines if f[:2] == ['result', 'zip']), None)
    times = next(f for f in lines if f[0] == 'times')
    memory = next(int(f[1]) for f in lines if f[0] == 'memory')
    return {'result': result, 'cpu': int(times[1]) + int(times[2]), 'wall': int(times[3]),
            'memory': memory}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(TOP, 'build', 'x86_64'))
    parser.add_argument('--runs', type=int, default=3)
    args = parser.parse_args()
    root = os.path.join(args.build, 'bench', 'disc')
    source = os.path.join(root, 'src')
    fresh(source)
    rnd = random.Random(39)
    with open(os.path.join(source, 'noise.bin'), 'wb') as f:
        f.write(rnd.randbytes(240000))
    with open(os.path.join(source, 'text.txt'), 'wb') as f:
        f.write(b''.join(b'line %d of the text\n' % i for i in range(2000)))
    script = os.path.join(root, 'writer.script')
    folders = {name: os.path.join(root, name) for name in ('discs', 'work', 'out', 'split')}

    def disc_run():
        for folder in ('discs', 'work', 'out'):
            fresh(folders[folder])
        with open(script, 'w') as f:
            f.write('folder %s\n' % win(folders['discs']))
            for _ in range(3):
                f.write('disc free=%d burn-states=8x2,1x%d,4x3\n' % (PART + IMAGE_ROOM,
                                                                     WRITING_POLLS))
        return tkhost(args.build, 'zip', win(os.path.join(folders['out'], 'set.zip')), '--work',
                      win(folders['work']), '--disc', win(script), '--close-last', '--path-mode',
                      '5', '--base', win(source), win(os.path.join(source, '*')))

    def split_run():
        fresh(folders['split'])
        return tkhost(args.build, 'zip', win(os.path.join(folders['split'], 'set.zip')),
                      '--part-size', str(PART), '--path-mode', '5', '--base', win(source),
                      win(os.path.join(source, '*')))

    disc = [disc_run() for _ in range(args.runs)]
    split = [split_run() for _ in range(args.runs)]
    if any(r['result'] != 0 for r in disc + split):
        sys.exit('a run failed: %r' % [r['result'] for r in disc + split])
    parts = len([n for n in os.listdir(folders['split'])])

    def median(runs, key):
        return statistics.median(r[key] for r in runs)

    disc_cpu, disc_wall = median(disc, 'cpu'), median(disc, 'wall')
    split_cpu, split_wall = median(split, 'cpu'), median(split, 'wall')
    disc_memory, split_memory = median(disc, 'memory'), median(split, 'memory')
    print('three discs (%d parts of %d bytes split): wall %.1f s, processor %.2f s (%.1f %% of wall;'
          ' goal <= 5 %%)' % (parts, PART, disc_wall / 1000, disc_cpu / 1000,
                                100 * disc_cpu / disc_wall))
    print('  split run (peer): wall %.2f s, processor %.2f s; disc / split processor %.2f'
          ' (goal <= 1.5)' % (split_wall / 1000, split_cpu / 1000, disc_cpu / max(split_cpu, 1)))
    print('  peak private memory: discs %.1f MB, split %.1f MB, difference %.2f MB (goal <= 2 MB)'
          % (disc_memory / 1e6, split_memory / 1e6, (disc_memory - split_memory) / 1e6))


if __name__ == '__main__':
    main()
