#!/usr/bin/env python3
"""The gzip reader through tkhost, against gzip: the host hands the offset
of the first member's data (parsed here, as a host parses it); files of
`gzip -c` and `gzip -n` come out whole; members are joined; the headers
between members are read and checked (a table of refused ones); trailers
are compared; damaged data, trailing zeros, the request's date, a disk
that runs full and a cancel."""
import os
import random
import struct
import subprocess
import time

from checks import check, finish
from uncompress_host import files, fresh, uncompress, write

WORK = os.environ['TK_WORK_DIR']
FLOPPY = os.path.join(os.environ['TK_SCRIPTS'], 'wine-floppy')
DAMAGED = 'Fehlerhafte komprimierte Daten - Dekomprimieren nicht m\u00f6glich'


def data_offset(blob):
    """Where the first member's Deflate data begins (RFC 1952)."""
    flags = blob[3]
    at = 10
    if flags & 4:
        at += 2 + struct.unpack('<H', blob[at:at + 2])[0]
    for flag in (8, 16):
        if flags & flag:
            at = blob.index(b'\0', at) + 1
    if flags & 2:
        at += 2
    return at


def gzip_of(data, *options):
    return subprocess.run(['gzip', '-c', *options], input=data, capture_output=True,
                          check=True).stdout


def run_gz(blob, *options, name='out.bin', target=True, host=()):
    source = write('source.gz', blob)
    folder = fresh('out') if target else None
    run = uncompress('gz', source, folder, '--member', name, '--offset', data_offset(blob),
                     *options, host=host)
    return run, (files(folder) if target else {})


