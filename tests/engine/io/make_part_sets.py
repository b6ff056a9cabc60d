#!/usr/bin/env python3
"""Split sets made by Info-ZIP's zip (`zip -0 -s 64k`: stored entries, parts
of 64 KiB) for the multi-part reader's tests, in this test's folder:

    small/backup.z01 ... backup.z03, backup.zip       four parts
    hundred/backup.z01 ... backup.z100, backup.zip    101 parts

Three entries of incompressible bytes each, so that entry data crosses
parts; archive_reader_test walks the directory and checks every entry's
CRC-32 as zip recorded it.
"""
import os
import random
import shutil
import subprocess
import sys

WORK = os.environ['TK_WORK_DIR']
SETS = {'small': 70000, 'hundred': 2190000}  # bytes per entry
PARTS = {'small': 4, 'hundred': 101}

for name, size in SETS.items():
    folder = os.path.join(WORK, name)
    shutil.rmtree(folder, ignore_errors=True)
    src = os.path.join(folder, 'src')
    os.makedirs(src)
    rnd = random.Random(name)
    entries = ['one.bin', 'two.bin', 'three.bin']
    for entry in entries:
        open(os.path.join(src, entry), 'wb').write(rnd.randbytes(size))
    subprocess.run(['zip', '-q', '-0', '-s', '64k', os.path.join(folder, 'backup.zip')] + entries,
                   cwd=src, check=True)
    shutil.rmtree(src)
    parts = sorted(os.listdir(folder))
    last_numbered = 'backup.z%02d' % (PARTS[name] - 1)
    if len(parts) != PARTS[name] or last_numbered not in parts:
        sys.exit('make_part_sets: %s has %d parts: %s' % (name, len(parts), parts[-3:]))
print('sets made:', ', '.join('%s (%d parts)' % (n, PARTS[n]) for n in SETS))
