#!/usr/bin/env python3
"""Extraction onto a disk that runs full: a small tmpfs mounted as drive A:
(scripts/wine-floppy). A write that fails ends the run after that entry
with 50 (724), later entries are not visited, and no partial file stays.
Archives whose entries share their bytes (a few kilobytes that would write
many megabytes) are refused before anything is written."""
import os
import struct
import subprocess
import zlib

from checks import check, finish
from unzip_tools import WORK, python_zip, text, unzip

FLOPPY = os.path.join(os.environ['TK_SCRIPTS'], 'wine-floppy')
medium = os.path.join(WORK, 'floppy')


def floppy(*args):
    subprocess.run([FLOPPY] + list(args), check=True, stdout=subprocess.DEVNULL, timeout=120)


def on_floppy():
    return sorted(n for n in os.listdir(medium) if not n.startswith('.'))


def clear_floppy():
    for n in os.listdir(medium):
        os.remove(os.path.join(medium, n))


def disk_full():
    # Wine reports a write that the full disk cut short as whole (the
    # system would not): the entry is bigger than the decoder's window, so
    # that a later write of it fails outright.
    archive = python_zip(os.path.join(WORK, 'big.zip'),
                         {'first.txt': text(1, 20000), 'second.bin': text(5, 3 << 20),
                          'third.txt': text(2, 1000)})
    r = unzip(archive, 'A:\\', '--all')
    announced = [f[0] for f in r.calls('announce_entry')]
    check('a full disk: 724 with 50, the run ends after that entry',
          r.result == 50 and r.has_coded(50, 'Fehler beim Schreiben von A:\\second.bin') and
          announced == ['A:\\first.txt', 'A:\\second.bin'] and
          on_floppy() == ['first.txt'] and 'Keine' not in r.printed(), (on_floppy(), r))


def local(name, data, method, crc, usize):
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0, 0x21, crc, len(data), usize,
                       len(name), 0) + name


def central(name, csize, method, crc, usize, offset):
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, csize,
                       usize, len(name), 0, 0, 0, 0, 0x20, offset) + name


def archive_of(body, headers):
    directory = b''.join(headers)
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(headers), len(headers), len(directory),
                      len(body), 0)
    return body + directory + end


def overlapping_archives():
    plain = bytes(2 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    stream = c.compress(plain) + c.flush()
    crc = zlib.crc32(plain)
    # Forty entries, one local header and one stream.
    body = local(b'kernel', stream, 8, crc, len(plain)) + stream
    shared = archive_of(body, [central(b'copy%02d' % i, len(stream), 8, crc, len(plain), 0)
                               for i in range(40)])
    # A stored entry whose data holds the next entry's header and data.
    inner_data = text(3, 3000)
    inner = local(b'inner.txt', inner_data, 0, zlib.crc32(inner_data), len(inner_data)) + \
        inner_data
    outer = local(b'outer.bin', inner, 0, zlib.crc32(inner), len(inner))
    nested = archive_of(outer + inner, [
        central(b'outer.bin', len(inner), 0, zlib.crc32(inner), len(inner), 0),
        central(b'inner.txt', len(inner_data), 0, zlib.crc32(inner_data), len(inner_data),
                len(outer))])
    # An entry whose data would run into the central directory.
    data = text(4, 2000)
    head = local(b'long.txt', data, 0, zlib.crc32(data), len(data)) + data
    into_directory = archive_of(head, [central(b'long.txt', len(data) + 30, 0, zlib.crc32(data),
                                               len(data) + 30, 0)])
    return [('forty entries of one stream', shared, 'copy'),
            ('an entry inside another', nested, 'outer.bin'),
            ('an entry running into the directory', into_directory, 'dem Zentralverzeichnis')]


def overlaps():
    for what, data, named in overlapping_archives():
        archive = os.path.join(WORK, 'overlap.zip')
        with open(archive, 'wb') as f:
            f.write(data)
        print('%s: %d bytes' % (what, len(data)))
        for mode in ('0', '1'):
            clear_floppy()
            r = unzip(archive, 'A:\\', '--all', '--mode', mode)
            check('%s (%s): refused as damaged before any entry, nothing written' % (
                  what, 'test' if mode == '1' else 'extract'),
                  r.result == 3 and r.calls('announce_entry') == [] and on_floppy() == [] and
                  any(c == 3 and 'berlappen sich mit' in t and named in t for c, t in r.coded()),
                  r)


try:
    floppy('mount', medium, '160')
    disk_full()
    overlaps()
finally:
    floppy('unmap', medium)
finish()
