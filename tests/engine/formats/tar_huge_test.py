#!/usr/bin/env python3
"""The TAR reader past 4 GiB (label slow): a member of 4.5 GiB and a small
one behind it, whose header lies past 4 GiB. The archive is sparse (the
test writes its headers and a mark every MiB, which holds that MiB's
number), so it takes some 18 MB of disk; the output takes its 4.5 GiB. Both
are deleted afterwards.

Extracted whole: the big output's size and every mark in its place, and
the small member's content. Then the big member skipped (the overwrite
question answered 3, after it showed both sizes whole) by a seek past
4 GiB, and the small member behind it written again."""
import os
import shutil
import subprocess
import tarfile

from checks import check, finish
from uncompress_host import fresh, uncompress

WORK = os.environ['TK_WORK_DIR']
MIB = 1 << 20
BIG = (4 << 30) + (512 << 20)
AFTER = b'the member behind 4.5 GiB\n'


def mark(index):
    return b'MiB %011d\n' % index


def header(name, size):
    info = tarfile.TarInfo(name)
    info.size = size
    info.mtime = 1_300_000_000
    return info.tobuf(tarfile.GNU_FORMAT)


def make_archive(path):
    with open(path, 'wb') as f:
        f.write(header('huge.bin', BIG))
        for index in range(BIG // MIB):
            f.seek(512 + index * MIB)
            f.write(mark(index))
        f.seek(512 + BIG)
        f.write(header('after.txt', len(AFTER)))
        f.write(AFTER + bytes(-len(AFTER) % 512) + bytes(1024))


def big_output_ok(path):
    """The output's size, and each MiB its mark followed by zeros."""
    if not os.path.exists(path) or os.path.getsize(path) != BIG:
        return False
    expected = bytearray(MIB)
    chunk = bytearray(MIB)
    with open(path, 'rb') as f:
        for index in range(BIG // MIB):
            expected[:16] = mark(index)
            if f.readinto(chunk) != MIB or chunk != expected:
                return False
    return True


def read(path):
    """The file's bytes; None when there is none."""
    if not os.path.exists(path):
        return None
    with open(path, 'rb') as f:
        return f.read()


def over_four_gibibytes(archive, target):
    make_archive(archive)
    listed = subprocess.run(['tar', '--numeric-owner', '-tvf', archive],
                            capture_output=True, text=True)
    sizes = [line.split()[2] for line in listed.stdout.splitlines()]
    check('GNU tar lists the archive as made', sizes == [str(BIG), str(len(AFTER))], listed)

    huge = os.path.join(target, 'huge.bin')
    after = os.path.join(target, 'after.txt')
    run = uncompress('tar', archive, target, '--all')
    check('extracted: both members, statuses in order',
          run.code == 0 and run.result == -1 and
          run.statuses() == ['Extrahiere huge.bin', 'Extrahiere after.txt'], run)
    check('extracted: 4.5 GiB, every mark in its place', big_output_ok(huge))
    check('extracted: the member behind 4 GiB', read(after) == AFTER)

    if os.path.exists(after):
        os.remove(after)
    run = uncompress('tar', archive, target, '--member', 'huge.bin', '--member', 'after.txt',
                     host=('--answer', 'ask_uncompress_overwrite=3'))
    asked = run.calls('ask_uncompress_overwrite')
    check('the question shows both sizes of 4.5 GiB',
          [(a[2], a[5]) for a in asked] == [(str(BIG), str(BIG))], asked)
    check('skipped by a seek past 4 GiB: the member behind it written',
          run.code == 0 and run.result == -1 and read(after) == AFTER and
          os.path.exists(huge) and os.path.getsize(huge) == BIG, run)


archive = os.path.join(WORK, 'huge.tar')
target = fresh('out')
try:
    over_four_gibibytes(archive, target)
finally:
    if os.path.exists(archive):
        os.remove(archive)
    shutil.rmtree(target)
finish()
