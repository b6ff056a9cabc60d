#!/usr/bin/env python3
"""The engine's unzip run against Info-ZIP unzip, on the same archives in
the same run: testing (`unzip -tq`) and extracting (`unzip -qo`) a 1 GiB
entry and 20,000 small files, and the peak working set of runs over a
5 GiB Zip64 archive and 100,000 entries.

    unzip_bench.py [--build DIR] [--runs N] [--skip-memory]

Ours runs as bench/unzip_bench.exe under Wine, timed inside the process
around the export (Wine's start-up is not in the figure; it is printed
beside as the time of the whole program on a one-entry archive); unzip is
timed around its process. Each figure is the median of N runs, the two
taking turns on a warm cache; every extraction goes into a fresh folder
(its removal is not timed). Before the runs our tree is checked against
unzip's.

Wine is not Windows: each file created, written, closed and renamed costs
far more under Wine. As bench/stub_bench.py does, the run times
bench/filefloor, which makes the same files with nothing decoded, under
Wine and natively; the difference is Wine's surcharge on the files, shown
beside, and the extraction goal is given as measured and with that
surcharge taken off.

Goals: testing at least as fast as unzip -tq; extraction within 1.2 x
unzip; the peak working set at most 64 MB however big the archive.

The archives are made once into <build>/bench/unzip (the 5 GiB one for
each run, and removed after it)."""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import stub_bench  # noqa: E402  (the Wine run, the trees and the file floor)

MIB = 1 << 20
MEMORY_GOAL_KIB = 64 * 1024


def windows_path(path):
    return stub_bench.windows_path(path)


# ---------------------------------------------------------------------------
# Archives.

def mixed_block(rng, words, cumulative, size):
    """Text, program-like bytes and compressed data in pieces."""
    pieces = []
    while sum(len(p) for p in pieces) < size:
        kind = len(pieces) % 3
        n = rng.randrange(64 << 10, 512 << 10)
        if kind == 0:
            pieces.append(stub_bench.text(rng, words, cumulative, n))
        elif kind == 1:
            pieces.append(stub_bench.binary(rng, n))
        else:
            pieces.append(stub_bench.compressed(rng, words, cumulative, n))
    return b''.join(pieces)[:size]


def zip_folder(src, archive):
    """zip -6 of the folder (then removed), under another name until whole:
    a run broken off leaves nothing a later run takes for the archive."""
    subprocess.run(['zip', '-q', '-r', '-6', '-X', archive + '.part.zip', '.'], cwd=src,
                   check=True)
    os.rename(archive + '.part.zip', archive)
    shutil.rmtree(src)
    return archive


def make_big_entry(work):
    archive = os.path.join(work, 'one-gib.zip')
    if os.path.exists(archive):
        return archive
    rng = random.Random(34)
    words, cumulative = stub_bench.make_words(rng)
    block = mixed_block(rng, words, cumulative, 32 * MIB)
    src = os.path.join(work, 'big-src')
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, 'big.bin'), 'wb') as f:
        # Each copy shifted: the same bytes never stand within Deflate's
        # reach of each other.
        for i in range(32):
            f.write(block[i * 4093:] + block[:i * 4093])
    return zip_folder(src, archive)


def make_small_files(work):
    archive = os.path.join(work, 'small-files.zip')
    if os.path.exists(archive):
        return archive
    rng = random.Random(20000)
    words, cumulative = stub_bench.make_words(rng)
    # The files are cut from two pools at random places.
    texts = stub_bench.text(rng, words, cumulative, 8 * MIB)
    binaries = stub_bench.binary(rng, 4 * MIB)
    src = os.path.join(work, 'small-src')
    shutil.rmtree(src, ignore_errors=True)
    for i in range(20000):
        folder = os.path.join(src, 'tree%02d' % (i % 40), 'sub%d' % (i % 7))
        os.makedirs(folder, exist_ok=True)
        n = rng.randrange(200, 8192)
        pool = texts if i % 3 else binaries
        at = rng.randrange(0, len(pool) - n)
        data = pool[at:at + n]
        with open(os.path.join(folder, 'file%05d.%s' % (i, 'txt' if i % 3 else 'bin')),
                  'wb') as f:
            f.write(data)
    return zip_folder(src, archive)


