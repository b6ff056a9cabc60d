#!/usr/bin/env python3
"""Hostile bytes through the structure report: a bounded, seeded run of
mutations of the report test's archives (bytes flipped, 16- and 32-bit
fields set to 0, 0xFFFF or 0xFFFFFFFF, the archive cut short) through
tkhost unzip --mode 2. Whatever the bytes, the run must end with its
result line: no internal failure, no crash, no process ended.

    TK_FUZZ_RUNS (default 80) and TK_FUZZ_SEED (default 37) bound the run;
    a failing case is kept as fuzz-N.zip in the test's folder."""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import structure_report_test as fixtures  # noqa: E402
from checks import check, finish  # noqa: E402
from unzip_tools import WORK, unzip  # noqa: E402

RUNS = int(os.environ.get('TK_FUZZ_RUNS', '80'))
SEED = int(os.environ.get('TK_FUZZ_SEED', '37'))


def mutate(rng, data):
    out = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(4)
        at = rng.randrange(len(out))
        if kind == 0:
            out[at] ^= 1 << rng.randrange(8)
        elif kind == 1 and at + 2 <= len(out):
            struct.pack_into('<H', out, at, rng.choice([0, 0xFFFF, rng.randrange(0x10000)]))
        elif kind == 2 and at + 4 <= len(out):
            struct.pack_into('<I', out, at, rng.choice([0, 0xFFFFFFFF, rng.randrange(1 << 32)]))
        elif kind == 3 and len(out) > 40:
            del out[rng.randrange(len(out) // 2, len(out)):]
    return bytes(out)


def main():
    crafted = os.path.join(WORK, 'crafted.zip')
    with open(crafted, 'wb') as f:
        f.write(fixtures.crafted_archive())
    sources = [crafted, fixtures.infozip_archive(), fixtures.infozip_zip64_archive(),
               fixtures.python_stream_archive(), fixtures.split_archive()]
    seeds = [open(path, 'rb').read() for path in sources]
    rng = random.Random(SEED)
    ended = []
    for n in range(RUNS):
        data = mutate(rng, rng.choice(seeds))
        path = os.path.join(WORK, 'fuzz.zip')
        with open(path, 'wb') as f:
            f.write(data)
        run = unzip(path, '-', '--mode', '2', '--all', '--repair-mode', '--password', 'SECRET')
        if run.result is None:
            kept = os.path.join(WORK, 'fuzz-%d.zip' % n)
            os.replace(path, kept)
            ended.append('%d (exit %s, kept as %s): %s' % (
                n, run.code, os.path.basename(kept),
                ' | '.join('\t'.join(f) for f in run.lines[-3:])))
    check('%d mutated archives (seed %d) each end with a result' % (RUNS, SEED), not ended,
          '\n'.join(ended[:10]))
    finish()


if __name__ == '__main__':
    main()
