#!/usr/bin/env python3
"""The zip export under Wine (tkhost zip) beside its peers, in one run:

- a mixed corpus (text, source, a program, compressed data) at levels 6
  and 9: our size and time beside Info-ZIP's `zip -6`/`zip -9` and 7-Zip's
  -mx5/-mx9 (one thread); the goals: within 1 % of zip's size, at least
  zip's throughput;
- Deflate level 6 of the corpus as one buffer: zlib and libdeflate in this
  Python process, and our encoder beside zlib in one Windows process
  (methbench); the goal: 1.5 x zlib's speed at no larger size;
- PPMd order 8 with 50 MB (our level 9) beside 7-Zip's
  -mm=PPMd:o=8:mem=50m -mmt1; the goal: at least 7-Zip's speed;
- a file added to a 2 GiB archive of 10,000 entries beside a plain copy of
  the archive; the goal: within 2 x the copy;
- the peak private bytes of our runs at level 9; the goal: 64 MB.

Peers run outside the clock's set-up as ours does: every input is made
and read once before anything is timed, each figure is the best of three.

    python3 bench/zip_bench.py [--build DIR] [--quick]

--quick leaves out the 2 GiB archive. Files stay in <build>/bench/zip."""
import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
WINE_RUN = os.path.join(TOP, 'scripts', 'wine-run')


def win(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def best(fn, runs=3):
    t = 1e9
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        t = min(t, time.perf_counter() - start)
    return t


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def make_corpus(folder):
    if os.path.isdir(folder) and os.listdir(folder):
        return
    os.makedirs(folder, exist_ok=True)
    def take(paths, size):
        out = bytearray()
        for p in paths:
            try:
                out += open(p, 'rb').read()
            except OSError:
                pass
            if len(out) >= size:
                break
        return bytes(out[:size])
    docs = sorted(os.path.join(r, n) for r, _, ns in os.walk('/usr/share/doc') for n in ns
                  if n == 'copyright')
    # The engine's sources lie in folders by concept; the other two are flat.
    engine = [os.path.join(r, n) for r, _, ns in os.walk(os.path.join(TOP, 'engine')) for n in ns]
    flat = [os.path.join(d, n) for d in (os.path.join(TOP, 'methods'), '/usr/include')
            for n in os.listdir(d)]
    sources = sorted(p for p in engine + flat if p.endswith(('.h', '.cpp', '.c')))
    changelogs = sorted(os.path.join(r, n) for r, _, ns in os.walk('/usr/share/doc') for n in ns
                        if n.startswith('changelog') and n.endswith('.gz'))
    parts = {'text.txt': take(docs, 8000000), 'source.txt': take(sources, 8000000),
             'binary.bin': take([shutil.which('cmake'), shutil.which('7zz') or '/usr/bin/7z'],
                                12000000),
             'compressed.gz': take(changelogs, 4000000)}
    for name, data in parts.items():
        open(os.path.join(folder, name), 'wb').write(data)


def corpus_bytes(folder):
    return b''.join(open(os.path.join(folder, n), 'rb').read() for n in sorted(os.listdir(folder)))


class Ours:
    def __init__(self, build):
        self.tkhost = os.path.join(build, 'tests', 'tkhost.exe')
        self.dll = win(os.path.join(build, 'engine', 'TKARC.dll'))

    def zip(self, archive, *args, memory=False):
        """Runs zip; with memory the peak private bytes (asked at every
        progress step, so not in a timed run), else 0."""
        p = subprocess.run([WINE_RUN, self.tkhost, '--dll', self.dll,
                            *(('--memory',) if memory else ()), 'zip', win(archive), *args],
                           capture_output=True, text=True)
        lines = [l.split('\t') for l in p.stdout.splitlines()]
        result = [l for l in lines if l[0] == 'result']
        memory = [int(l[1]) for l in lines if l[0] == 'memory']
        if not result or result[0][3] != '0':
            sys.exit('zip_bench: our zip failed: %s' % p.stdout[-500:])
        return memory[0] if memory else 0


def line(what, ours, peer, unit, peer_name, higher_better=True):
    ratio = ours / peer if higher_better else peer / ours
    print('%-44s %10.2f %-5s  %s %10.2f   ratio %.3f' % (what, ours, unit, peer_name, peer, ratio))


def corpus_runs(ours, corpus, work):
    size = sum(os.path.getsize(os.path.join(corpus, n)) for n in os.listdir(corpus)) / 1e6
    names = sorted(os.listdir(corpus))
    print('== mixed corpus, %.1f MB in %d files' % (size, len(names)))
    peaks = {}
    for level, sevenzip in ((6, '-mx5'), (9, '-mx9')):
        archive = os.path.join(work, 'ours%d.zip' % level)
        args = ('--method', '8', '--level', str(level), '--path-mode', '3', '--recurse',
                win(corpus) + '\\*')
        def run_ours():
            remove(archive)
            ours.zip(archive, *args)
        t_ours = best(run_ours)
        remove(archive)
        peaks['Deflate level %d' % level] = ours.zip(archive, *args, memory=True)
        zipped = os.path.join(work, 'zip%d.zip' % level)
        def run_zip():
            remove(zipped)
            subprocess.run(['zip', '-q', '-%d' % level, zipped, *names], cwd=corpus, check=True)
        t_zip = best(run_zip)
        seven = os.path.join(work, '7z%d.zip' % level)
        def run_7z():
            remove(seven)
            subprocess.run(['7z', 'a', '-tzip', sevenzip, '-mmt1', seven, *names], cwd=corpus,
                           check=True, capture_output=True)
        t_7z = best(run_7z)
        s_ours, s_zip, s_7z = (os.path.getsize(p) for p in (archive, zipped, seven))
        line('level %d size (bytes, ratio: zip / ours)' % level, s_ours, s_zip, 'B', 'zip',
             higher_better=False)
        print('%-44s %10d B      7-Zip %s %d' % ('', s_ours, sevenzip, s_7z))
        line('level %d throughput (MB/s)' % level, size / t_ours, size / t_zip, 'MB/s', 'zip')
        print('%-44s %10.2f MB/s  7-Zip %s %.2f MB/s' % ('', size / t_ours, sevenzip,
                                                          size / t_7z))

    archive = os.path.join(work, 'ppmd.zip')
    args = ('--method', '98', '--level', '9', '--path-mode', '3', '--recurse',
            win(corpus) + '\\*')
    def run_ours():
        remove(archive)
        ours.zip(archive, *args)
    t_ours = best(run_ours)
    remove(archive)
    peaks['PPMd level 9'] = ours.zip(archive, *args, memory=True)
    seven = os.path.join(work, '7zppmd.zip')
    def run_7z():
        remove(seven)
        subprocess.run(['7z', 'a', '-tzip', '-mm=PPMd:o=8:mem=50m', '-mmt1', seven, *names],
                       cwd=corpus, check=True, capture_output=True)
    t_7z = best(run_7z)
    line('PPMd order 8, 50 MB: throughput (MB/s)', size / t_ours, size / t_7z, 'MB/s', '7-Zip')
    print('%-44s %10d B      7-Zip %d B' % ('PPMd order 8, 50 MB: size', os.path.getsize(archive),
                                            os.path.getsize(seven)))
    return peaks


def deflate_alone(build, corpus, work):
    data = corpus_bytes(corpus)
    mb = len(data) / 1e6
    print('== Deflate level 6 of the corpus as one buffer (%.1f MB)' % mb)
    out = []
    def run_zlib():
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        out[:] = [c.compress(data) + c.flush()]
    t_zlib = best(run_zlib)
    s_zlib = len(out[0])
    try:
        lib = ctypes.CDLL('libdeflate.so.0')
        lib.libdeflate_alloc_compressor.restype = ctypes.c_void_p
        lib.libdeflate_deflate_compress.restype = ctypes.c_size_t
        lib.libdeflate_deflate_compress.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                    ctypes.c_size_t, ctypes.c_void_p,
                                                    ctypes.c_size_t]
        compressor = lib.libdeflate_alloc_compressor(6)
        target = ctypes.create_string_buffer(len(data) + 65536)
        sizes = []
        def run_libdeflate():
            sizes[:] = [lib.libdeflate_deflate_compress(compressor, data, len(data), target,
                                                        len(data) + 65536)]
        t_ld = best(run_libdeflate)
        print('%-44s %10.2f MB/s  %d B' % ('libdeflate -6 (native)', mb / t_ld, sizes[0]))
    except OSError:
        print('libdeflate: not found')
    print('%-44s %10.2f MB/s  %d B' % ('zlib -6 (native)', mb / t_zlib, s_zlib))
    joined = os.path.join(work, 'corpus.bin')
    if not os.path.exists(joined) or os.path.getsize(joined) != len(data):
        open(joined, 'wb').write(data)
    p = subprocess.run([WINE_RUN, os.path.join(build, 'bench', 'methbench.exe'), 'speed', '8', '6',
                        win(joined)], capture_output=True, text=True)
    print('methbench (ours beside zlib in one Windows process):')
    for l in p.stdout.replace('\r', '').splitlines():
        print('   ', l)


