#!/usr/bin/env python3
"""Damaged archives extracted by the unzip export: one table of archives
that Python made and this test changed in one place each, with the
message, its code and the run's level each must give. A damaged entry is
skipped with the question whether to go on while entries remain (not in
repair mode); nothing is left under a damaged entry's real name, and the
sound entries are extracted."""
import os
import struct
import zipfile
import zlib

from checks import check, finish
from crypt_models import build_zip, raw_deflate, traditional_encrypt
from unzip_tools import (WORK, central_offsets, data_offset, end_record_offset, fresh,
                         local_offset, patched, python_zip, set_central, set_local, text, tree,
                         unzip)

NAMES = ['first.txt', 'second.txt', 'third.txt']
CONTENT = {name: text(i + 3, 4000 + 1000 * i) for i, name in enumerate(NAMES)}
YES, NO = 6, 7
GO_ON = 'Möchten Sie, dass Tarlok die nächste Datei bearbeitet?'
CRC_BOX = 'Einige Daten in Ihrer ZIP-Datei sind beschädigt'


def base(method=zipfile.ZIP_DEFLATED):
    path = python_zip(os.path.join(WORK, 'base-%d.zip' % method), CONTENT, method)
    return open(path, 'rb').read()


def flip(data, offset):
    out = bytearray(data)
    out[offset] ^= 0x01
    return bytes(out)


def with_zip64_end(data, record_size=44, disk=0, version_needed=45):
    """The archive with a Zip64 end record and locator in front of its end
    record, whose values are then saturated."""
    end = end_record_offset(data)
    count, size, offset = struct.unpack_from('<HII', data, end + 10)
    record = struct.pack('<IQBBBBIIQQQQ', 0x06064B50, record_size, 45, 3, version_needed, 0, disk,
                         0, count, count, size, offset)
    record = record[:12 + record_size] if record_size < 44 else record
    locator = struct.pack('<IIQI', 0x07064B50, 0, end, 1)
    tail = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    return data[:end] + record + locator + tail


def stored_then_fixed(plain):
    """A Deflate stream of a stored block (not final) and then compressed
    blocks."""
    head = plain[:100]
    return struct.pack('<BHH', 0, len(head), len(head) ^ 0xFFFF) + head + raw_deflate(plain[100:])


def traditional_archive(name, plain, crc_change):
    crc = zlib.crc32(plain)
    data = traditional_encrypt(stored_then_fixed(plain), b'SECRET', crc >> 24)
    return build_zip(name, data, 8, 1, crc ^ crc_change, len(plain))[0]


def infozip_traditional():
    src = fresh('traditional-src')
    with open(os.path.join(src, 'first.txt'), 'wb') as f:
        f.write(CONTENT['first.txt'])
    with open(os.path.join(src, 'second.txt'), 'wb') as f:
        f.write(CONTENT['second.txt'])
    out = os.path.join(WORK, 'zip0P.zip')
    if os.path.exists(out):
        os.remove(out)
    import subprocess
    subprocess.run(['zip', '-q', '-0', '-P', 'SECRET', out, 'first.txt', 'second.txt'], cwd=src,
                   check=True)
    return open(out, 'rb').read()


def cut_tail(data):
    return data[:central_offsets(data)[1] + 10]


def python_empty():
    path = os.path.join(WORK, 'empty-python.zip')
    zipfile.ZipFile(path, 'w').close()
    return open(path, 'rb').read()


deflated = base()
stored = base(zipfile.ZIP_STORED)
zip0P = infozip_traditional()
LONG_NAME = 'a-rather-long-entry-name-for-the-caption.txt'
long_plain = text(9, 3000)