def make_many_entries(work):
    archive = os.path.join(work, 'entries-100k.zip')
    if not os.path.exists(archive):
        with zipfile.ZipFile(archive + '.part.zip', 'w', zipfile.ZIP_DEFLATED) as z:
            for i in range(100000):
                z.writestr('d%03d/entry%06d.txt' % (i % 500, i), b'entry %d\n' % i)
        os.rename(archive + '.part.zip', archive)
    return archive


def make_five_gib(work):
    """A stored entry of 5 GiB: the archive itself is 5 GiB, in Zip64 form."""
    src = os.path.join(work, 'five-src')
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, 'five.bin'), 'wb') as f:
        f.write(b'not only zeros\n')
        f.truncate(5 << 30)
    archive = os.path.join(work, 'five-gib.zip')
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(['zip', '-q', '-0', archive, 'five.bin'], cwd=src, check=True)
    shutil.rmtree(src)
    return archive


def make_tiny(work):
    archive = os.path.join(work, 'tiny.zip')
    with zipfile.ZipFile(archive, 'w') as z:
        z.writestr('one.txt', b'one small file\n')
    return archive


# ---------------------------------------------------------------------------
# Runs.

def ours(build, archive, target, mode):
    """(seconds inside, wall seconds, result, peak working set KiB)."""
    args = [stub_bench.WINE_RUN, os.path.join(build, 'bench', 'unzip_bench.exe'),
            windows_path(archive), windows_path(target) if target != '-' else '-', str(mode)]
    start = time.perf_counter()
    with tempfile.TemporaryFile() as report:
        subprocess.run(args, stdout=report, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
        report.seek(0)
        text = report.read().decode('latin-1')
    fields = text.split()
    if 'seconds' not in fields:
        sys.exit('unzip_bench: no figures from our run: ' + text[-500:])
    values = dict(zip(fields[fields.index('seconds')::2], fields[fields.index('seconds') + 1::2]))
    return (float(values['seconds']), wall, int(values['result']),
            int(values['peak_working_set_kib']))


def peer(archive, target):
    cmd = ['unzip', '-tq', archive] if target == '-' else ['unzip', '-qo', archive, '-d', target]
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def warm(archive):
    with open(archive, 'rb') as f:
        while f.read(1 << 24):
            pass


def speed(build, work, name, archive, runs, native_floor):
    out = os.path.join(work, 'out-ours')
    out_peer = os.path.join(work, 'out-unzip')
    warm(archive)
    stub_bench.fresh(out)
    _, _, result, _ = ours(build, archive, out, 0)
    stub_bench.fresh(out_peer)
    peer(archive, out_peer)
    if result != 0 or stub_bench.tree_digest(out) != stub_bench.tree_digest(out_peer):
        sys.exit('unzip_bench: our tree differs from unzip\'s for %s (result %d)' % (name, result))
    listing = os.path.join(work, 'files-%s.txt' % name)
    stub_bench.file_list(out, listing)
    size = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(out) for n in ns)
    test_ours, test_peer, x_ours, x_peer = [], [], [], []
    floor_wine, floor_native, peaks = [], [], []
    for _ in range(runs):
        t, _, result, peak = ours(build, archive, '-', 1)
        test_ours.append(t)
        peaks.append(peak)
        test_peer.append(peer(archive, '-'))
        stub_bench.fresh(out)
        t, _, result, peak = ours(build, archive, out, 0)
        x_ours.append(t)
        peaks.append(peak)
        stub_bench.fresh(out_peer)
        x_peer.append(peer(archive, out_peer))
        floor_wine.append(stub_bench.run_floor(
            [stub_bench.WINE_RUN, os.path.join(build, 'bench', 'filefloor.exe'), listing,
             windows_path(out)], out))
        if native_floor:
            floor_native.append(stub_bench.run_floor([native_floor, listing, out], out))
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(out_peer, ignore_errors=True)
    mb = size / 1e6
    to, tp = statistics.median(test_ours), statistics.median(test_peer)
    xo, xp = statistics.median(x_ours), statistics.median(x_peer)
    surcharge = min(floor_wine) - (max(floor_native) if floor_native else 0)
    print('%-12s %7.1f MB  test: ours %6.2f s %7.1f MB/s | unzip -tq %6.2f s %7.1f MB/s'
          % (name, mb, to, mb / to, tp, mb / tp))
    print('%-12s %7s     extract: ours %6.2f s %7.1f MB/s | unzip -qo %6.2f s %7.1f MB/s | '
          'files: Wine %.2f s, native %s | peak working set %d KiB'
          % ('', '', xo, mb / xo, xp, mb / xp, statistics.median(floor_wine),
             '%.2f s' % statistics.median(floor_native) if floor_native else 'not built',
             max(peaks)))
    return name, to, tp, xo, xp, surcharge


