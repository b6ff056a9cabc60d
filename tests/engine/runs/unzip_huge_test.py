#!/usr/bin/env python3
"""Big archives through the unzip export (label slow): 70,000 entries
(Python writes Zip64 end records for more than 65,535), extracted as
unzip extracts them and tested; and one entry of more than 4 GiB made by
zip from a sparse file, tested beside unzip -t and extracted to a file of
its size and CRC-32. The big files are deleted afterwards."""
import os
import subprocess
import zipfile
import zlib

from checks import check, finish
from unzip_tools import WORK, fresh, tree, unzip, unzip_tree

COUNT = 70000
BIG = (4 << 30) + (300 << 20)


def many_entries():
    archive = os.path.join(WORK, 'many.zip')
    with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
        for i in range(COUNT):
            z.writestr('d%03d/entry%05d.txt' % (i % 100, i), b'entry %d\n' % i)
    out = fresh('many')
    r = unzip(archive, out, '--all', timeout=1800)
    got = tree(out)
    expected = unzip_tree(archive)
    check('70,000 entries: the tree as unzip extracts it',
          r.result == 0 and got == expected, (len(got), len(expected), r))
    r = unzip(archive, '-', '--all', '--mode', '1', timeout=1800)
    check('70,000 entries tested', r.result == 0 and r.printed().count(' OK\n') == COUNT and
          'Keine Fehler in den komprimierten Dateien' in r.printed(), r.lines[-4:])
    os.remove(archive)


def crc_of(path):
    crc = 0
    with open(path, 'rb') as f:
        while chunk := f.read(1 << 24):
            crc = zlib.crc32(chunk, crc)
    return crc


def over_four_gibibytes():
    src = fresh('sparse')
    sparse = os.path.join(src, 'sparse.bin')
    with open(sparse, 'wb') as f:
        f.write(b'a start that is not zero\n')
        f.truncate(BIG)
    archive = os.path.join(WORK, 'big.zip')
    out = fresh('big')
    try:
        subprocess.run(['zip', '-q', '-1', archive, 'sparse.bin'], cwd=src, check=True,
                       timeout=1800)
        os.remove(sparse)
        with zipfile.ZipFile(archive) as z:
            info = z.infolist()[0]
        peer = subprocess.run(['unzip', '-tq', archive], capture_output=True, timeout=1800)
        r = unzip(archive, '-', '--all', '--mode', '1', timeout=1800)
        check('an entry over 4 GiB tested as unzip -t tests it',
              peer.returncode == 0 and r.result == 0 and r.printed().count(' OK\n') == 1, r)
        r = unzip(archive, out, '--all', timeout=1800)
        written = os.path.join(out, 'sparse.bin')
        check('an entry over 4 GiB extracted: its size and CRC-32',
              r.result == 0 and os.path.getsize(written) == BIG == info.file_size and
              crc_of(written) == info.CRC, r)
    finally:
        for path in (archive, sparse, os.path.join(out, 'sparse.bin')):
            if os.path.exists(path):
                os.remove(path)


many_entries()
over_four_gibibytes()
finish()
