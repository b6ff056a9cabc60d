#!/usr/bin/env python3
"""zipfix through tkhost on mutated archives: a bounded, seeded run of
bytes flipped, overwritten with extreme values, inserted, deleted and cut
off, over archives of Info-ZIP's zip (to a file and into a pipe), 7-Zip
(Deflate and PPMd) and Python (forced Zip64). Every repair ends with a
result line (the process was never ended by the engine) and a level, and
7-Zip lists every archive it wrote. TK_FUZZ_SEED and TK_FUZZ_CASES change
the run (defaults 37 and 60)."""
import os
import random
import shutil
import struct
import subprocess

import repair_fixtures as fx
from checks import check, finish
from tkhost_run import tkhost, win

WORK = os.environ['TK_WORK_DIR']
SEED = int(os.environ.get('TK_FUZZ_SEED', '37'))
CASES = int(os.environ.get('TK_FUZZ_CASES', '60'))
MAKERS = ['zip', 'zip-pipe', '7z', '7z-ppmd', 'python-zip64']
EXTREMES = [0, 1, 0xFF, 0xFFFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000]


def path(*parts):
    return os.path.join(WORK, *parts)


def signatures(data):
    """Offsets of every "PK" record signature, where mutations hurt most."""
    out = []
    at = data.find(b'PK')
    while at >= 0:
        out.append(at)
        at = data.find(b'PK', at + 1)
    return out or [0]


def mutate(data, rnd):
    """One to four mutations, most of them near a record signature."""
    data = bytearray(data)
    for _ in range(rnd.randint(1, 4)):
        near = rnd.choice(signatures(bytes(data))) + rnd.randrange(0, 46)
        at = min(near if rnd.random() < 0.8 else rnd.randrange(len(data)), len(data) - 1)
        kind = rnd.randrange(6)
        if kind == 0:
            data[at] ^= 1 << rnd.randrange(8)
        elif kind == 1 and at + 4 <= len(data):
            struct.pack_into('<I', data, at, rnd.choice(EXTREMES))
        elif kind == 2 and at + 2 <= len(data):
            struct.pack_into('<H', data, at, rnd.choice(EXTREMES) & 0xFFFF)
        elif kind == 3:
            data[at:at] = rnd.randbytes(rnd.randrange(1, 40))
        elif kind == 4:
            del data[at:at + rnd.randrange(1, 200)]
        else:
            del data[at:]
        if not data:
            data = bytearray(b'PK')
    return bytes(data)


def main():
    folder = path('tree')
    shutil.rmtree(folder, ignore_errors=True)
    fx.make_tree(folder)
    sources = {}
    for maker in MAKERS:
        archive = path(maker + '.zip')
        fx.make_archive(maker, archive, folder)
        sources[maker] = open(archive, 'rb').read()
    os.makedirs(path('cases'), exist_ok=True)
    rnd = random.Random(SEED)
    ended, unlisted, values = [], [], {}
    for case in range(CASES):
        maker = rnd.choice(MAKERS)
        damaged = path('cases', '%03d-%s.zip' % (case, maker))
        with open(damaged, 'wb') as f:
            f.write(mutate(sources[maker], rnd))
        out = damaged[:-4] + '.fixed.zip'
        if os.path.exists(out):
            os.remove(out)
        code, lines = tkhost('fix', win(damaged), win(out))
        last = lines[-1] if lines else []
        if last[:2] != ['result', 'zipfix']:
            ended.append((damaged, code, lines[-2:]))
            continue
        value = int(last[2])
        values[value] = values.get(value, 0) + 1
        if os.path.exists(out):
            listed = subprocess.run(['7z', 'l', out], capture_output=True)
            if listed.returncode != 0:
                unlisted.append((damaged, listed.stdout[-300:]))
    print('      seed %d, %d cases, values returned: %s' % (SEED, CASES, sorted(values.items())))
    check('every mutated archive ends with a result line', not ended, ended[:5])
    check('every repair gives a level', set(values) <= {8, 12, 16}, values)
    check('7-Zip lists every repaired archive', not unlisted, unlisted[:5])
    finish()


main()