def sample(size=300000, seed=1):
    rng = random.Random(seed)
    words = [b'alpha', b'beta', b'gamma', b'delta', b'\n', b' ', b'0123']
    text = b''.join(rng.choice(words) for _ in range(size // 4))
    return text[:size] + bytes(rng.getrandbits(8) for _ in range(size // 10))


def member_header(flags=0, method=8, magic=b'\x1f\x8b', extra=b'', name=b'', comment=b''):
    head = magic + bytes([method, flags]) + b'\0\0\0\0\0\x03'
    if flags & 4:
        head += struct.pack('<H', len(extra)) + extra
    if flags & 8:
        head += name + b'\0'
    if flags & 16:
        head += comment + b'\0'
    return head


def later_member(data, **header):
    """A member whose header is made here and whose body and trailer are
    gzip's."""
    blob = gzip_of(data, '-n')
    return member_header(**header) + blob[data_offset(blob):]


def oracle():
    data = sample()
    for label, options in (('gzip -c', ()), ('gzip -n', ('-n',)), ('gzip -9', ('-9',)),
                           ('gzip -1', ('-1',))):
        run, got = run_gz(gzip_of(data, *options))
        check('%s comes out whole' % label,
              run.code == 0 and run.result == -1 and got == {'out.bin': data}, run)
    run, got = run_gz(gzip_of(b''))
    check('an empty file', run.code == 0 and got == {'out.bin': b''}, run)


def members():
    a, b = sample(50000, 2), sample(70000, 3)
    joined = gzip_of(a) + gzip_of(b)
    run, got = run_gz(joined)
    check('two members into one output', run.code == 0 and got == {'out.bin': a + b}, run)
    check('the members\' output is what gzip -dc gives',
          subprocess.run(['gzip', '-dc'], input=joined, capture_output=True).stdout == a + b)
    later = later_member(b, flags=4 | 8 | 16, magic=b'\x1f\x9e', extra=b'XY\x02\0ab',
                         name=b'name.txt', comment=b'a comment')
    run, got = run_gz(gzip_of(a) + later)
    check('a later member with extra field, name, comment and magic 1F 9E',
          run.code == 0 and got == {'out.bin': a + b}, run)
    # Refused later members: their message under 7007, the first member's
    # output kept.
    refused = [
        ('method 7', dict(method=7), 'Unbekannte GZIP-Komprimierungsmethode'),
        ('flag 0x20', dict(flags=0x20), 'Verschl\u00fcsselte GZIP-Datei kann nicht ge\u00f6ffnet '
                                        'werden.'),
        ('flag 0x02', dict(flags=0x02), 'Mehrteilige GZIP-Datei kann nicht ge\u00f6ffnet werden.'),
        ('flag 0x40', dict(flags=0x40), 'GZIP-Datei mit reservierten Bytes kann nicht '
                                        'ge\u00f6ffnet werden.'),
        ('flag 0x80', dict(flags=0x80), 'GZIP-Datei mit reservierten Bytes kann nicht '
                                        'ge\u00f6ffnet werden.'),
        ('trailing zeros', None, '\u00dcberfl\u00fcssige Daten im GZIP-Datei, Extrahieren '
                                 'abgebrochen'),
        ('a byte of something else', b'Z', '\u00dcberfl\u00fcssige Daten im GZIP-Datei, '
                                           'Extrahieren abgebrochen'),
    ]
    for label, header, message in refused:
        if header is None:
            tail = bytes(16)
        elif isinstance(header, bytes):
            tail = header
        else:
            tail = later_member(b, **header)
        run, got = run_gz(gzip_of(a) + tail)
        check('a later member refused: %s' % label,
              run.code == 0 and run.result == -1 and run.errors() == [(7007, message)] and
              got == {'out.bin': a}, (run, list(got)))


def damage():
    data = sample(3000000, 4)
    blob = gzip_of(data)
    run, got = run_gz(blob[:len(blob) * 2 // 3])
    written = got.get('out.bin', b'')
    check('Deflate data cut short: 949 (7007), what was written kept',
          run.code == 0 and run.errors() == [(7007, DAMAGED)] and
          0 < len(written) < len(data) and data.startswith(written[:1000]), (run, len(written)))
    blob = gzip_of(data[:200000])
    run, got = run_gz(blob[:-8])
    check('a missing trailer: 949 (7007), the data kept',
          run.code == 0 and run.errors() == [(7007, DAMAGED)] and
          got == {'out.bin': data[:200000]}, run)
    for label, trailer in (('CRC-32', b'\xde\xad\xbe\xef' + blob[-4:]),
                           ('size', blob[-8:-4] + struct.pack('<I', 200001))):
        run, got = run_gz(blob[:-8] + trailer)
        errors = run.errors()
        check('a trailer\'s %s that differs: 718 (7004), code 2, no output' % label,
              run.code == 2 and run.result == 2 and len(errors) == 1 and errors[0][0] == 7004 and
              errors[0][1].startswith('Archiv besch\u00e4digt: Datei ') and
              'Fehlerhafter CRC %08x' % (struct.unpack('<I', blob[-8:-4])[0]) in errors[0][1] and
              got == {}, (run, got))


def request_date():
    dos = (2006 - 1980) << 25 | 7 << 21 | 1 << 16 | 12 << 11
    run, got = run_gz(gzip_of(b'dated\n'), '--date', dos)
    path = os.path.join(WORK, 'out', 'out.bin')
    stamp = time.localtime(os.stat(path).st_mtime) if os.path.exists(path) else None
    check('dos_date_time 2006-07-01 12:00:00 is the output\'s time',
          run.code == 0 and stamp is not None and stamp[:6] == (2006, 7, 1, 12, 0, 0),
          (run, stamp))


def cancel():
    blob = gzip_of(sample(3000000, 5))
    run, got = run_gz(blob, host=('--cancel-after', '3'))
    check('a cancel from report_extract_progress: 99, the output gone',
          run.code == 4 and run.result == 99 and got == {}, (run, got))


def short_sources():
    for label, blob in (('empty', b''), ('one byte', b'\x1f'), ('two bytes', b'ab')):
        source = write('short.gz', blob)
        target = fresh('out')
        run = uncompress('gz', source, target, '--member', 'out.bin')
        check('a source of %s that is not gzip: box 787, code 2' % label,
              run.code == 2 and run.result == 2 and
              run.boxes() == [('fehlerhafte Eingabe.', 0)] and files(target) == {}, run)


def full_floppy():
    medium = os.path.join(WORK, 'floppy')
    blob = gzip_of(bytes(random.Random(6).getrandbits(8) for _ in range(200000)))
    source = write('big.gz', blob)

    def floppy(*args):
        subprocess.run([FLOPPY, *args], check=True, stdout=subprocess.DEVNULL, timeout=120)

    try:
        floppy('mount', medium, '64')
        run = uncompress('gz', source, 'A:\\', '--member', 'big.bin', '--offset',
                         data_offset(blob))
        left = os.listdir(medium)
    finally:
        floppy('unmap', medium)
    errors = run.errors()
    check('a full floppy: 724 (7004), code 2, no output',
          run.code == 2 and run.result == 2 and len(errors) == 1 and errors[0][0] == 7004 and
          errors[0][1].startswith('Fehler beim Schreiben von A:\\big.bin') and
          [n for n in left if not n.startswith('.')] == [], (run, left))


oracle()
members()
damage()
request_date()
cancel()
short_sources()
full_floppy()
finish()
