#!/usr/bin/env python3
"""TKARC.dll through tkhost: the library's exports, zipmemcompress against
Python's zlib (level-5 raw Deflate with method 8 and the CRC-32, or method
0 and the source unchanged when its one block does not shrink, an empty
source included), its German
string table behind the error report, a host's own texts, and tkhost's exit
codes for what it refuses."""
import os
import random
import struct
import zlib

from checks import check, finish
from tkhost_run import BIN, tkhost, win

WORK = os.environ['TK_WORK_DIR']


def memcompress(data, *extra, strings=None):
    source = os.path.join(WORK, 'in.bin')
    target = os.path.join(WORK, 'out.bin')
    with open(source, 'wb') as f:
        f.write(data)
    if os.path.exists(target):
        os.remove(target)
    options = ['--strings', win(strings)] if strings else []
    code, lines = tkhost(*options, 'memcompress', win(source), win(target), *extra)
    block = open(target, 'rb').read() if os.path.exists(target) else None
    return code, lines, block


def exports():
    code, lines = tkhost('exports')
    names = sorted(fields[1] for fields in lines if fields[0] == 'export')
    check('exports: those of this library, undecorated',
          code == 0 and names == sorted([
              'check_multi_volume', 'find_split_parts', 'unzip_init', 'zip_init',
              'ziplabelDiskette', 'zipmemcompress', 'zipsplit', 'zipwipeDiskette',
              'glue', 'DragCreateFiles', 'DragAppendFile', 'TK56',
              'uncompress', 'uncompress_init', 'zip', 'zipfix', 'unzip', 'redozip',
          ]), names)


def round_trips():
    rng = random.Random(5)
    text = b''.join(b'line %d of a text that repeats itself\n' % (i % 97) for i in range(60000))
    cases = {
        'text': text,
        'empty': b'',
        'one byte': b'x',
        'random, one block': bytes(rng.getrandbits(8) for _ in range(1000)),
        'random, many blocks': bytes(rng.getrandbits(8) for _ in range(100000)),
        'zeros, 3 MB': bytes(3 << 20),
    }
    for name, data in cases.items():
        code, lines, block = memcompress(data)
        result = lines[-1] if lines else []
        ok = code == 0 and block is not None and result[:2] == ['result', 'zipmemcompress'] \
            and int(result[2]) == len(block)
        if ok:
            method, crc = struct.unpack('<HI', block[:6])
            body = block[6:]
            ok = crc == zlib.crc32(data)
            if method == 8:
                ok = ok and zlib.decompress(body, -15) == data
            else:
                ok = ok and method == 0 and body == data
        check('memcompress round trip: %s' % name, ok, lines[-1:] if lines else code)
    # One block that does not shrink becomes the source itself.
    code, _, block = memcompress(cases['random, one block'])
    check('memcompress: a block of random data stored', block is not None and block[:2] == b'\0\0')
    code, _, block = memcompress(text)
    check('memcompress: text deflated at level 5',
          block is not None and block[:2] == b'\x08\0' and
          len(block) - 6 <= len(zlib.compress(text, 5)) * 1.05, len(block or b''))
    code, _, block = memcompress(b'')
    check('memcompress: 0 bytes give the header of an empty stored source',
          block == b'\0\0\0\0\0\0', block)


def errors():
    rng = random.Random(7)
    data = bytes(rng.getrandbits(8) for _ in range(1000))
    code, lines, block = memcompress(data, '100')
    check('memcompress: a target too small fails through report_error',
          code == 2 and block is None and lines == [
              ['report_error', '7000', 'Fehler: Interner logischer Fehler '
               '(Ausgabepuffer zu klein f\u00fcr das Komprimieren im Speicher)'],
              ['result', 'zipmemcompress', '0', '-']], lines)
    code, lines, _ = memcompress(data, '6')
    check('memcompress: below 7 bytes',
          code == 2 and lines[0][2].endswith('(target buffer too small)'), lines)
    strings = os.path.join(WORK, 'strings.txt')
    with open(strings, 'w', encoding='utf-8') as f:
        f.write('8003=Logikfehler\\tim Host\n728=%s \u2013 %s\n')
    code, lines, _ = memcompress(data, '100', strings=strings)
    check('memcompress: the host\'s texts win',
          code == 2 and lines[0][2].startswith('Logikfehler\tim Host \u2013 Ausgabepuffer'), lines)


def refusals():
    code, _ = tkhost('exports', dll=os.path.join(WORK, 'missing.dll'))
    check('a missing library: 65', code == 65, code)
    check('a library without the export: 65',
          tkhost('memcompress', 'a', 'b', dll=os.path.join(BIN, 'tests', 'tkexit.exe'))[0] == 65)
    for args in (['nothing'], ['memcompress', 'a'], ['--answer', 'x', 'exports'], []):
        check('usage: %s' % ' '.join(args), tkhost(*args)[0] == 64)


exports()
round_trips()
errors()
refusals()
finish()
