#!/usr/bin/env python3
"""Drive A: as a removable disk under Wine (scripts/wine-floppy): its type is
removable, its label comes from the disk's ".windows-label", Wine keeps the
label until the drive is mapped again, and no other drive of the shared
prefix changes.
"""
import os
import subprocess
import sys
import tempfile

SCRIPTS = os.environ['TK_SCRIPTS']
FLOPPY = os.path.join(SCRIPTS, 'wine-floppy')
from checks import check, finish  # noqa: E402
from winauto import wine_root  # noqa: E402
PREFIX = os.path.join(wine_root(), 'prefix')


def floppy(*args):
    return subprocess.run([FLOPPY] + list(args), capture_output=True, text=True,
                          timeout=120).stdout


def other_drives():
    """The prefix's drive links and registered drive types, A: left out."""
    dos = os.path.join(PREFIX, 'dosdevices')
    links = {n: os.readlink(os.path.join(dos, n)) for n in os.listdir(dos) if n != 'a:'}
    system = open(os.path.join(PREFIX, 'system.reg'), encoding='utf-8', errors='replace').read()
    at = system.find('[Software\\\\Wine\\\\Drives]')
    block = system[at:system.find('\n\n', at)] if at >= 0 else ''
    # Value lines only: the key's header and its "#time=" line change with A:.
    types = sorted(l for l in block.splitlines()[1:]
                   if l.startswith('"') and not l.startswith('"a:"'))
    return links, types


with tempfile.TemporaryDirectory() as tmp:
    before = other_drives()
    disk1, disk2 = os.path.join(tmp, 'disk1'), os.path.join(tmp, 'disk2')
    os.makedirs(disk2)
    try:
        floppy('mount', disk1, '256')
        open(os.path.join(disk1, '.windows-label'), 'w').write('PKBACK# 001\n')
        open(os.path.join(disk2, '.windows-label'), 'w').write('PKBACK# 002\n')
        floppy('map', disk1)
        out = floppy('info')
        check('a tmpfs disk: removable, labelled', out == 'type 2\nlabel PKBACK# 001\n', out)
        open(os.path.join(disk1, '.windows-label'), 'w').write('PKBACK# 009\n')
        out = floppy('info')
        check('the label is kept while the drive stays mapped', 'label PKBACK# 001\n' in out, out)
        floppy('map', disk2)
        out = floppy('info')
        check('mapping the next disk reads its label', out == 'type 2\nlabel PKBACK# 002\n', out)
        os.remove(os.path.join(disk2, '.windows-label'))
        floppy('map', disk2)
        out = floppy('info')
        check('a disk without a label file has no label', out == 'type 2\nlabel none\n', out)
    finally:
        floppy('unmap', disk1)
    out = floppy('info')
    check('unmapped: no drive A:', out.startswith('type 1\n'), out)
    check('no other drive changed', other_drives() == before)

finish()
