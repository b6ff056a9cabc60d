#!/usr/bin/env python3
"""Extraction by the stub against unzip and 7-Zip, on the same archives in
the same run.

    stub_bench.py [--build DIR] [--before DIR] [--size MB] [--runs N] [--only METHOD ...]

A deterministic mixed corpus (text, program-like binaries, already-compressed
data; many small files and a few big ones) is packed once per method:
Deflate by zip -6, Deflate64, PPMd and AES-256 (over Deflate) by 7-Zip. Each
archive becomes a self-extracting file of the x86_64 standard edition (the
configuration that carries the method; automatic and silent, so nothing
waits for a click) and is extracted into a fresh folder by the stub under
Wine, by `unzip -qo` and by `7z x -mmt1 -y`, in turn, on the same disk with
a warm cache; each figure is the median of N runs. The stub is timed by
bench/stubrun.exe from its start to its end (the password dialog answered
the moment it shows), which also reports its peak private bytes. Nothing is
subtracted: the stub's time on a one-file archive is printed beside it as
Wine's start-up cost, and the memory line is the peak on the big archive less
the peak on the small one (the stub's buffers and window; PPMd's model is
part of that difference and is named).

Wine is not Windows: its start-up and each file call cost far more than on
the system the stub is made for (a file created, written, closed and renamed
costs about half a millisecond under Wine, a tenth of that natively). So the
run also times bench/filefloor, which makes the same files with the stub's
calls and nothing decoded, under Wine and natively; the difference is Wine's
surcharge on the files. The summary gives each goal twice: as measured, and
for the stub's time less Wine's start-up and that surcharge (each at its
least over the runs).

With --before, the stubs of another build (an earlier tree) run beside this
build's in every run, on the same self-extracting files' archives, so that a
change is measured against what it replaces under the same conditions.

The stubs run in a Wine session of their own (the checkout's session named
"bench", see scripts/wine-env; TK_WINE_ROOT sets another), away from windows
other programs leave open on the test display, with its desktop held open as
the tests hold theirs.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
WINE_RUN = os.path.join(SOURCE, 'scripts', 'wine-run')
MKSFX = os.path.join(SOURCE, 'tests', 'tools', 'mksfx.py')
PASSWORD = 'bench-secret'
QUIET = ['--flag', 'SFX_AUTO', '--flag', 'SFX_SILENT']

# method: (stub configuration, packer, peers that read it, goal's peer)
METHODS = {
    'deflate': ('sfxstub-std-en', 'zip', ('unzip', '7z'), 'unzip'),
    'deflate64': ('sfxstub-std-en', '7z', ('unzip', '7z'), 'unzip'),
    # The big files alone: the data path without most of the per-file cost.
    'deflate-big': ('sfxstub-std-en', 'zip', ('unzip', '7z'), 'unzip'),
    'ppmd': ('sfxstub-std-p-en', '7z', ('7z',), '7z'),
    'aes256': ('sfxstub-std-a-en', '7z', ('7z',), '7z'),
}
SEVENZIP_OPTIONS = {
    'deflate64': ['-mm=Deflate64'],
    'ppmd': ['-mm=PPMd'],
    'aes256': ['-mm=Deflate', '-mem=AES256', '-p' + PASSWORD],
}


def windows_path(path):
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


# ---------------------------------------------------------------------------
# The corpus: made from a fixed seed, so every run and machine packs the same
# bytes.

def make_words(rng):
    letters = 'etaoinshrdlucmfwypvbgkjqxz'
    weights = [12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 5.9, 4.2, 4, 2.8, 2.7, 2.4, 2.2, 2, 2, 1.9, 1.5, 1,
               0.8, 0.2, 0.15, 0.15, 0.1, 0.07]
    words = set()
    while len(words) < 20000:
        words.add(''.join(rng.choices(letters, weights, k=rng.choice((1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                                     6, 7, 8, 9, 10, 12)))))
    words = sorted(words)
    rng.shuffle(words)
    # Zipf's law: the k-th most common word k times rarer than the first.
    cumulative = []
    total = 0.0
    for k in range(1, len(words) + 1):
        total += 1.0 / k
        cumulative.append(total)
    return words, cumulative


def text(rng, words, cumulative, size, source_like=False):
    out = []
    length = 0
    while length < size:
        chosen = rng.choices(words, cum_weights=cumulative, k=20000)
        if source_like:
            parts = []
            for i in range(0, len(chosen), 8):
                w = chosen[i:i + 8]
                parts.append('    %s_%s = %s(%s, %d);\n' % (w[0], w[1], w[2], ', '.join(w[3:]),
                                                           rng.randrange(1000)))
            piece = ''.join(parts)
        else:
            lines = []
            for i in range(0, len(chosen), 12):
                line = ' '.join(chosen[i:i + 12])
                lines.append(line[0].upper() + line[1:] + '.\n')
            piece = ''.join(lines)
        out.append(piece)
        length += len(piece)
    return ''.join(out).encode('ascii')[:size]


def binary(rng, size):
    """Program-like bytes: a skewed set of short instruction-like strings,
    with addresses and constants among them."""
    ops = [rng.randbytes(rng.choice((1, 2, 2, 3, 3, 4, 5, 6, 7))) for _ in range(3000)]
    addresses = [rng.randbytes(4) for _ in range(20000)]
    cumulative = []
    total = 0.0
    for k in range(1, len(ops) + 1):
        total += 1.0 / k ** 0.9
        cumulative.append(total)
    out = []
    length = 0
    while length < size:
        chosen = rng.choices(ops, cum_weights=cumulative, k=40000)
        for i in range(0, len(chosen), 5):
            chosen[i] = chosen[i] + rng.choice(addresses)
        piece = b''.join(chosen)
        out.append(piece)
        length += len(piece)
    return b''.join(out)[:size]


def compressed(rng, words, cumulative, size):
    """Already-compressed data: half Deflate streams of text, half noise."""
    out = []
    length = 0
    while length < size // 2:
        piece = zlib.compress(text(rng, words, cumulative, min(size, 1 << 20)), 9)
        out.append(piece)
        length += len(piece)
    out.append(rng.randbytes(max(0, size - length)))
    return b''.join(out)[:size]


def make_corpus(root, size_mb):
    rng = random.Random(20261217)
    words, cumulative = make_words(rng)
    mb = 1 << 20
    total = size_mb * mb
    files = {}
    # A few big files: 55 %.
    files['big/manual.txt'] = text(rng, words, cumulative, total * 20 // 100)
    files['big/program.exe'] = binary(rng, total * 15 // 100)
    files['big/library.dll'] = binary(rng, total * 8 // 100)
    files['big/archive.cab'] = compressed(rng, words, cumulative, total * 12 // 100)
    # Medium files: 25 %.
    medium = total * 25 // 100
    i = 0
    while medium > 0:
        n = min(medium, rng.randrange(100 * 1024, 2 * mb))
        kind = i % 4
        if kind == 0:
            files['docs/part%03d.txt' % i] = text(rng, words, cumulative, n)
        elif kind == 1:
            files['bin/module%03d.dll' % i] = binary(rng, n)
        elif kind == 2:
            files['src/unit%03d.c' % i] = text(rng, words, cumulative, n, source_like=True)
        else:
            files['media/image%03d.jpg' % i] = compressed(rng, words, cumulative, n)
        medium -= n
        i += 1
    # Many small files in nested folders: the rest.
    small = total - sum(len(v) for v in files.values())
    i = 0
    while small > 0:
        n = min(small, rng.randrange(200, 12 * 1024))
        folder = 'tree/%02d/%02d' % (i % 23, i % 7)
        kind = i % 5
        if kind in (0, 1):
            data = text(rng, words, cumulative, n, source_like=kind == 1)
            name = '%s/file%05d.%s' % (folder, i, 'txt' if kind == 0 else 'h')
        elif kind in (2, 3):
            data = binary(rng, n)
            name = '%s/file%05d.bin' % (folder, i)
        else:
            data = compressed(rng, words, cumulative, n)
            name = '%s/file%05d.png' % (folder, i)
        files[name] = data
        small -= n
        i += 1
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        # A fixed time: the archives are the same bytes on every run.
        os.utime(path, (1700000000, 1700000000))
    return len(files), sum(len(v) for v in files.values())


# ---------------------------------------------------------------------------
# Archives and self-extracting files.

def pack(method, src, out):
    if os.path.exists(out):
        os.remove(out)
    if method == 'deflate':
        subprocess.run(['zip', '-q', '-r', '-6', '-X', out, '.'], cwd=src, check=True)
    elif method == 'deflate-big':
        big = os.path.join(src, 'big')
        subprocess.run(['zip', '-q', '-r', '-6', '-X', out, 'big' if os.path.isdir(big) else '.'],
                       cwd=src, check=True)
    else:
        subprocess.run(['7z', 'a', '-tzip', '-bd', '-mmt1', *SEVENZIP_OPTIONS[method], out, '.'],
                       cwd=src, check=True, stdout=subprocess.DEVNULL)


def make_sfx(build, method, archive, exe, out_folder):
    stub = os.path.join(build, 'sfxstub', METHODS[method][0] + '.exe')
    if not os.path.exists(stub):
        stub = os.path.join(build, 'sfxstub', 'builder-only', METHODS[method][0] + '.exe')
    args = QUIET + ['--flag', 'SFX_OVERWRITE', '--folder', windows_path(out_folder)]
    if method == 'aes256':
        args += ['--flag', 'SFX_ENCRYPTED']
    subprocess.run([sys.executable, MKSFX, '--stub', stub, '--zip', archive, '--out', exe] + args,
                   check=True)


# ---------------------------------------------------------------------------
# Runs.

def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # Settle the removal's writes so that they do not fall into the timing.
    os.sync()


def run_stub(build, exe, out_folder, password):
    fresh(out_folder)
    args = [WINE_RUN, os.path.join(build, 'bench', 'stubrun.exe'), '-t', '600']
    if password:
        args += ['-p', password]
    # Output through a file, not a pipe: a Wine process started on the way
    # (the session's services) would inherit the pipe and hold it open.
    with tempfile.TemporaryFile() as report:
        p = subprocess.run(args + [exe], stdout=report, stderr=subprocess.DEVNULL)
        report.seek(0)
        text = report.read().decode('ascii', 'replace')
    fields = text.split()
    if p.returncode != 0 or len(fields) < 8 or fields[0] != 'seconds':
        sys.exit('stub_bench: %s did not finish: %s' % (exe, text))
    values = dict(zip(fields[0::2], fields[1::2]))
    if values['exit'] != '0':
        sys.exit('stub_bench: %s ended with %s' % (exe, values['exit']))
    return float(values['seconds']), int(values['peak_private']), int(values['peak_working_set'])


def run_peer(peer, archive, out_folder, password):
    fresh(out_folder)
    if peer == 'unzip':
        cmd = ['unzip', '-qo', archive, '-d', out_folder]
    else:
        cmd = ['7z', 'x', '-mmt1', '-y', '-bd', '-o' + out_folder, archive]
        if password:
            cmd.append('-p' + password)
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def file_list(root, path):
    """The extracted files as filefloor reads them: "SIZE PATH" per line."""
    with open(path, 'w') as f:
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                full = os.path.join(folder, name)
                f.write('%d %s\n' % (os.path.getsize(full), os.path.relpath(full, root)))


def native_floor(work):
    """Builds the native filefloor once; None without a C compiler."""
    exe = os.path.join(work, 'filefloor-native')
    source = os.path.join(HERE, 'filefloor.c')
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
        try:
            subprocess.run(['cc', '-O2', '-o', exe, source], check=True)
        except (OSError, subprocess.CalledProcessError):
            return None
    return exe


def run_floor(command, out_folder):
    fresh(out_folder)
    with tempfile.TemporaryFile() as report:
        p = subprocess.run(command, stdout=report, stderr=subprocess.DEVNULL)
        report.seek(0)
        fields = report.read().decode('ascii', 'replace').split()
    if p.returncode != 0 or len(fields) < 2 or fields[0] != 'seconds':
        sys.exit('stub_bench: %s failed: %s' % (command[0], ' '.join(fields)))
    return float(fields[1])


def tree_digest(root):
    h = hashlib.sha256()
    for folder, dirs, names in os.walk(root):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            h.update(os.path.relpath(path, root).encode())
            with open(path, 'rb') as f:
                h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--build', default=os.path.join(SOURCE, 'build', 'x86_64'),
                    help='an x86_64 build folder (stubs and bench/stubrun.exe)')
    ap.add_argument('--before', help='an earlier x86_64 build folder whose stubs run beside')
    ap.add_argument('--size', type=int, default=100, help='corpus size in MiB')
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--only', nargs='*', choices=list(METHODS), default=list(METHODS))
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    before = args.before and os.path.abspath(args.before)
    os.environ.setdefault('TK_WINE_SESSION', 'bench')
    # The desktop held open for the whole run, as Windows always has one:
    # otherwise every stub starts Wine's desktop process and pays for it.
    subprocess.run([os.path.join(SOURCE, 'scripts', 'wine-session'), 'start',
                    os.path.join(build, 'tests', 'keepdesk.exe')], check=True,
                   stdout=subprocess.DEVNULL)
    work = os.path.join(build, 'bench', 'stub')
    os.makedirs(work, exist_ok=True)

    src = os.path.join(work, 'corpus-%d' % args.size)
    if not os.path.isdir(src):
        make_corpus(src + '.part', args.size)
        os.rename(src + '.part', src)
    files = sum(len(n) for _, _, n in os.walk(src))
    size = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(src) for n in ns)
    print('corpus: %d files, %.1f MB; median of %d runs, seconds and MB/s of uncompressed data'
          % (files, size / 1e6, args.runs))
    tiny_src = os.path.join(work, 'tiny')
    if not os.path.isdir(tiny_src):
        os.makedirs(tiny_src)
        with open(os.path.join(tiny_src, 'one.txt'), 'w') as f:
            f.write('one small file\n' * 10)

    native_exe = native_floor(work)
    results = []
    for method in args.only:
        stub_name, _, peers, goal_peer = METHODS[method]
        password = PASSWORD if method == 'aes256' else None
        archive = os.path.join(work, '%s-%d.zip' % (method, args.size))
        if not os.path.exists(archive):
            # Under another name until whole: a run broken off while packing
            # leaves nothing that a later run would take for the archive.
            pack(method, src, archive + '.part.zip')
            os.rename(archive + '.part.zip', archive)
        tiny = os.path.join(work, 'tiny-%s.zip' % method)
        pack(method, tiny_src, tiny)
        out = os.path.join(work, 'out-' + method)
        exe = os.path.join(work, method + '.exe')
        tiny_exe = os.path.join(work, 'tiny-' + method + '.exe')
        make_sfx(build, method, archive, exe, out)
        make_sfx(build, method, tiny, tiny_exe, out)
        before_exe = os.path.join(work, method + '-before.exe')
        if before:
            make_sfx(before, method, archive, before_exe, out)

        # Warm the cache and check the stub's tree against the peer's.
        with open(archive, 'rb') as f:
            while f.read(1 << 24):
                pass
        run_stub(build, exe, out, password)
        mine = tree_digest(out)
        run_peer(peers[-1], archive, out + '-peer', password)
        if tree_digest(out + '-peer') != mine:
            sys.exit('stub_bench: the stub extracted other bytes than %s for %s'
                     % (peers[-1], method))
        if before:
            run_stub(build, before_exe, out, password)
            if tree_digest(out) != mine:
                sys.exit('stub_bench: the earlier stub extracted other bytes for %s' % method)

        listing = os.path.join(work, 'files-%s.txt' % method)
        file_list(out, listing)
        stub_times, privates, working, before_times = [], [], [], []
        peer_times = {p: [] for p in peers}
        wine_floor, native = [], []
        for _ in range(args.runs):
            wine_floor.append(run_floor([WINE_RUN, os.path.join(build, 'bench', 'filefloor.exe'),
                                         listing, windows_path(out)], out))
            if native_exe:
                native.append(run_floor([native_exe, listing, out], out))
            t, private, ws = run_stub(build, exe, out, password)
            stub_times.append(t)
            privates.append(private)
            working.append(ws)
            if before:
                before_times.append(run_stub(build, before_exe, out, password)[0])
            for p in peers:
                peer_times[p].append(run_peer(p, archive, out + '-peer', password))
        tiny_times, tiny_private = [], []
        mb_out = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(out) for n in ns)
        for _ in range(args.runs):
            t, private, _ = run_stub(build, tiny_exe, out, password)
            tiny_times.append(t)
            tiny_private.append(private)
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(out + '-peer', ignore_errors=True)

        stub_s = statistics.median(stub_times)
        mb = mb_out / 1e6
        line = '%-11s %-17s %6.1f MB  stub %6.2f s %6.1f MB/s' % (method, stub_name, mb, stub_s,
                                                                 mb / stub_s)
        goal = None
        for p in peers:
            s = statistics.median(peer_times[p])
            line += ' | %-5s %6.2f s %6.1f MB/s' % (p, s, mb / s)
            if p == goal_peer:
                goal = s / stub_s
        memory = max(privates) - max(tiny_private)
        # Wine's shares at their least over the runs, so that noise in them
        # does not flatter the stub.
        startup = min(tiny_times)
        surcharge = min(wine_floor) - (max(native) if native else 0)
        own = stub_s - startup - surcharge
        peer_s = statistics.median(peer_times[goal_peer])
        results.append((method, goal_peer, goal, memory, startup, surcharge,
                        peer_s / own if own > 0 else None, 'stub'))
        if before:
            before_s = statistics.median(before_times)
            own = before_s - startup - surcharge
            results.append((method, goal_peer, peer_s / before_s, None, startup, surcharge,
                            peer_s / own if own > 0 else None, 'before'))
        line += ' | files: Wine %.2f s, native %s' % (
            statistics.median(wine_floor),
            '%.2f s' % statistics.median(native) if native else 'not built (no cc)')
        print(line, flush=True)
        if before:
            print('%-11s %-17s %6.1f MB  before %4.2f s %6.1f MB/s (%s)'
                  % ('', '', mb, before_s, mb / before_s, before), flush=True)
    print()
    for method, goal_peer, ratio, memory, startup, surcharge, own_ratio, which in results:
        apart = ('%.2fx (%s)' % (own_ratio, 'met' if own_ratio >= 1 else 'MISSED')
                 if own_ratio else 'not measurable (noise larger than the stub\'s share)')
        line = ('%-11s %-6s vs %-5s as measured %.2fx (%s); less Wine\'s start-up %.2f s and its '
                'surcharge on the files %.2f s: %s'
                % (method, which, goal_peer, ratio, 'met' if ratio >= 1 else 'MISSED', startup,
                   surcharge, apart))
        if memory is not None:
            model = ' (PPMd model included)' if method == 'ppmd' else ''
            memory_goal = '' if method == 'ppmd' else (
                ', under 1 MiB: %s' % ('met' if memory < 1 << 20 else 'MISSED'))
            line += '   memory over the one-file run %.0f KiB%s%s' % (memory / 1024, model,
                                                                     memory_goal)
        print(line)


if __name__ == '__main__':
    main()