def memory(build, archive, mode, label):
    target = '-' if mode == 1 else None
    _, _, result, peak = ours(build, archive, target, mode)
    verdict = 'met' if peak <= MEMORY_GOAL_KIB else 'MISSED'
    print('%-34s peak working set %7d KiB (goal at most 64 MB: %s; result %d)'
          % (label, peak, verdict, result))
    return peak


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default=os.path.join(HERE, '..', 'build', 'x86_64'))
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--skip-memory', action='store_true',
                    help='leave out the 5 GiB and 100,000-entry runs')
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.environ.setdefault('TK_WINE_SESSION', 'bench')
    subprocess.run([os.path.join(HERE, '..', 'scripts', 'wine-session'), 'start',
                    os.path.join(build, 'tests', 'keepdesk.exe')], check=True,
                   stdout=subprocess.DEVNULL)
    work = os.path.join(build, 'bench', 'unzip')
    os.makedirs(work, exist_ok=True)
    native_floor = stub_bench.native_floor(work)

    tiny = make_tiny(work)
    startup = min(ours(build, tiny, '-', 1)[1] for _ in range(3))
    print('median of %d runs; Wine\'s start-up of the program (one-entry archive): %.2f s, '
          'not in our figures' % (args.runs, startup))
    results = [speed(build, work, '1 GiB entry', make_big_entry(work), args.runs, native_floor),
               speed(build, work, '20,000 files', make_small_files(work), args.runs,
                     native_floor)]
    print()
    for name, to, tp, xo, xp, surcharge in results:
        print('%-12s test: unzip -tq / ours %.2fx (at least 1: %s)'
              % (name, tp / to, 'met' if tp / to >= 1 else 'MISSED'))
        own = xo - surcharge
        print('%-12s extract: ours / unzip %.2fx (at most 1.2: %s); less Wine\'s surcharge on '
              'the files (%.2f s): %s'
              % (name, xo / xp, 'met' if xo / xp <= 1.2 else 'MISSED', surcharge,
                 '%.2fx (%s)' % (own / xp, 'met' if own / xp <= 1.2 else 'MISSED')
                 if own > 0 else 'not measurable'))
    if args.skip_memory:
        return
    print()
    memory(build, tiny, 1, 'a one-entry archive, tested')
    memory(build, make_many_entries(work), 1, '100,000 entries, tested')
    many_out = os.path.join(work, 'out-many')
    stub_bench.fresh(many_out)
    _, _, result, peak = ours(build, make_many_entries(work), many_out, 0)
    print('%-34s peak working set %7d KiB (goal at most 64 MB: %s; result %d)'
          % ('100,000 entries, extracted', peak, 'met' if peak <= MEMORY_GOAL_KIB else 'MISSED',
             result))
    shutil.rmtree(many_out, ignore_errors=True)
    five = make_five_gib(work)
    try:
        memory(build, five, 1, '5 GiB Zip64 archive, tested')
    finally:
        os.remove(five)


if __name__ == '__main__':
    main()