# (what, archive bytes, archive extension, expected coded messages as (code,
#  start), expected printed texts, level, the damaged entry or None,
#  entries expected extracted)
CASES = [
    ('a flipped byte of stored data', flip(stored, data_offset(stored, 0) + 10), 'zip',
     [(2, ' CRC Prüfung fehlgeschlagen')], [], 2, 'first.txt', NAMES[1:]),
    ('invalid Deflate data', patched(deflated, data_offset(deflated, 0), '<B', 0x07), 'zip',
     [(2, 'Fehler:  ungültige komprimierte Daten, um die folgende Methode zu verwenden: '
       'dekomprimieren')], [], 2, 'first.txt', NAMES[1:]),
    ('a zip -0 -P entry whose CRC-32 differs in its low byte',
     set_central(zip0P, 0, 'crc', zlib.crc32(CONTENT['first.txt']) ^ 0x5A), 'zip',
     [(2, ' CRC Prüfung fehlgeschlagen')], ['    (möglicherweise sind auch die Kennwörter falsch)'],
     2, 'first.txt', ['second.txt']),
    ('local CRC-32 not the central one', set_local(deflated, 0, 'crc', 1), 'zip',
     [(68, 'Warnung: überspringe "first.txt". Der im lokalen Header für diese Datei gespeicherte '
       '32-Bit CRC-Wert stimmt nicht')], [], 68, 'first.txt', NAMES[1:]),
    ('local method not the central one', set_local(deflated, 0, 'method', 0), 'zip',
     [(69, 'Warnung: überspringe "first.txt". Die im lokalen Header für diese Datei gespeicherte '
       'Komprimierungsmethode')], [], 69, 'first.txt', NAMES[1:]),
    ('local compressed size not the central one', set_local(deflated, 0, 'csize', 5), 'zip',
     [(70, 'Warnung: überspringe "first.txt". Die im lokalen Header für diese Datei gespeicherte '
       'komprimierte Größe')], [], 70, 'first.txt', NAMES[1:]),
    ('local uncompressed size not the central one', set_local(deflated, 0, 'usize', 5), 'zip',
     [(71, 'Warnung: überspringe "first.txt". Die im lokalen Header für diese Datei gespeicherte '
       'unkomprimierte Größe')], [], 71, 'first.txt', NAMES[1:]),
    ('no local signature', patched(deflated, local_offset(deflated, 0), '<I', 0x05034B50), 'zip',
     [(2, 'Fehler in Datei #1:  falscher Offset der ZIP-Datei (Fehler: Lokale Header-Signatur '
       'wurde nicht gefunden.):  0')], [], 2, 'first.txt', NAMES[1:]),
    ('a local offset past the end', set_central(deflated, 0, 'offset', len(deflated) + 1000),
     'zip', [(2, 'Schwerwiegender Fehler [')], [], 3, 'first.txt', NAMES[1:]),
    ('the second central signature broken',
     patched(deflated, central_offsets(deflated)[1], '<I', 0x02014B51), 'zip',
     [(3, 'Fehler: Erwartete Dateiheader-Signatur nicht gefunden (Datei #2)'),
      (3, 'Mögliche Ursache: Dateiübertragungsfehler')], [], 3, None, NAMES[:1]),
    ('an end record one entry short',
     patched(patched(deflated, end_record_offset(deflated) + 8, '<H', 2),
             end_record_offset(deflated) + 10, '<H', 2), 'zip',
     [(1, ' Hinweis: End-of-Central-Dir-Kennzeichnung am Ende des zentralen Verzeichnisses'),
      (1, 'Mögliche Ursache: Dateiübertragungsfehler')], [], 1, None, NAMES[:2]),
    ('month 13 in a central header', set_central(deflated, 0, 'date', (40 << 9) | (13 << 5) | 1),
     'zip', [], ['Bei Datei "first.txt" ist das Verzeichnisdatum zentral falsch.'], 1, None,
     NAMES),
    ('a cut tail', cut_tail(deflated), 'zip', [],
     ['  Konnte die End-of-Central-Directory-Signatur nicht finden.'], 2, None, []),
    ('a cut tail of an .exe', cut_tail(deflated), 'exe', [],
     ['  Konnte die End-of-Central-Directory-Signatur nicht finden.',
      'Hinweis: Möglicherweise ist '], 2, None, []),
    ("Python's empty archive", python_empty(), 'zip', [(1, 'Warnung [')], [], 1, None, []),
    ('a Zip64 end record shorter than 44', with_zip64_end(deflated, record_size=40), 'zip',
     [(2, 'Ungültiger Zip64-Zentralverzeichnisendeintrag')], [], 2, None, []),
    ('a Zip64 end record naming another disk', with_zip64_end(deflated, disk=1), 'zip',
     [(2, 'Ungültiger Zip64-Zentralverzeichnisendeintrag')], [], 2, None, []),
    ('a Zip64 end record needing version 6.2', with_zip64_end(deflated, version_needed=62), 'zip',
     [(66, 'Fehler [')], [], 66, None, []),
    ('a Zip64 end record needing version 6.3', with_zip64_end(deflated, version_needed=63), 'zip',
     [(67, 'Fehler [')], [], 67, None, []),
    ('a sound Zip64 end record', with_zip64_end(deflated), 'zip', [], [], 0, None, NAMES),
    ('data that decodes past its declared size',
     set_central(set_local(deflated, 0, 'usize', len(CONTENT['first.txt']) - 10), 0, 'usize',
                 len(CONTENT['first.txt']) - 10), 'zip',
     [(2, 'Fehler:  ungültige komprimierte Daten')], [], 2, 'first.txt', NAMES[1:]),
]


