#!/usr/bin/env python3
"""MS-compress files through tkhost and Wine's lz32: files of mscompress
expand as msexpand expands them (16,384 bytes, which takes a second LZRead,
among them); the size the host read from the header is compared (751 for
a file lz32 copied unexpanded, 750 otherwise); a method lz32 does not know
(868); no lz32 at all (box 911, result_flag untouched); the source's time; and a
test run that writes nothing, not even in the current folder."""
import os
import random
import struct
import subprocess
import time

from checks import check, finish
from uncompress_host import files, fresh, uncompress

WORK = os.environ['TK_WORK_DIR']
NOT_EXPANDED = ('Datei wurde nicht expandiert: F\u00fcr diese Datei wird die neueste Version '
                'der Datei LZ32.DLL ben\u00f6tigt.')
SIZE_DIFFERS = 'Die Gr\u00f6\u00dfe der Ausgabedatei entspricht nicht der Angabe im Header.'
SOURCE_TIME = 1_150_000_000


def compressed(data, name='file.bin'):
    """mscompress's file of data, dated SOURCE_TIME; its header's size."""
    folder = fresh('made')
    plain = os.path.join(folder, name)
    with open(plain, 'wb') as f:
        f.write(data)
    subprocess.run(['mscompress', plain], check=True, capture_output=True)
    packed = plain + '_'
    os.utime(packed, (SOURCE_TIME, SOURCE_TIME))
    with open(packed, 'rb') as f:
        header = f.read(14)
    return packed, struct.unpack('<I', header[10:14])[0]


def msexpand(packed):
    out = os.path.join(WORK, 'expanded.bin')
    subprocess.run(['msexpand'], stdin=open(packed, 'rb'), stdout=open(out, 'wb'), check=True)
    return open(out, 'rb').read()


def sample(size, seed):
    rng = random.Random(seed)
    text = b''.join(rng.choice([b'lz ', b'expand ', b'\r\n', b'szdd ']) for _ in range(size))
    return bytes(b if i % 7 else rng.getrandbits(8) for i, b in enumerate(text[:size]))


def expands():
    for size in (1000, 16384, 1198543):
        data = sample(size, size)
        packed, announced = compressed(data)
        target = fresh('out')
        run = uncompress('ms', packed, target, '--member', 'file.bin', '--size', announced)
        got = files(target)
        check('%d bytes expand as msexpand expands them' % size,
              run.code == 0 and run.result == -1 and run.errors() == [] and
              got == {'file.bin': msexpand(packed)} and got['file.bin'] == data, (run, sorted(got)))
    stamp = os.stat(os.path.join(target, 'file.bin')).st_mtime
    check('the output takes the source\'s time', abs(stamp - SOURCE_TIME) <= 2, stamp)


def sizes():
    plain = os.path.join(WORK, 'plain.txt')
    with open(plain, 'wb') as f:
        f.write(b'not compressed at all\n' * 10)
    target = fresh('out')
    run = uncompress('ms', plain, target, '--member', 'copy.txt', '--size', 999)
    check('an uncompressed source is copied; another size announced: 751 (7005)',
          run.code == 0 and run.result == -1 and run.errors() == [(7005, NOT_EXPANDED)] and
          files(target) == {'copy.txt': b'not compressed at all\n' * 10}, run)
    data = sample(5000, 5)
    packed, _ = compressed(data)
    target = fresh('out')
    run = uncompress('ms', packed, target, '--member', 'file.bin', '--size', 0)
    check('dos_date_time 0: 750 (7004), the output kept',
          run.code == 0 and run.errors() == [(7004, SIZE_DIFFERS)] and
          files(target) == {'file.bin': data}, run)


def refused():
    data = sample(5000, 6)
    packed, announced = compressed(data)
    blob = bytearray(open(packed, 'rb').read())
    blob[8] = ord('B')
    with open(packed, 'wb') as f:
        f.write(blob)
    target = fresh('out')
    run = uncompress('ms', packed, target, '--member', 'file.bin', '--size', announced)
    check('a method byte other than "A": 868 (7001), code 2, no output',
          run.code == 2 and run.result == 2 and
          run.errors() == [(7001, 'Komprimierungsmethode f\u00fcr LZExpand() nicht erkennbar')] and
          files(target) == {}, run)
    packed, announced = compressed(data)
    target = fresh('out')
    run = uncompress('ms', packed, target, '--member', 'file.bin', '--size', announced,
                     env={'TK_WINEDLLOVERRIDES': 'lz32=d'})
    check('no lz32: box 911 with 0x10, result_flag untouched, nothing written',
          run.code == 0 and run.result == -1 and
          run.boxes() == [('Fehler beim Laden von LZ32.DLL', 0x10)] and files(target) == {}, run)


def test_run():
    data = sample(20000, 7)
    packed, announced = compressed(data)
    here = fresh('current')
    run = uncompress('ms', packed, None, '--member', 'file.bin', '--size', announced, cwd=here)
    check('a test run reads through, shows "Teste" and writes nothing',
          run.code == 0 and run.result == -1 and run.statuses() == ['Teste file.bin'] and
          os.listdir(here) == [], (run, os.listdir(here)))


expands()
sizes()
refused()
test_run()
finish()
