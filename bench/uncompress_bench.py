#!/usr/bin/env python3
"""Times the uncompress export (tkhost.exe under bench/stubrun.exe, which
also reads the peak private memory) beside the tools of each format on the
same files, every run writing to a fresh folder of the same file system:

  gzip           1 GiB of mixed text and random bytes   gzip -dc > file   goal 1.2 x
  compress       the same, compress -c                  compress -dc      goal 1.5 x
  MS-compress    128 MiB of it, mscompress              msexpand          goal 1.5 x
  TAR            20,000 files of 1-8 KiB in 200 folders tar x            goal 2 x

Every program start under Wine costs what a native start does not: a run
of the same host that unpacks nothing (operation 4) is timed and printed,
and the ratios are given with and without it. For the TAR run, filefloor
(the same file calls, nothing decoded) runs under Wine and natively on the
same list: their difference is Wine's surcharge on creating files, printed
beside. Goal for memory: at most 16 MB of peak private bytes whatever the
source's size.

  python3 bench/uncompress_bench.py [--build DIR] [--mib N] [--files N] [--runs N]

The sources stay in <build>/bench/uncompress."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
WINE_RUN = os.path.join(SOURCE, 'scripts', 'wine-run')
MEMORY_GOAL = 16 * 1024 * 1024


def win(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()


def mixed(path, size):
    rng = random.Random(38)
    words = [b'uncompress ', b'member ', b'archive\n', b'gzip ', b'table ', b'0123456789 ']
    block = b''.join(rng.choice(words) for _ in range(400000))
    noise = bytes(rng.getrandbits(8) for _ in range(1 << 20))
    with open(path, 'wb') as f:
        written = 0
        while written < size:
            piece = (block + noise[:rng.randrange(1 << 18, 1 << 20)])[:size - written]
            f.write(piece)
            written += len(piece)


def ours(build, *args):
    """(seconds, peak private bytes) of tkhost under stubrun."""
    cmd = [WINE_RUN, os.path.join(build, 'bench', 'stubrun.exe'), '-t', '1200',
           os.path.join(build, 'tests', 'tkhost.exe'), '--dll',
           win(os.path.join(build, 'engine', 'TKARC.dll')), 'uncompress', *args]
    with tempfile.TemporaryFile() as report:
        p = subprocess.run(cmd, stdout=report, stderr=subprocess.DEVNULL)
        report.seek(0)
        text = report.read().decode('utf-8', 'replace')
    fields = text.split()
    at = fields.index('seconds') if 'seconds' in fields else -1
    if p.returncode != 0 or at < 0:
        sys.exit('uncompress_bench: tkhost failed: %s' % text)
    values = dict(zip(fields[at::2], fields[at + 1::2]))
    if values['exit'] != '0':
        sys.exit('uncompress_bench: tkhost ended with %s: %s' % (values['exit'], text))
    return float(values['seconds']), int(values['peak_private'])


def timed(cmd, **kw):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, **kw)
    return time.perf_counter() - start


def best(runs, make):
    results = [make() for _ in range(runs)]
    return min(results, key=lambda r: r[0] if isinstance(r, tuple) else r)


def report(label, goal, mine, peer, start):
    seconds, peak = mine
    print('%-12s ours %7.2f s (%.2f s without the start), peer %7.2f s: %.2f x, %.2f x without'
          ' the start (goal %.1f x); peak private %.1f MB (goal 16 MB)%s'
          % (label, seconds, seconds - start, peer, seconds / peer, (seconds - start) / peer, goal,
             peak / 1e6, '' if peak <= MEMORY_GOAL else '  OVER'))


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default=os.path.join(SOURCE, 'build', 'x86_64'))
    ap.add_argument('--mib', type=int, default=1024)
    ap.add_argument('--files', type=int, default=20000)
    ap.add_argument('--runs', type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault('TK_WINE_SESSION', 'bench')
    subprocess.run([os.path.join(SOURCE, 'scripts', 'wine-session'), 'start',
                    os.path.join(build, 'tests', 'keepdesk.exe')], check=True,
                   stdout=subprocess.DEVNULL)
    work = os.path.join(build, 'bench', 'uncompress')
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, 'out')

    data = os.path.join(work, 'data-%d.bin' % args.mib)
    if not os.path.exists(data):
        mixed(data + '.part', args.mib << 20)
        os.rename(data + '.part', data)
    gz = data + '.gz'
    z = data + '.Z'
    if not os.path.exists(gz):
        subprocess.run('gzip -n -c %s > %s' % (data, gz), shell=True, check=True)
    if not os.path.exists(z):
        subprocess.run('compress -c %s > %s' % (data, z), shell=True, check=True)
    small = os.path.join(work, 'small-%d.bin' % min(args.mib, 128))
    if not os.path.exists(small + '_'):
        with open(data, 'rb') as src, open(small, 'wb') as dst:
            dst.write(src.read(min(args.mib, 128) << 20))
        subprocess.run(['mscompress', small], check=True, capture_output=True)
    ms_size = os.path.getsize(small)

    def start_only():
        fresh(out)
        return ours(build, '4', win(gz), win(out))

    start = best(args.runs, start_only)[0]
    print('Wine start of the host (a run that unpacks nothing): %.2f s' % start)

    def ours_in(*a):
        def run():
            fresh(out)
            return ours(build, *a)
        return run

    def peer_to_file(cmd):
        def run():
            fresh(out)
            with open(os.path.join(out, 'peer.bin'), 'wb') as f:
                return timed(cmd, stdout=f)
        return run

    mine = best(args.runs, ours_in('gz', win(gz), win(out), '--member', 'out.bin', '--offset', '10',
                                   '--date', str(0x58E10000)))
    if os.path.getsize(os.path.join(out, 'out.bin')) != os.path.getsize(data):
        sys.exit('uncompress_bench: the gzip output differs')
    report('gzip', 1.2, mine, best(args.runs, peer_to_file(['gzip', '-dc', gz])), start)
    mine = best(args.runs, ours_in('gz', win(z), win(out), '--member', 'out.bin',
                                   '--date', str(0x58E10000)))
    if os.path.getsize(os.path.join(out, 'out.bin')) != os.path.getsize(data):
        sys.exit('uncompress_bench: the compress output differs')
    report('compress', 1.5, mine, best(args.runs, peer_to_file(['compress', '-dc', z])), start)
    mine = best(args.runs, ours_in('ms', win(small + '_'), win(out), '--member', 'out.bin',
                                   '--size', str(ms_size)))
    if os.path.getsize(os.path.join(out, 'out.bin')) != ms_size:
        sys.exit('uncompress_bench: the MS-compress output differs')

    def msexpand():
        fresh(out)
        with open(small + '_', 'rb') as src, open(os.path.join(out, 'peer.bin'), 'wb') as dst:
            return timed(['msexpand'], stdin=src, stdout=dst)

    report('MS-compress', 1.5, mine, best(args.runs, msexpand), start)

    # TAR: many small files.
    tree = os.path.join(work, 'tree-%d' % args.files)
    tar = tree + '.tar'
    listing = tree + '.list'
    if not os.path.exists(tar):
        rng = random.Random(20000)
        fresh(tree)
        with open(listing, 'w') as lst:
            for i in range(args.files):
                name = 'folder%03d/file%05d.txt' % (i % 200, i)
                size = rng.randrange(1024, 8192)
                os.makedirs(os.path.join(tree, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(tree, name), 'wb') as f:
                    f.write(bytes(rng.getrandbits(8) for _ in range(64)) * (size // 64))
                lst.write('%d %s\n' % (size // 64 * 64, name))
        subprocess.run(['tar', '-C', tree, '-cf', tar, '.'], check=True)
    mine = best(args.runs, ours_in('tar', win(tar), win(out), '--all'))
    got = sum(len(n) for _, _, n in os.walk(out))
    if got != args.files:
        sys.exit('uncompress_bench: TAR wrote %d files' % got)

    def tar_x():
        fresh(out)
        return timed(['tar', '-C', out, '-xf', tar])

    report('TAR', 2.0, mine, best(args.runs, tar_x), start)
    floors = {}
    native = os.path.join(work, 'filefloor-native')
    subprocess.run(['cc', '-O2', '-o', native, os.path.join(HERE, 'filefloor.c')], check=True)
    for label, cmd in (('Wine', [WINE_RUN, os.path.join(build, 'bench', 'filefloor.exe'),
                                 win(listing), win(out)]),
                       ('native', [native, listing, out])):
        def floor():
            fresh(out)
            text = subprocess.run(cmd, capture_output=True, check=True).stdout.decode().split()
            return float(text[1])
        floors[label] = best(args.runs, floor)
    print('TAR: filefloor on the same %d files: %.2f s under Wine, %.2f s natively: Wine\'s file '
          'surcharge %.2f s; ours less it: %.2f x tar x'
          % (args.files, floors['Wine'], floors['native'], floors['Wine'] - floors['native'],
             (mine[0] - (floors['Wine'] - floors['native'])) / best(args.runs, tar_x)))


if __name__ == '__main__':
    main()
