#!/usr/bin/env python3
"""The checks after each entry's data, through the unzip export: the AES
authentication code (a failing one: 1010 with code 55), AE-2 entries not
compared with a stored CRC-32, the size of the written file (1029 for AES,
959 for the rest), line ends converted without a size failure, an Implode
entry that needed fewer bytes than stored (7206, a warning, the file
kept), and stored entries in strong encryption (their padding dropped)."""
import os
import struct
import subprocess
import zipfile
import zlib

from checks import check, finish
from crypt_models import build_zip, strong_entry
from unzip_tools import (WORK, data_offset, fresh, python_zip, set_central, set_local, text,
                         unzip)

SOURCE = os.environ['TK_SOURCE_DIR']
PASSWORD = 'SECRET'
CONTENT = text(7, 20000)


def sevenzip_aes(name, *options):
    src = fresh('aes-src')
    with open(os.path.join(src, 'a.txt'), 'wb') as f:
        f.write(CONTENT)
    out = os.path.join(WORK, name)
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(['7z', 'a', '-tzip', '-bd', '-mem=AES256', '-p' + PASSWORD, *options, out,
                    'a.txt'], cwd=src, check=True, capture_output=True)
    return open(out, 'rb').read()


def save(name, data):
    path = os.path.join(WORK, name)
    with open(path, 'wb') as f:
        f.write(data)
    return path


def extracted(out, name='a.txt'):
    path = os.path.join(out, name)
    return open(path, 'rb').read() if os.path.exists(path) else None


def aes():
    deflated = sevenzip_aes('aes.zip', '-mm=Deflate')
    flipped = bytearray(deflated)
    flipped[data_offset(deflated, 0) + 40] ^= 0x01
    out = fresh('out')
    r = unzip(save('aes-flipped.zip', bytes(flipped)), out, '--all', '--password', PASSWORD)
    check('AES: a failing authentication code gives 1010 with code 55 and level 2',
          r.result == 2 and r.has_coded(55, 'Kann Datei nicht authentifizieren') and
          extracted(out) is None, r)
    crc_set = set_central(set_local(deflated, 0, 'crc', 0x12345678), 0, 'crc', 0x12345678)
    out = fresh('out')
    r = unzip(save('aes-crc.zip', crc_set), out, '--all', '--password', PASSWORD)
    check('AE-2: a CRC-32 in the headers is not compared',
          r.result == 0 and extracted(out) == CONTENT, r)
    stored = sevenzip_aes('aes-stored.zip', '-mx0')
    longer = len(CONTENT) + 100
    bigger = set_central(set_local(stored, 0, 'usize', longer), 0, 'usize', longer)
    out = fresh('out')
    r = unzip(save('aes-size.zip', bigger), out, '--all', '--password', PASSWORD)
    check('AES: a written size other than the recorded one gives 1029',
          r.result == 2 and r.has_coded(2, 'Kann die Datei ') and
          'der im Archiv angegebenen unkomprimierten' in r.coded()[0][1] and
          extracted(out) is None, r)


def sizes_and_line_ends():
    stored = open(python_zip(os.path.join(WORK, 'stored.zip'), {'a.txt': CONTENT},
                             zipfile.ZIP_STORED), 'rb').read()
    longer = len(CONTENT) + 100
    bigger = set_central(set_local(stored, 0, 'usize', longer), 0, 'usize', longer)
    out = fresh('out')
    r = unzip(save('size.zip', bigger), out, '--all')
    check('a written size other than the recorded one gives 959 (code 2)',
          r.result == 2 and r.has_coded(2, "Fehler: '") and
          '(%d) stimmt nicht' % len(CONTENT) in r.coded()[0][1] and extracted(out) is None, r)
    for option in ('1', '2'):
        archive = os.path.join(WORK, 'lines.zip')
        with zipfile.ZipFile(archive, 'w', zipfile.ZIP_DEFLATED) as z:
            info = zipfile.ZipInfo('a.txt')
            info.internal_attr = 1
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, CONTENT)
        out = fresh('out')
        r = unzip(archive, out, '--all', '--text', option)
        check('line ends converted (--text %s): no size failure' % option,
              r.result == 0 and extracted(out) == CONTENT.replace(b'\n', b'\r\n'), r)


def implode_with_spare_bytes():
    fixture = os.path.join(SOURCE, 'tests', 'methods', 'fixtures', 'implode_zeros.zip')
    data = open(fixture, 'rb').read()
    with zipfile.ZipFile(fixture) as z:
        info = z.infolist()[0]
    start = data_offset(data, 0)
    body = data[start:start + info.compress_size] + bytes(10)
    archive, _ = build_zip(info.filename, body, 6, info.flag_bits, info.CRC, info.file_size)
    out = fresh('out')
    r = unzip(save('implode-spare.zip', archive), out, '--all')
    kept = extracted(out, info.filename)
    check('Implode needing fewer bytes than stored: 7206 as a warning, the file kept',
          r.result == 1 and r.has_coded(1, '  Warnung:  Es waren nur ') and
          ('%d Byte wurden in der ZIP-Datei [' % (info.compress_size + 10)) in r.coded()[0][1] and
          kept is not None and zlib.crc32(kept) == info.CRC, r)
    r = unzip(save('implode-spare.zip', archive), '-', '--all', '--mode', '1')
    check('... and when testing, on a line of its own and without the name',
          r.result == 1 and r.coded()[0][0] == 1 and
          r.coded()[0][1].startswith('\n  Warnung:  Es waren nur ') and
          'in der ZIP-Datei gespeichert' in r.coded()[0][1], r)


def strong_stored():
    crc, usize = zlib.crc32(CONTENT), len(CONTENT)
    extra = struct.pack('<HHHHHH', 0x0017, 8, 2, 0x660E, 128, 1)
    entry = strong_entry(CONTENT, PASSWORD.encode())
    archive, _ = build_zip('s.txt', entry, 0, 0x41, crc, usize, extra=extra, version=51)
    out = fresh('out')
    r = unzip(save('strong.zip', archive), out, '--all', '--password', PASSWORD)
    check('strong encryption, stored: exactly the uncompressed size',
          r.result == 0 and extracted(out, 's.txt') == CONTENT, r)


aes()
sizes_and_line_ends()
implode_with_spare_bytes()
strong_stored()
finish()