def big_archive(ours, work):
    folder = os.path.join(work, 'big')
    archive = os.path.join(work, 'big.zip')
    if not os.path.exists(archive):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        each = (2 << 30) // 10000
        block = os.urandom(each)
        for i in range(10000):
            open(os.path.join(folder, 'f%05d.bin' % i), 'wb').write(block[i % 7:] + block[:i % 7])
        subprocess.run(['zip', '-q', '-0', '-r', archive, 'big'], cwd=work, check=True)
        shutil.rmtree(folder)
    added = os.path.join(work, 'added.txt')
    open(added, 'wb').write(b'one more file\n')
    print('== a file added to a %.2f GiB archive of 10,000 entries' %
          (os.path.getsize(archive) / (1 << 30)))
    copy = os.path.join(work, 'copy.zip')
    work_copy = os.path.join(work, 'work.zip')
    shutil.copyfile(archive, work_copy)
    def run_copy():
        remove(copy)
        shutil.copyfile(archive, copy)
    t_copy = best(run_copy)
    remove(copy)
    def run_ours():
        shutil.copyfile(archive, work_copy)
        start = time.perf_counter()
        ours.zip(work_copy, '--path-mode', '1', win(added))
        return time.perf_counter() - start
    t_ours = min(run_ours() for _ in range(3))
    shutil.copyfile(archive, work_copy)
    peak = ours.zip(work_copy, '--path-mode', '1', win(added), memory=True)
    remove(work_copy)
    line('add one file: time (s, ratio: copy / ours)', t_ours, t_copy, 's', 'cp',
         higher_better=False)
    return peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(TOP, 'build', 'x86_64'))
    parser.add_argument('--quick', action='store_true')
    args = parser.parse_args()
    work = os.path.join(args.build, 'bench', 'zip')
    corpus = os.path.join(work, 'corpus')
    os.makedirs(work, exist_ok=True)
    make_corpus(corpus)
    ours = Ours(args.build)
    peaks = corpus_runs(ours, corpus, work)
    deflate_alone(args.build, corpus, work)
    if not args.quick:
        peaks['2 GiB add'] = big_archive(ours, work)
    print('== peak private bytes of our runs (goal: 64 MB at level 9)')
    for what, bytes_ in peaks.items():
        print('%-44s %10.1f MB' % (what, bytes_ / (1 << 20)))


main()