def visit_order(data):
    """The entries' names by the offsets of their local headers."""
    entries = []
    for at in central_offsets(data):
        n, = struct.unpack_from('<H', data, at + 28)
        offset, = struct.unpack_from('<I', data, at + 42)
        entries.append((offset, data[at + 46:at + 46 + n].decode()))
    return [name for _, name in sorted(entries)]


def run_case(what, data, extension, coded, printed, level, damaged, extracted, repair=False):
    archive = os.path.join(WORK, 'case.' + extension)
    with open(archive, 'wb') as f:
        f.write(data)
    out = fresh('out')
    options = ['--all', '--password', 'SECRET'] + (['--repair-mode'] if repair else [])
    r = unzip(archive, out, *options, answers=['show_message_box=%d' % (NO if repair else YES)])
    got = r.coded()
    missing = [c for c in coded if not any(g[0] == c[0] and g[1].startswith(c[1]) for g in got)]
    missing += [p for p in printed if p not in r.text()]
    remaining = damaged is not None and visit_order(data)[-1] != damaged
    asked = [b for b in r.boxes() if b[0] == GO_ON]
    files = sorted(tree(out))
    check('%s%s: messages, level %d' % (what, ' (repair mode)' if repair else '', level),
          not missing and r.result == level, (missing, r))
    check('%s%s: %s, entries as expected, nothing under a damaged name' % (
          what, ' (repair mode)' if repair else '',
          'the question to go on' if remaining and not repair else 'no question to go on'),
          len(asked) == (1 if remaining and not repair else 0) and files == sorted(extracted),
          (files, asked))
    return r


for case in CASES:
    run_case(*case)
run_case(*CASES[0], repair=True)

# A traditional entry whose Deflate data began with a stored block and that
# gave its full size: a data error that may be recoverable, not a CRC box.
archive = os.path.join(WORK, 'recoverable.zip')
with open(archive, 'wb') as f:
    f.write(traditional_archive(LONG_NAME, long_plain, 0x5A))
r = unzip(archive, fresh('out'), '--all', '--password', 'SECRET')
boxes = r.boxes()
check('stored block before Huffman blocks, CRC-32 off in its low byte: box and line 1020',
      r.result == 2 and len(boxes) == 1 and boxes[0][1] == 'Tarlok - ...' + LONG_NAME[-21:] and
      'Fehlercode 56' in boxes[0][0] and boxes[0][0] in r.printed() and
      not any(b[0].startswith(CRC_BOX) for b in boxes), r)
with open(archive, 'wb') as f:
    f.write(traditional_archive(LONG_NAME, long_plain, 0))
out = fresh('out')
r = unzip(archive, out, '--all', '--password', 'SECRET')
check('the same entry with its CRC-32 extracts', r.result == 0 and
      open(os.path.join(out, LONG_NAME), 'rb').read() == long_plain, r)
finish()
